#include "codecs/picture/bmp/BmpFormatCodec.h"

#include "codecs/picture/bmp/BmpReadFile.h"
#include "codecs/picture/bmp/BmpWriteFile.h"
#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/DataStream.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/image/DataModel.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

const char* const BmpFormatCodec::versionText = ",6,0,1,0,106,27,BmpFormatCodec,IMBRAFORGEBUILD";

namespace {

enum MessageId { kExtension = 101, kSecondExtension = 102, kThirdExtension = 103, kFormatName = 104, kFormatDescription = 105 };

constexpr int64_t kLargestSide = 2147483646;

int readFully(DataStreamInterface* stream, unsigned char* buffer, int count)
{
    int total = 0;
    while (total < count) {
        int got = 0;
        stream->read(count - total, buffer + total, got);
        if (got <= 0)
            break;
        total += got;
    }
    return total;
}

int32_t s32(const unsigned char* p)
{
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

} // namespace

void BmpFormatCodec::codecVersion(int& major, int& minor, int& build) const
{
    parseCodecVersion(versionText, major, minor, build);
}

void BmpFormatCodec::apiVersion(int& major, int& minor) const { interfaceApiVersion(major, minor); }
int BmpFormatCodec::capabilities() const { return ReadsFiles | WritesFiles; }
bool BmpFormatCodec::canCreateFile(const FileSpecifier& file) const { return FormatStreamIo::canCreateFile(file); }
bool BmpFormatCodec::hasWeakSignature() const { return false; }
bool BmpFormatCodec::usesCompanionFiles() const { return false; }
bool BmpFormatCodec::reservedQuery() const { return false; }
bool BmpFormatCodec::supportsAccess(int kind) const { return kind == 0 || kind == StreamAccess; }

bool BmpFormatCodec::supportsProperty(FormatCodecPropertyInterface::PropertyIdentifier id, const StringBuffer*) const
{
    return id == FormatCodecPropertyInterface::DensityProperty || id == FormatCodecPropertyInterface::CorrelationProperty;
}

int BmpFormatCodec::numberOfExtensions() const { return 3; }

void BmpFormatCodec::extension(int index, StringBuffer& out) const
{
    loadResourceString(index == 1 ? kSecondExtension : index == 2 ? kThirdExtension : kExtension, out);
}

bool BmpFormatCodec::formatName(StringBuffer& out) const { return loadResourceString(kFormatName, out); }
bool BmpFormatCodec::formatDescription(StringBuffer& out) const { return loadResourceString(kFormatDescription, out); }
void BmpFormatCodec::formatNotes(StringBuffer& out) const
{
    // An empty UTF-16 text, as the message loader gives for an id without text.
    const char16_t terminator = 0;
    out.set(sizeof terminator, reinterpret_cast<const unsigned char*>(&terminator), StringBuffer::Utf16Text);
}

ImageFormatCodec::FormatDecodability BmpFormatCodec::isDecodableFile(const FileSpecifier& file,
                                                                     CompanionFileResolverInterface*) const
{
    if (file.type() != FileSpecifier::FilePath || file.path().length() <= 1)
        return NotThisFormat;
    try {
        FormatStreamIo stream(file, false);
        if (!stream.open(DataStreamInterface::Reading))
            return NotThisFormat;
        unsigned char header[14];
        if (readFully(&stream, header, sizeof header) < int(sizeof header))
            return NotThisFormat;
        const int64_t fileSize = stream.seek(0, SeekableDataStreamInterface::FromEnd);
        if (header[0] != 'B' || header[1] != 'M')
            return NotThisFormat;
        unsigned char info[40];
        if (stream.seek(14, SeekableDataStreamInterface::FromStart) != 14
            || readFully(&stream, info, sizeof info) < int(sizeof info))
            return NotThisFormat;
        const uint32_t headerSize = uint32_t(s32(info));
        const bool core = headerSize < 40;
        // A 12-byte header keeps its sizes and bit count in 16-bit fields.
        const int64_t width = core ? info[4] | info[5] << 8 : s32(info + 4);
        const int64_t height = core ? info[6] | info[7] << 8 : s32(info + 8);
        const int64_t bitCount = core ? info[10] | info[11] << 8 : info[14] | info[15] << 8;
        const uint32_t compression = uint32_t(s32(info + 16));
        const int64_t pixelDataOffset = uint32_t(s32(header + 10));
        if (!core && (compression > 3 || (compression == 3 && bitCount != 16 && bitCount != 32)))
            return NotDecodable;
        if ((core || (compression != 1 && compression != 2))
            && fileSize < (bitCount * width + 31) / 32 * 4 * height + pixelDataOffset)
            return DamagedFile;
        return Decodable;
    } catch (IMBRAException* exception) {
        delete exception;
        return NotThisFormat;
    }
}

bool BmpFormatCodec::isCompatibleDataModel(const DataModel& model, Size size) const
{
    if (size.width < 1 || size.width > kLargestSide || size.height < 1 || size.height > kLargestSide)
        return false;
    const int bits = model.bitsUsedPerPixel();
    switch (model.dataModelType()) {
    case DataModel::KindRgb:
        return model.dataType() == DataModel::ThirtyTwoBit && (bits == 24 || bits == 32);
    case DataModel::KindBitonal:
        return model.dataType() == DataModel::OneBit && bits == 1;
    case DataModel::KindPalette:
    case DataModel::KindGray:
        return model.dataType() == DataModel::EightBit && (bits == 2 || bits == 4 || bits == 8);
    default:
        return false;
    }
}

ReadImageFileInterface* BmpFormatCodec::newReadImageFile(const FileSpecifier& file,
                                                         CompanionFileResolverInterface* resolver) const
{
    std::unique_ptr<CorrelationPropertySetIterator> correlations =
        CorrelationPropertySetIterator::companionsOf(this, file, resolver);
    ReadImageFileInterface* readFile = new BmpReadFile(this, file, correlations.get());
    correlations.release();   // the read file owns it now
    return readFile;
}

ReadImageFileInterface* BmpFormatCodec::newReadImageFile(const FileSpecifier& file) const
{
    return newReadImageFile(file, nullptr);
}

WriteImageFileInterface* BmpFormatCodec::newWriteImageFile() const { return new BmpWriteFile(this, nullptr); }

ReadImageFileInterface* BmpFormatCodec::reopenReadImageFile(const ReadImageFileInterface& file) const
{
    const FileSpecifier copy(file.fileSpecifier());
    return newReadImageFile(copy);
}

ReadImageFileInterface* BmpFormatCodec::newReadImageFile(DataStreamInterface* stream) const
{
    SeekableDataStreamInterface* seekable = dynamic_cast<SeekableDataStreamInterface*>(stream);
    return seekable ? new BmpReadFile(this, seekable) : nullptr;
}

WriteImageFileInterface* BmpFormatCodec::newWriteImageFile(DataStreamInterface* stream) const
{
    SeekableDataStreamInterface* seekable = dynamic_cast<SeekableDataStreamInterface*>(stream);
    return seekable ? new BmpWriteFile(this, seekable) : nullptr;
}
