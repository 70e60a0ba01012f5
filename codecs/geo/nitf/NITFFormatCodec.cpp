/*
 * Answers the codec framework's questions about NITF support and hands out readers for such files.
 * The probing calls build a short-lived NITFDataSet from the file and keep nothing of it, while
 * opening a file goes through newReadFileWithCompanions, which is given NITFReadFile as the reader
 * type. Format texts come from string resources, and property names from the NITF property table.
 * The object's lifetime brackets one start and one stop of the kit state, and nothing else is held
 * between calls.
 */
#include "codecs/geo/nitf/NITFFormatCodec.h"

#include "codecs/geo/nitf/NITFDataSet.h"
#include "codecs/geo/nitf/NITFFileHeader.h"
#include "codecs/geo/nitf/NITFPropertyNames.h"
#include "codecs/geo/nitf/NITFReadFile.h"
#include "imbra/codec/CodecErrors.h"
#include "imbra/codec/CodecFactories.h"
#include "imbra/core/FileSpecifier.h"
#include "platform/ecwkit/EcwKitState.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

// codecVersion() takes its three numbers from this text through parseCodecVersion, so the
// comma-separated layout has to stay readable to that parser.
const char* const NITFFormatCodec::versionText = ",6,0,1,0,106,27,NITFFormatCodec,IMBRAFORGEBILD";

namespace {

enum MessageId { kFormatName = 24100, kFormatDescription = 24101, kFormatNotes = 24102, kExtension = 24103 };

// Highest access kind, itself included: supportsAccess() accepts 0 to 4.
constexpr int kLastAccessKind = 4;

// The NITF property numbers a caller may ask for by name.
bool isNamedProperty(int number)
{
    // The gaps 9 to 11, 22 and 33 to 43 are refused. A number above 44 added here also needs a
    // higher loop bound in supportsProperty().
    return (number >= 1 && number <= 8) || (number >= 12 && number <= 21) || (number >= 23 && number <= 32) ||
           number == 44;
}

bool isPlainFile(const FileSpecifier& file)
{
    // An empty or one-character path is turned down here, before a data set is built from it.
    return file.type() == FileSpecifier::FilePath && file.path().length() > 1;
}

} // namespace

NITFFormatCodec::NITFFormatCodec() { EcwKitStartup(); }
NITFFormatCodec::~NITFFormatCodec() { EcwKitShutdown(); }

void NITFFormatCodec::codecVersion(int& major, int& minor, int& build) const
{
    parseCodecVersion(versionText, major, minor, build);
}

void NITFFormatCodec::apiVersion(int& major, int& minor) const { interfaceApiVersion(major, minor); }
int NITFFormatCodec::capabilities() const { return ReadsFiles; }

bool NITFFormatCodec::canCreateFile(const FileSpecifier& file) const
{
    const NITFDataSet dataSet(file);
    return dataSet.hasValidHeader() && dataSet.fileHeader()->segmentCount(NITFImageSegment) >= 1;
}

bool NITFFormatCodec::hasWeakSignature() const { return false; }
bool NITFFormatCodec::usesCompanionFiles() const { return false; }
bool NITFFormatCodec::reservedQuery() const { return false; }
bool NITFFormatCodec::supportsAccess(int kind) const { return kind >= 0 && kind <= kLastAccessKind; }

bool NITFFormatCodec::supportsProperty(FormatCodecPropertyInterface::PropertyIdentifier id,
                                       const StringBuffer* name) const
{
    switch (id) {
    case FormatCodecPropertyInterface::CodecSpecificProperty:
        // Codec-specific properties are told apart by name alone, so without a name there is
        // nothing to match.
        if (!name)
            return false;
        for (int number = 1; number <= 44; ++number)
            if (isNamedProperty(number) && nitfPropertyNameMatches(number, *name))
                return true;
        return false;
    // These three are supported whatever the name, which is not looked at.
    case FormatCodecPropertyInterface::CorrelationProperty:
    case FormatCodecPropertyInterface::SampleFormatProperty:
    case FormatCodecPropertyInterface::VoidDataProperty: return true;
    default: return false;
    }
}

int NITFFormatCodec::numberOfExtensions() const { return 1; }

void NITFFormatCodec::extension(int index, StringBuffer& out) const
{
    if (index == 0)
        loadInternalResourceString(kExtension, out);
}

bool NITFFormatCodec::formatName(StringBuffer& out) const { return loadInternalResourceString(kFormatName, out); }

bool NITFFormatCodec::formatDescription(StringBuffer& out) const
{
    return loadInternalResourceString(kFormatDescription, out);
}

void NITFFormatCodec::formatNotes(StringBuffer& out) const { loadInternalResourceString(kFormatNotes, out); }

ImageFormatCodec::FormatDecodability NITFFormatCodec::isDecodableFile(const FileSpecifier& file,
                                                                      CompanionFileResolverInterface*) const
{
    if (!isPlainFile(file))
        return NotThisFormat;
    // NotThisFormat is also the fallback handed to resultOr. The test inside is on frames, which
    // makes it stricter than canCreateFile(), where an image segment is enough.
    return resultOr(NotThisFormat, [&] {
        const NITFDataSet dataSet(file);
        return dataSet.hasValidHeader() && dataSet.frameCount() >= 1 ? Decodable : NotThisFormat;
    });
}

bool NITFFormatCodec::isCompatibleDataModel(const DataModel&, Size) const { return false; }

ReadImageFileInterface* NITFFormatCodec::newReadImageFile(const FileSpecifier& file,
                                                          CompanionFileResolverInterface* resolver) const
{
    return newReadFileWithCompanions<NITFReadFile>(this, file, resolver);
}

ReadImageFileInterface* NITFFormatCodec::newReadImageFile(const FileSpecifier& file) const
{
    // Same path as the overload above, with a null resolver.
    return newReadFileWithCompanions<NITFReadFile>(this, file, nullptr);
}

// No writer exists, in step with capabilities() reporting ReadsFiles and isCompatibleDataModel()
// refusing every model.
WriteImageFileInterface* NITFFormatCodec::newWriteImageFile() const { return nullptr; }

ReadImageFileInterface* NITFFormatCodec::reopenReadImageFile(const ReadImageFileInterface& file) const
{
    return reopenByPath(*this, file);
}

bool NITFFormatCodec::propertyName(int identifier, StringBuffer& name) const
{
    return nitfPropertyNameId(identifier, name);
}
