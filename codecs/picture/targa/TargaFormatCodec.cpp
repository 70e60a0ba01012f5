/*
 * Describes the Targa codec to the library, decides whether a stream is Targa, and creates the
 * objects that read and write it. Recognition rests on probe, which reads the header, looks for a
 * signed footer and then judges the header fields. A footer settles that the file is Targa,
 * leaving only whether it can be decoded; without one the fields must also be plausible. The
 * factory methods pass this codec to the new read or write file, and keep no state here.
 */
#include "codecs/picture/targa/TargaFormatCodec.h"

#include <cstring>

#include "codecs/picture/targa/TargaReadFile.h"
#include "codecs/picture/targa/TargaWriteFile.h"
#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/CodecFactories.h"
#include "imbra/codec/FileProbe.h"
#include "imbra/image/DataModel.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

const char* const TargaFormatCodec::versionText = ",6,0,1,0,106,27,TargaFormatCodec,IMBRAFORGEBUILD";

namespace {

enum MessageId { kFormatName = 13100, kFormatDescription = 13101, kFormatNotes = 13102, kExtension = 13103 };

// Applies to width and height alike and is one below the largest value that the header's 16-bit
// size fields can hold.
constexpr int kLargestSide = 65534;

} // namespace

void TargaFormatCodec::codecVersion(int& major, int& minor, int& build) const
{
    parseCodecVersion(versionText, major, minor, build);
}

void TargaFormatCodec::apiVersion(int& major, int& minor) const { interfaceApiVersion(major, minor); }
int TargaFormatCodec::capabilities() const { return ReadsFiles | WritesFiles; }
bool TargaFormatCodec::canCreateFile(const FileSpecifier& file) const { return FormatStreamIo::canCreateFile(file); }
bool TargaFormatCodec::hasWeakSignature() const { return true; }
bool TargaFormatCodec::usesCompanionFiles() const { return false; }
bool TargaFormatCodec::reservedQuery() const { return false; }
bool TargaFormatCodec::supportsAccess(int kind) const { return kind == 0 || kind == StreamAccess; }

bool TargaFormatCodec::supportsProperty(FormatCodecPropertyInterface::PropertyIdentifier id, const StringBuffer*) const
{
    return id == FormatCodecPropertyInterface::CorrelationProperty;
}

int TargaFormatCodec::numberOfExtensions() const { return 1; }
void TargaFormatCodec::extension(int, StringBuffer& out) const { loadResourceString(kExtension, out); }
bool TargaFormatCodec::formatName(StringBuffer& out) const { return loadResourceString(kFormatName, out); }
bool TargaFormatCodec::formatDescription(StringBuffer& out) const { return loadResourceString(kFormatDescription, out); }
void TargaFormatCodec::formatNotes(StringBuffer& out) const { loadResourceString(kFormatNotes, out); }

