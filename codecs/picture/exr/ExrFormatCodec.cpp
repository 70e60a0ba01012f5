#include "codecs/picture/exr/ExrFormatCodec.h"

#include "codecs/picture/exr/ExrReadFile.h"
#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/DataStream.h"
#include "imbra/core/IMBRAException.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

const char* const EXRFormatCodec::versionText = ",6,0,1,1,106,27,EXRFormatCodec,IMBRAFORGEBUILD";

namespace {

enum MessageId { kExtension = 26100, kFormatName = 26102, kFormatDescription = 26103, kFormatNotes = 26110 };

constexpr int kFileAccess = 2;

} // namespace

void EXRFormatCodec::codecVersion(int& major, int& minor, int& build) const
{
    parseCodecVersion(versionText, major, minor, build);
}

void EXRFormatCodec::apiVersion(int& major, int& minor) const { interfaceApiVersion(major, minor); }
int EXRFormatCodec::capabilities() const { return ReadsFiles; }
bool EXRFormatCodec::canCreateFile(const FileSpecifier& file) const { return InternalFormatStreamIo::canCreateFile(file); }
bool EXRFormatCodec::hasWeakSignature() const { return false; }
bool EXRFormatCodec::usesCompanionFiles() const { return false; }
bool EXRFormatCodec::reservedQuery() const { return false; }
bool EXRFormatCodec::supportsAccess(int kind) const { return kind == kFileAccess; }

bool EXRFormatCodec::supportsProperty(FormatCodecPropertyInterface::PropertyIdentifier id, const StringBuffer*) const
{
    return id == FormatCodecPropertyInterface::CorrelationProperty;
}

int EXRFormatCodec::numberOfExtensions() const { return 1; }
void EXRFormatCodec::extension(int, StringBuffer& out) const { loadInternalResourceString(kExtension, out); }
bool EXRFormatCodec::formatName(StringBuffer& out) const { return loadInternalResourceString(kFormatName, out); }
bool EXRFormatCodec::formatDescription(StringBuffer& out) const
{
    return loadInternalResourceString(kFormatDescription, out);
}
void EXRFormatCodec::formatNotes(StringBuffer& out) const { loadInternalResourceString(kFormatNotes, out); }

ImageFormatCodec::FormatDecodability EXRFormatCodec::isDecodableFile(const FileSpecifier& file,
                                                                     CompanionFileResolverInterface*) const
{
    static const unsigned char magic[4] = {0x76, 0x2F, 0x31, 0x01};
    try {
        InternalFormatStreamIo stream(file, false);
        if (!stream.open(DataStreamInterface::Reading))
            return NotThisFormat;
        unsigned char start[4];
        int total = 0;
        while (total < 4) {
            int got = 0;
            stream.read(4 - total, start + total, got);
            if (got <= 0)
                break;
            total += got;
        }
        if (total < 4)
            return NotThisFormat;
        for (int i = 0; i < 4; ++i)
            if (start[i] != magic[i])
                return NotThisFormat;
        return Decodable;
    } catch (IMBRAException* exception) {
        delete exception;
        return NotThisFormat;
    }
}

bool EXRFormatCodec::isCompatibleDataModel(const DataModel&, Size) const { return false; }

ReadImageFileInterface* EXRFormatCodec::newReadImageFile(const FileSpecifier& file,
                                                         CompanionFileResolverInterface* resolver) const
{
    std::unique_ptr<CorrelationPropertySetIterator> correlations =
        CorrelationPropertySetIterator::companionsOf(this, file, resolver);
    ReadImageFileInterface* readFile = new EXRReadFile(this, file, correlations.get());
    correlations.release();   // the read file owns it now
    return readFile;
}

ReadImageFileInterface* EXRFormatCodec::newReadImageFile(const FileSpecifier& file) const
{
    return newReadImageFile(file, nullptr);
}

WriteImageFileInterface* EXRFormatCodec::newWriteImageFile() const { return nullptr; }

ReadImageFileInterface* EXRFormatCodec::reopenReadImageFile(const ReadImageFileInterface& file) const
{
    if (!dynamic_cast<const EXRReadFile*>(&file))
        return nullptr;
    const FileSpecifier copy(file.fileSpecifier());
    return newReadImageFile(copy);
}
