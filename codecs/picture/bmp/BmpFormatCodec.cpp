/*
 * Presents BMP to the codec framework: it answers queries about names and abilities, judges
 * whether a file can be decoded, tells which pixel models can be stored, and creates the objects
 * that do the work. Decoding and encoding are left to BmpReadFile and BmpWriteFile, which the
 * factory methods open on a path or on a stream. The probe reads only the headers and the file
 * size, so its verdict says nothing about the pixel values.
 */
#include "codecs/picture/bmp/BmpFormatCodec.h"

#include "codecs/picture/bmp/BmpReadFile.h"
#include "codecs/picture/bmp/BmpWriteFile.h"
#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/CodecFactories.h"
#include "imbra/codec/FileProbe.h"
#include "imbra/image/DataModel.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

// codecVersion parses its three numbers out of this text, so the layout must stay one that
// parseCodecVersion can read.
const char* const BmpFormatCodec::versionText = ",6,0,1,0,106,27,BmpFormatCodec,IMBRAFORGEBUILD";

namespace {

// These numbers are the ids passed to loadResourceString and have to agree with the string
// resources.
enum MessageId { kExtension = 101, kSecondExtension = 102, kThirdExtension = 103, kFormatName = 104, kFormatDescription = 105 };

// One less than the largest signed 32-bit value.
constexpr int64_t kLargestSide = 2147483646;
constexpr int kFileHeaderBytes = 14;
constexpr int kInfoHeaderBytes = 40;
// Compression codes of the info header.
constexpr uint32_t kRunLength8 = 1, kRunLength4 = 2, kBitFields = 3;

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
    // An index other than 1 or 2 gives the first extension, so a number out of range is not
    // reported as an error.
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

// The tests run from identity to detail: a short file or a missing "BM" is NotThisFormat, an
// unsupported compression is NotDecodable, and pixel data that would run past the end of the file
// is DamagedFile.
ImageFormatCodec::FormatDecodability BmpFormatCodec::isDecodableFile(const FileSpecifier& file,
                                                                     CompanionFileResolverInterface*) const
{
    return probeFile(file, [](SeekableDataStreamInterface& stream) -> FormatDecodability {
        unsigned char header[kFileHeaderBytes];
        if (readFully(stream, header, sizeof header) < int(sizeof header))
            return NotThisFormat;
        // Finding the size leaves the stream at its end, which is why the info header is read only
        // after a seek back to byte 14.
        const int64_t fileSize = stream.seek(0, SeekableDataStreamInterface::FromEnd);
        if (header[0] != 'B' || header[1] != 'M')
            return NotThisFormat;
        unsigned char info[kInfoHeaderBytes];
        // All 40 bytes are required even when the header turns out to be the 12-byte one, so a
        // file shorter than 14 + 40 = 54 bytes is NotThisFormat.
        if (stream.seek(kFileHeaderBytes, SeekableDataStreamInterface::FromStart) != kFileHeaderBytes
            || readFully(stream, info, sizeof info) < int(sizeof info))
            return NotThisFormat;
        const uint32_t headerSize = littleEndian32(info);
        // The size field comes first in both header kinds, so it can be read before the kind is
        // known and then selects the offsets used below.
        const bool core = headerSize < kInfoHeaderBytes;
        // A 12-byte header keeps its sizes and bit count in 16-bit fields.
        const int64_t width = core ? littleEndian16(info + 4) : int32_t(littleEndian32(info + 4));
        const int64_t height = core ? littleEndian16(info + 6) : int32_t(littleEndian32(info + 8));
        // Held in 64 bits so that the row size cannot overflow: at most 65535 bits times a 32-bit
        // width stays far below 2^63.
        const int64_t bitCount = littleEndian16(info + (core ? 10 : 14));
        const uint32_t compression = littleEndian32(info + 16);
        const int64_t pixelDataOffset = littleEndian32(header + 10);
        // A 12-byte header has no compression field, and the bytes at 16 then belong to whatever
        // follows it, so the value counts only for the longer header. Bit fields are accepted for
        // 16 and 32 bits per pixel.
        if (!core && (compression > kBitFields || (compression == kBitFields && bitCount != 16 && bitCount != 32)))
            return NotDecodable;
        // The size of run-length data does not follow from width and height, so these files skip
        // the size test below.
        const bool runLength = compression == kRunLength8 || compression == kRunLength4;
        // Row bytes times rows can pass 2^63 for hostile sizes; in double the
        // product keeps its sign and is exact wherever it could meet a file size.
        const int64_t rowBytes = (bitCount * width + 31) / 32 * 4;
        // Rows are padded to 4 bytes. A width of 10 at 24 bits gives (240 + 31) / 32 * 4 = 32
        // bytes, so 5 rows at offset 54 need a file of 214 bytes; exactly 214 passes.
        if ((core || !runLength) && double(fileSize) < double(rowBytes) * double(height) + double(pixelDataOffset))
            return DamagedFile;
        return Decodable;
    });
}

bool BmpFormatCodec::isCompatibleDataModel(const DataModel& model, Size size) const
{
    if (size.width < 1 || size.width > kLargestSide || size.height < 1 || size.height > kLargestSide)
        return false;
    const int bits = model.bitsUsedPerPixel();
    switch (model.dataModelType()) {
    case DataModel::KindRgb:
        // Both depths arrive in 32-bit pixels; bits counts those in use, 24 or 32.
        return model.dataType() == DataModel::ThirtyTwoBit && (bits == 24 || bits == 32);
    case DataModel::KindBitonal:
        return model.dataType() == DataModel::OneBit && bits == 1;
    case DataModel::KindPalette:
    case DataModel::KindGray:
        // Pixels come one to a byte, whatever the depth in use. A depth of 1 is refused here,
        // because two-level images are accepted only as KindBitonal with OneBit data.
        return model.dataType() == DataModel::EightBit && (bits == 2 || bits == 4 || bits == 8);
    default:
        return false;
    }
}

ReadImageFileInterface* BmpFormatCodec::newReadImageFile(const FileSpecifier& file,
                                                         CompanionFileResolverInterface* resolver) const
{
    return newReadFileWithCompanions<BmpReadFile>(this, file, resolver);
}

ReadImageFileInterface* BmpFormatCodec::newReadImageFile(const FileSpecifier& file) const
{
    // Passes a null resolver on, so the path overload must keep working without one.
    return newReadImageFile(file, nullptr);
}

WriteImageFileInterface* BmpFormatCodec::newWriteImageFile() const { return new BmpWriteFile(this, nullptr); }

ReadImageFileInterface* BmpFormatCodec::reopenReadImageFile(const ReadImageFileInterface& file) const
{
    return reopenByPath(*this, file);
}

ReadImageFileInterface* BmpFormatCodec::newReadImageFile(DataStreamInterface* stream) const
{
    return newOnSeekableStream<BmpReadFile>(this, stream);
}

WriteImageFileInterface* BmpFormatCodec::newWriteImageFile(DataStreamInterface* stream) const
{
    return newOnSeekableStream<BmpWriteFile>(this, stream);
}