ImageFormatCodec::FormatDecodability TargaFormatCodec::probe(SeekableDataStreamInterface& stream)
{
    unsigned char header[TargaReadingState::HeaderBytes];
    unsigned char footer[TargaReadingState::FooterBytes];
    stream.seek(0, SeekableDataStreamInterface::FromStart);
    // A stream shorter than the header cannot be judged, so it is turned down at once.
    if (readFully(stream, header, sizeof header) < int(sizeof header))
        return NotThisFormat;
    // Only a footer that was read whole, after the header, counts.
    const int64_t size = stream.seek(0, SeekableDataStreamInterface::FromEnd);
    bool hasFooter = false;
    // The size test keeps the footer from overlapping the header, and the seek result is compared
    // because a failed seek would leave other bytes to be read as the footer.
    if (size >= int64_t(sizeof header + sizeof footer)
        && stream.seek(size - int64_t(sizeof footer), SeekableDataStreamInterface::FromStart) == size - int64_t(sizeof footer)
        && readFully(stream, footer, sizeof footer) == int(sizeof footer))
        hasFooter = std::memcmp(footer + 8, "TRUEVISION-XFILE", 16) == 0;
    // Puts the stream back at its start, whatever the verdict below.
    stream.seek(0, SeekableDataStreamInterface::FromStart);

    const int mapType = header[1];
    const int type = header[2];
    const int mapLength = littleEndian16(header + 5);
    const int entrySize = header[7];
    const int width = littleEndian16(header + 12);
    const int height = littleEndian16(header + 14);
    // 15-bit pixels occupy two bytes, but 15 / 8 would give 1, so the depth is rounded up to 16
    // before the division.
    const int depth = header[16] == 15 ? 16 : header[16];
    const int descriptor = header[17];
    const int pixelBytes = depth / 8;

    // The header has no signature of its own, so without a footer unlikely field values count as
    // evidence that the file is something else.
    if (!hasFooter) {
        const bool interleaved = (descriptor & 0xC0) != 0;
        // Interleaved data, marked by the top two descriptor bits, takes precedence: it answers
        // NotDecodable even when another field is also out of range.
        if (mapType > 1 || width == 0 || height == 0 || pixelBytes < 1 || pixelBytes > 4 || entrySize % 8 != 0
            || interleaved)
            return interleaved ? NotDecodable : NotThisFormat;
        // Types above 8 are folded onto their base type, so 10 becomes 2 and 11 becomes 3.
        const int t = type > 8 ? type - 8 : type;
        // Types 1 and 3 need one byte a pixel, type 2 needs two to four, and other types are
        // rejected. Type 10 at depth 24 becomes type 2 with 3 bytes and passes.
        if ((t == 1 || t == 3) ? pixelBytes != 1 : t == 2 ? pixelBytes <= 1 : true)
            return NotThisFormat;
    }
    const bool knownType = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
    // The map length matters only to types 1 and 9. A map of 256 entries is accepted, while 0 or
    // 257 makes the file NotDecodable.
    const bool mapFits = (type != 1 && type != 9) || (mapLength >= 1 && mapLength <= 256);
    // Files with a footer skipped the block above, so depth and type are tested here for them; a
    // failure means NotDecodable, not NotThisFormat.
    return pixelBytes >= 1 && pixelBytes <= 4 && knownType && mapFits ? Decodable : NotDecodable;
}

ImageFormatCodec::FormatDecodability TargaFormatCodec::isDecodableFile(const FileSpecifier& file,
                                                                       CompanionFileResolverInterface*) const
{
    return probeFile(file, probe);
}

bool TargaFormatCodec::isCompatibleDataModel(const DataModel& model, Size size) const
{
    // Bounds are inclusive: a side of 65534 is accepted, 65535 and 0 are refused.
    if (size.width < 1 || size.width > kLargestSide || size.height < 1 || size.height > kLargestSide)
        return false;
    const int type = model.dataModelType();
    if (type != DataModel::KindRgb && type != DataModel::KindPalette && type != DataModel::KindGray)
        return false;
    const int bits = model.bitsUsedPerPixel();
    // The depth is tested apart from the kind, so 16-bit models are refused for writing although
    // probe accepts 16-bit files for reading.
    return bits == 8 || bits == 24 || bits == 32;
}

ReadImageFileInterface* TargaFormatCodec::newReadImageFile(const FileSpecifier& file,
                                                           CompanionFileResolverInterface* resolver) const
{
    return newReadFileWithCompanions<TargaReadFile>(this, file, resolver);
}

ReadImageFileInterface* TargaFormatCodec::newReadImageFile(const FileSpecifier& file) const
{
    // Shares the path of the overload above, with no resolver for companion files.
    return newReadImageFile(file, nullptr);
}

// The null stream marks a write file made without one; the overload below supplies the caller's
// stream.
WriteImageFileInterface* TargaFormatCodec::newWriteImageFile() const { return new TargaWriteFile(this, nullptr); }

ReadImageFileInterface* TargaFormatCodec::reopenReadImageFile(const ReadImageFileInterface& file) const
{
    return reopenByPath(*this, file);
}

ReadImageFileInterface* TargaFormatCodec::newReadImageFile(DataStreamInterface* stream) const
{
    return newOnSeekableStream<TargaReadFile>(this, stream);
}

WriteImageFileInterface* TargaFormatCodec::newWriteImageFile(DataStreamInterface* stream) const
{
    return newOnSeekableStream<TargaWriteFile>(this, stream);
}
