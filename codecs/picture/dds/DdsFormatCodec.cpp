/*
 * Answers the framework's questions about the DDS codec and hands out the objects that read and
 * write files. Name, description, extension and notes come from string resources by id, and the
 * version numbers are parsed from versionText. Whether a file can be decoded is judged by opening
 * a DDSReader on it and looking at the format code and sizes it found. Both newReadImageFile
 * overloads end in a DDSReadFile, which opens a reader of its own.
 */
#include "codecs/picture/dds/DdsFormatCodec.h"

#include "codecs/picture/dds/DdsReadFile.h"
#include "codecs/picture/dds/DdsReader.h"
#include "codecs/picture/dds/DdsWriteFile.h"
#include "imbra/codec/CodecErrors.h"
#include "imbra/codec/CodecFactories.h"
#include "imbra/image/DataModel.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

const char* const DDSFormatCodec::versionText = ",6,0,1,1,yyyy,xxxx,DDSFormatCodec,IMBRAFORGEBUILD";

namespace {

// Ids handed to loadInternalResourceString; a number changed here must change in the string
// resources too.
enum MessageId { kExtension = 28100, kFormatName = 28102, kFormatDescription = 28103, kFormatNotes = 28104 };

// supportsAccess says yes to this kind alone. DDSReadFileFrame implements SubSamplingInterface, so
// the two must stay in step.
constexpr int kSubSamplingAccess = 2;

} // namespace

void DDSFormatCodec::codecVersion(int& major, int& minor, int& build) const
{
    parseCodecVersion(versionText, major, minor, build);
}

void DDSFormatCodec::apiVersion(int& major, int& minor) const { interfaceApiVersion(major, minor); }
int DDSFormatCodec::capabilities() const { return ReadsFiles; }
bool DDSFormatCodec::canCreateFile(const FileSpecifier& file) const { return InternalFormatStreamIo::canCreateFile(file); }
bool DDSFormatCodec::hasWeakSignature() const { return false; }
bool DDSFormatCodec::usesCompanionFiles() const { return false; }
bool DDSFormatCodec::reservedQuery() const { return false; }
bool DDSFormatCodec::supportsAccess(int kind) const { return kind == kSubSamplingAccess; }

bool DDSFormatCodec::supportsProperty(FormatCodecPropertyInterface::PropertyIdentifier id, const StringBuffer*) const
{
    return id == FormatCodecPropertyInterface::CorrelationProperty;
}

int DDSFormatCodec::numberOfExtensions() const { return 1; }
void DDSFormatCodec::extension(int, StringBuffer& out) const { loadInternalResourceString(kExtension, out); }
bool DDSFormatCodec::formatName(StringBuffer& out) const { return loadInternalResourceString(kFormatName, out); }
bool DDSFormatCodec::formatDescription(StringBuffer& out) const
{
    return loadInternalResourceString(kFormatDescription, out);
}
void DDSFormatCodec::formatNotes(StringBuffer& out) const { loadInternalResourceString(kFormatNotes, out); }

ImageFormatCodec::FormatDecodability DDSFormatCodec::isDecodableFile(const FileSpecifier& file,
                                                                     CompanionFileResolverInterface*) const
{
    return resultOr(NotThisFormat, [&]() -> FormatDecodability {
        DDSReader reader;
        // open fails on a wrong signature, a short or malformed header and the refused
        // pixel-format flags. A format it merely does not recognise still opens and is judged
        // below.
        if (!reader.open(file))
            return NotThisFormat;
        const int code = reader.formatCode();
        // Codes 25 to 40 are refused even when the reader knows them: FourCC 112 gives code 28 and
        // so NotDecodable. The DXT codes are FourCC numbers far above 40 and pass.
        if (code == DDSReader::kUnknownFormat || (code >= 25 && code <= 40) || !reader.hasSaneSizes())
            return NotDecodable;
        return Decodable;
    });
}

bool DDSFormatCodec::isWritableModel(int dataModelType)
{
    return dataModelType >= DataModel::KindGeneric && dataModelType <= DataModel::KindGray32f
           && dataModelType != DataModel::KindPalette && dataModelType != DataModel::KindBitonal
           && dataModelType != DataModel::KindRgb10;
}

// Generic data is written only as the block data of a DXT file read before,
// which the frame's properties bring; as rows it has no format of its own.
bool DDSFormatCodec::isCompatibleDataModel(const DataModel& model, Size) const
{
    // Generic data is the lower end of isWritableModel's range and would pass there, so it is
    // turned away first.
    return model.dataModelType() != DataModel::KindGeneric && isWritableModel(model.dataModelType());
}

ReadImageFileInterface* DDSFormatCodec::newReadImageFile(const FileSpecifier& file,
                                                         CompanionFileResolverInterface*) const
{
    return newReadImageFile(file);
}

ReadImageFileInterface* DDSFormatCodec::newReadImageFile(const FileSpecifier& file) const
{
    return newReadFileWithCompanions<DDSReadFile>(this, file, nullptr);
}

WriteImageFileInterface* DDSFormatCodec::newWriteImageFile() const { return new DDSWriteFile(this); }

ReadImageFileInterface* DDSFormatCodec::reopenReadImageFile(const ReadImageFileInterface& file) const
{
    return reopenByPath(*this, file);
}
