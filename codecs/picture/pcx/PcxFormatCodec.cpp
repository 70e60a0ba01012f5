/*
 * Answers questions about the PCX format and makes the objects that read and write it. Two cheap
 * tests come before any real work: a probe of the header for a file to be read, and a check of
 * data model and size for an image to be written. The factory methods then build a read or write
 * file on a path or a stream and hand it this object as its codec. No state is kept between calls,
 * so the methods need no set order.
 */
#include "codecs/picture/pcx/PcxFormatCodec.h"

#include "codecs/picture/pcx/PcxReadFile.h"
#include "codecs/picture/pcx/PcxWriteFile.h"
#include "imbra/codec/CodecFactories.h"
#include "imbra/codec/FileProbe.h"
#include "imbra/image/DataModel.h"
#include "imbra/image/RgbPaletteModel.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

// codecVersion gets its three numbers by parsing this text, so its comma-separated layout must
// stay one that parseCodecVersion can read.
const char* const PcxFormatCodec::versionText = ",6,0,1,0,106,27,PcxFormatCodec,IMBRAFORGEBUILD";

namespace {

enum MessageId { kExtension = 8100, kFormatName = 8101, kFormatDescription = 8102 };

// The header stores the first and last coordinate of a side in 16 bits and both ends count, so the
// longest side is 65535 - 0 + 1 = 65536.
constexpr int kLargestSide = 65536;

} // namespace

void PcxFormatCodec::codecVersion(int& major, int& minor, int& build) const
{
    parseCodecVersion(versionText, major, minor, build);
}

void PcxFormatCodec::apiVersion(int& major, int& minor) const { interfaceApiVersion(major, minor); }
int PcxFormatCodec::capabilities() const { return ReadsFiles | WritesFiles; }
bool PcxFormatCodec::canCreateFile(const FileSpecifier& file) const { return FormatStreamIo::canCreateFile(file); }
bool PcxFormatCodec::hasWeakSignature() const { return false; }
bool PcxFormatCodec::usesCompanionFiles() const { return false; }
bool PcxFormatCodec::reservedQuery() const { return false; }
bool PcxFormatCodec::supportsAccess(int kind) const { return kind == 0 || kind == StreamAccess; }

bool PcxFormatCodec::supportsProperty(FormatCodecPropertyInterface::PropertyIdentifier id, const StringBuffer*) const
{
    return id == FormatCodecPropertyInterface::CorrelationProperty;
}

int PcxFormatCodec::numberOfExtensions() const { return 1; }
// The index is ignored, since numberOfExtensions promises a single one.
void PcxFormatCodec::extension(int, StringBuffer& out) const { loadResourceString(kExtension, out); }
bool PcxFormatCodec::formatName(StringBuffer& out) const { return loadResourceString(kFormatName, out); }
bool PcxFormatCodec::formatDescription(StringBuffer& out) const { return loadResourceString(kFormatDescription, out); }

void PcxFormatCodec::formatNotes(StringBuffer& out) const
{
    // There are no notes: the text is a lone UTF-16 terminator, and its length is given in bytes,
    // not characters.
    const char16_t terminator = 0;
    out.set(sizeof terminator, reinterpret_cast<const unsigned char*>(&terminator), StringBuffer::Utf16Text);
}

ImageFormatCodec::FormatDecodability PcxFormatCodec::isDecodableFile(const FileSpecifier& file,
                                                                     CompanionFileResolverInterface*) const
{
    return probeFile(file, [](SeekableDataStreamInterface& stream) -> FormatDecodability {
        PcxHeader header;
        // A file too short for a whole header cannot be PCX, so a short read is an answer here and
        // not an error.
        if (readFully(stream, header.bytes, PcxHeader::Bytes) < PcxHeader::Bytes)
            return NotThisFormat;
        const int version = header.version();
        if (header.bytes[0] != 10 || (version != 0 && version != 2 && version != 3 && version != 5))
            return NotThisFormat;
        const int planeBits = header.planeBits();
        // The signature already matched, so an unsupported depth such as 16 gives NotDecodable,
        // which tells the caller that the format was recognised.
        return planeBits == 1 || planeBits == 4 || planeBits == 8 || planeBits == 24 ? Decodable : NotDecodable;
    });
}

bool PcxFormatCodec::isCompatibleDataModel(const DataModel& model, Size size) const
{
    // The writer needs two rows and two columns at least, and a palette image
    // of a full 256-entry palette (or of none, when it writes its gray ramp):
    // what it would refuse is refused here, before a file is made.
    if (size.width < 2 || size.width > kLargestSide || size.height < 2 || size.height > kLargestSide)
        return false;
    // Both the storage type and the bits used must match: 8-bit gray with only 7 bits used is
    // refused. RGB falls to the default, so 24-bit images can be read but not written.
    switch (model.dataModelType()) {
    case DataModel::KindPalette: {
        const RgbPaletteModel* palette = dynamic_cast<const RgbPaletteModel*>(&model);
        // A model that is not an RgbPaletteModel, or that reports no entries, passes this test; a
        // palette of 16 entries does not.
        const bool fullPalette = !palette || palette->numEntries() <= 0 || palette->numEntries() == 256;
        return model.dataType() == DataModel::EightBit && model.bitsUsedPerPixel() == 8 && fullPalette;
    }
    case DataModel::KindGray:
        return model.dataType() == DataModel::EightBit && model.bitsUsedPerPixel() == 8;
    case DataModel::KindBitonal:
        return model.dataType() == DataModel::OneBit && model.bitsUsedPerPixel() == 1;
    default:
        return false;
    }
}

ReadImageFileInterface* PcxFormatCodec::newReadImageFile(const FileSpecifier& file,
                                                         CompanionFileResolverInterface* resolver) const
{
    return newReadFileWithCompanions<PcxReadFile>(this, file, resolver);
}

ReadImageFileInterface* PcxFormatCodec::newReadImageFile(const FileSpecifier& file) const
{
    return newReadImageFile(file, nullptr);
}

WriteImageFileInterface* PcxFormatCodec::newWriteImageFile() const { return new PcxWriteFile(this, nullptr); }

ReadImageFileInterface* PcxFormatCodec::reopenReadImageFile(const ReadImageFileInterface& file) const
{
    return reopenByPath(*this, file);
}

ReadImageFileInterface* PcxFormatCodec::newReadImageFile(DataStreamInterface* stream) const
{
    // Reading needs a seekable stream because a frame returns to byte 0 for the header and goes to
    // the end for the file size and the appended palette.
    return newOnSeekableStream<PcxReadFile>(this, stream);
}

WriteImageFileInterface* PcxFormatCodec::newWriteImageFile(DataStreamInterface* stream) const
{
    return newOnSeekableStream<PcxWriteFile>(this, stream);
}
