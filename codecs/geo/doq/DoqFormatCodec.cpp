/*
 * Describes the DOQ format to the library and creates its readers; the class adds no data members,
 * so calls need no particular order. Detection and reading are separate paths: isDecodableFile()
 * only validates the keyword header, while both newReadImageFile() overloads end in a DoqReadFile.
 * The format's name, description, notes and extensions come from numbered string resources. There
 * is no writer, so newWriteImageFile() returns null.
 */
#include "codecs/geo/doq/DoqFormatCodec.h"

#include "codecs/geo/doq/DoqHeaderReader.h"
#include "codecs/geo/doq/DoqPropertySet.h"
#include "codecs/geo/doq/DoqReadFile.h"
#include "imbra/codec/CodecFactories.h"
#include "imbra/codec/FileProbe.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

const char* const DoqFormatCodec::versionText = ",6,0,1,1,106,27,DoqFormatCodec,IMBRAFORGEBUILD";

namespace {

// Extension strings are loaded as kFirstExtension + index, so with five extensions the ids 16103
// to 16107 must stay consecutive and in step with kExtensions.
enum MessageId { kFormatName = 16100, kFormatDescription = 16101, kFormatNotes = 16102, kFirstExtension = 16103 };

constexpr int kExtensions = 5;

// The access kinds the codec answers yes to.
constexpr int kAccessKinds[] = {0, 2, 3};

} // namespace

void DoqFormatCodec::codecVersion(int& major, int& minor, int& build) const
{
    parseCodecVersion(versionText, major, minor, build);
}

void DoqFormatCodec::apiVersion(int& major, int& minor) const { interfaceApiVersion(major, minor); }
int DoqFormatCodec::capabilities() const { return ReadsFiles; }
bool DoqFormatCodec::canCreateFile(const FileSpecifier& file) const
{
    return InternalFormatStreamIo::canCreateFile(file);
}
bool DoqFormatCodec::hasWeakSignature() const { return false; }
bool DoqFormatCodec::usesCompanionFiles() const { return false; }
bool DoqFormatCodec::reservedQuery() const { return false; }

bool DoqFormatCodec::supportsAccess(int kind) const
{
    for (int supported : kAccessKinds)
        if (kind == supported)
            return true;
    return false;
}

// Codec-specific properties are matched by name and so need one; other ids are judged by their
// place in the enumeration, and the name is ignored. That range test relies on the order of the
// enumerators from CompressionProperty to TransparencyProperty.
bool DoqFormatCodec::supportsProperty(FormatCodecPropertyInterface::PropertyIdentifier id,
                                      const StringBuffer* name) const
{
    if (id == FormatCodecPropertyInterface::CodecSpecificProperty) {
        if (!name)
            return false;
        for (int number = DoqProperty::kFirstNamed; number <= DoqProperty::kLastNamed; ++number)
            if (doqPropertyNameMatches(number, *name))
                return true;
        return false;
    }
    return id >= FormatCodecPropertyInterface::CompressionProperty &&
           id <= FormatCodecPropertyInterface::TransparencyProperty;
}

int DoqFormatCodec::numberOfExtensions() const { return kExtensions; }

void DoqFormatCodec::extension(int index, StringBuffer& out) const
{
    // Index 4 loads resource 16107; index 5 or -1 empties the text but keeps its character type.
    if (index >= 0 && index < kExtensions)
        loadInternalResourceString(kFirstExtension + index, out);
    else
        out.set(0, nullptr, out.characterType());
}

bool DoqFormatCodec::formatName(StringBuffer& out) const { return loadInternalResourceString(kFormatName, out); }
bool DoqFormatCodec::formatDescription(StringBuffer& out) const
{
    return loadInternalResourceString(kFormatDescription, out);
}
void DoqFormatCodec::formatNotes(StringBuffer& out) const { loadInternalResourceString(kFormatNotes, out); }

// Only the presence of the required keywords is tested, not their values, so Decodable promises
// nothing about image size or band layout.
ImageFormatCodec::FormatDecodability DoqFormatCodec::isDecodableFile(const FileSpecifier& file,
                                                                     CompanionFileResolverInterface*) const
{
    return probeFile(file, [](SeekableDataStreamInterface& stream) {
        DoqHeaderReader header(stream);
        return header.validate() ? Decodable : NotThisFormat;
    });
}

// With no writer to take image data, every model is refused.
bool DoqFormatCodec::isCompatibleDataModel(const DataModel&, Size) const { return false; }

ReadImageFileInterface* DoqFormatCodec::newReadImageFile(const FileSpecifier& file,
                                                         CompanionFileResolverInterface* resolver) const
{
    return newReadFileWithCompanions<DoqReadFile>(this, file, resolver);
}

// Forwards a null resolver, so the overload above must keep working without one.
ReadImageFileInterface* DoqFormatCodec::newReadImageFile(const FileSpecifier& file) const
{
    return newReadImageFile(file, nullptr);
}

// Callers must test for null before using the result.
WriteImageFileInterface* DoqFormatCodec::newWriteImageFile() const { return nullptr; }

ReadImageFileInterface* DoqFormatCodec::reopenReadImageFile(const ReadImageFileInterface& file) const
{
    return reopenByPath(*this, file);
}

bool DoqFormatCodec::propertyName(int number, StringBuffer& name) const { return doqPropertyNameId(number, name); }
