/*
 * Runs libpng's decoding and encoding over the framework's streams. The callbacks find the stream
 * or write target through libpng's I/O pointer, turn stream exceptions into plain failures, and
 * raise libpng errors that jump back to the wrapper in progress. A read takes the structures,
 * setPngStreamReader, readPngInfo, setPngTransformations and then the rows; a write takes the
 * structures, setPngStreamWriter, writePngHeader, the rows and writePngEnd. Limits on size and
 * memory are set when the read structures are made, so they also hold after renew.
 */
#include "codecs/picture/png/PngLibraryCalls.h"

#include <csetjmp>
#include <cstring>
#include <string>

#include "codecs/picture/png/PngChunkPlan.h"
#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/CodecErrors.h"
#include "imbra/codec/DataStream.h"
#include "imbra/core/DebugLines.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/image/DataModel.h"

using namespace Imbra;

namespace {

constexpr png_uint_32 kMostPixelsAcross = 1000000;
constexpr png_alloc_size_t kMostChunkBytes = 8 * 1024 * 1024;
constexpr png_uint_32 kMostKeptChunks = 1000;

// libpng requires that this never returns. It jumps to the setjmp made last on this structure, and
// that buffer is dead once the function that set it has returned, which is why each wrapper below
// calls setjmp again before it touches libpng.
void errorCallback(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// libpng's warnings go to the debug output.
void warningCallback(png_structp, png_const_charp message)
{
    writeDebugLine(std::string("PNG: ") + (message ? message : ""));
}

// Reads exactly count bytes; false when the stream ends or fails first.
bool readFromStream(DataStreamInterface* stream, png_bytep data, png_size_t count)
{
    try {
        png_size_t total = 0;
        // A read may deliver fewer bytes than asked for, so the loop continues until the count is
        // complete.
        while (total < count) {
            const png_size_t wanted = count - total;
            // The stream takes an int, so one request is capped at 1 << 30 bytes; a count of 3 GiB
            // becomes at least three reads.
            const int chunk = wanted > 1 << 30 ? 1 << 30 : static_cast<int>(wanted);
            int got = 0;
            stream->read(chunk, data + total, got);
            // Nothing more is coming. Without this test the loop would spin forever at the end of
            // the stream.
            if (got <= 0)
                return false;
            total += static_cast<png_size_t>(got);
        }
        return true;
    } catch (IMBRAException* exception) {
        ExceptionGuard guard(exception);
        return false;
    } catch (...) {
        // Nothing may unwind through libpng: any failure of the stream ends the data.
        return false;
    }
}

void readCallback(png_structp png, png_bytep data, png_size_t count)
{
    // png_error is reached only after readFromStream has returned, so the jump passes over no C++
    // object or open exception handler.
    DataStreamInterface* stream = static_cast<DataStreamInterface*>(png_get_io_ptr(png));
    if (!stream || !readFromStream(stream, data, count))
        png_error(png, "Read Error");
}

void writeCallback(png_structp png, png_bytep data, png_size_t count)
{
    PngWriteTarget* target = static_cast<PngWriteTarget*>(png_get_io_ptr(png));
    bool written = false;
    try {
        // The stream's write takes an int, so a larger count is refused here instead of being cut
        // by the cast.
        written = target && target->stream && count <= 0x7FFFFFFF
                  && target->stream->write(static_cast<int>(count), data);
    } catch (IMBRAException* exception) {
        ExceptionGuard guard(exception);
    } catch (...) {
        // Nothing may unwind through libpng: the write simply failed.
    }
    if (!written) {
        // Recorded before png_error, which does not come back. The flag lets the writer tell a
        // stream failure from an error that libpng raised itself.
        if (target)
            target->failed = true;
        png_error(png, "Write Error");
    }
}

// Given to libpng on purpose although it does nothing: with a null flush function libpng would use
// its default one, which treats the I/O pointer as a C FILE.
void flushCallback(png_structp) {}

} // namespace

PngReadStructures::PngReadStructures() { make(); }

void PngReadStructures::make()
{
    // libpng compares the version string with the library in use and answers null when the two are
    // incompatible.
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, errorCallback, warningCallback);
    info = png ? png_create_info_struct(png) : nullptr;
    if (!png)
        return;
    // Whatever libpng was built with: no header beyond these sizes, no chunk
    // (or decompressed text or profile) above kMostChunkBytes, and no more
    // ancillary chunks kept than kMostKeptChunks.
    png_set_user_limits(png, kMostPixelsAcross, kMostPixelsAcross);
    png_set_chunk_malloc_max(png, kMostChunkBytes);
    png_set_chunk_cache_max(png, kMostKeptChunks);
}

PngReadStructures::~PngReadStructures() { destroy(); }

// Both pointers are cleared, so calling this again does nothing. That lets renew call it now and
// the destructor later.
void PngReadStructures::destroy()
{
    if (png)
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    png = nullptr;
    info = nullptr;
}

// The new structures know nothing of the old ones: the stream reader, the count of signature bytes
// and the transformations must be set again, and copies of the old pointers are no longer valid.
// Only the limits are restored, by make.
void PngReadStructures::renew()
{
    destroy();
    make();
}

// The pointer is stored untyped and cast back to DataStreamInterface in readCallback and
// readPngInfo, so it must be stored as exactly this type, not as a derived one.
void setPngStreamReader(png_structp png, DataStreamInterface* stream) { png_set_read_fn(png, stream, readCallback); }

namespace {

constexpr int64_t kPngSignatureBytes = 8;
// Four bytes of length followed by four bytes of chunk type.
constexpr int kChunkHeaderBytes = 8;
constexpr int64_t kChunkCrcBytes = 4;

// Whether every chunk before the image data lies inside the stream: libpng
// allocates what a chunk's length claims before it reads the chunk. A stream
// that cannot seek is left to libpng's own limits.
bool chunksFitStream(DataStreamInterface* stream)
{
    auto* seekable = dynamic_cast<SeekableDataStreamInterface*>(stream);
    if (!seekable)
        return true;
    // The position is remembered because libpng must go on reading where it stood, for instance
    // just behind a signature that the probe consumed.
    const int64_t here = seekable->seek(0, SeekableDataStreamInterface::FromCurrent);
    const int64_t size = seekable->seek(0, SeekableDataStreamInterface::FromEnd);
    bool fits = true;
    // The walk starts at byte 8 of the stream wherever the reader stands, so the PNG has to begin
    // at position 0.
    for (int64_t position = kPngSignatureBytes; fits && position + kChunkHeaderBytes <= size;) {
        unsigned char header[kChunkHeaderBytes];
        // A failed seek or a short header ends the walk with fits still true; libpng then meets
        // the problem itself when it reads.
        if (seekable->seek(position, SeekableDataStreamInterface::FromStart) != position ||
            readFully(*seekable, header, kChunkHeaderBytes) != kChunkHeaderBytes)
            break;
        // Image data is read in pieces, so a cut IDAT still leaves the header readable.
        if (std::memcmp(header + 4, "IDAT", 4) == 0)
            break;
        const int64_t length = bigEndian32(header);
        // In a stream of 100 bytes a chunk at 33 leaves 100 - 33 - 8 - 4 = 55 bytes for its data,
        // so a length of 55 fits and 56 does not.
        fits = length <= size - position - kChunkHeaderBytes - kChunkCrcBytes;
        // A header chunk of 13 data bytes at position 8 puts the next chunk at 8 + 8 + 13 + 4 =
        // 33.
        position += kChunkHeaderBytes + length + kChunkCrcBytes;
    }
    seekable->seek(here, SeekableDataStreamInterface::FromStart);
    return fits;
}

} // namespace

bool readPngInfo(png_structp png, png_infop info)
{
    // Done before png_read_info, so an impossible length is refused before libpng reserves memory
    // for it.
    if (!resultOr(true, [&] { return chunksFitStream(static_cast<DataStreamInterface*>(png_get_io_ptr(png))); }))
        return false;
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    return true;
}

// Call this after readPngInfo, whose results it queries, and before the first row. It only
// registers the conversions; libpng applies them as the rows are read.
bool setPngTransformations(png_structp png, png_infop info, int dataModelType)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    const int bitDepth = png_get_bit_depth(png, info);
    // Keeps the high byte of each sample, so 0x12FF becomes 0x12 and rows hold at most 8 bits per
    // sample.
    if (bitDepth == 16)
        png_set_strip_16(png);
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_strip_alpha(png);
    switch (dataModelType) {
    case DataModel::KindRgb:
        // Rows must have four bytes per pixel. The fourth comes from the transparent colour when
        // the file has one, otherwise from the filler, whose low byte makes (10, 20, 30) into (10,
        // 20, 30, 255). An image that already has an alpha channel needs neither.
        if (png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB) {
            if (png_get_valid(png, info, PNG_INFO_tRNS))
                png_set_tRNS_to_alpha(png);
            else
                png_set_filler(png, 0xFFFF, PNG_FILLER_AFTER);
        }
        break;
    case DataModel::KindPalette:
        // Gives each index a byte of its own without changing its value: a 4-bit byte 0x3A becomes
        // 3 and 10.
        if (bitDepth < 8)
            png_set_packing(png);
        break;
    case DataModel::KindGray:
        // Expanding grey alone never turns a tRNS level into an alpha channel.
        if (bitDepth < 8) {
            // Unlike palette indexes, grey levels are scaled to the full range: level 2 of a 2-bit
            // image becomes 170.
            png_set_expand_gray_1_2_4_to_8(png);
            png_set_packing(png);
        }
        break;
    // Other types, bitonal among them, get no unpacking, so one-bit rows stay packed eight pixels
    // to a byte.
    default:
        break;
    }
    return true;
}

// Delivers the next row in file order. This does not handle passes; an interlaced image needs
// readPngImage.
bool readPngRow(png_structp png, png_bytep row)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_row(png, row, nullptr);
    return true;
}

bool readPngImage(png_structp png, png_bytepp rows, png_uint_32 height)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    // Answers 7 for an interlaced image and 1 otherwise, and must be called before any row is
    // read.
    const int passes = png_set_interlace_handling(png);
    // Later passes fill in pixels that earlier ones left open, so the same row buffers are used
    // throughout and must keep their content between passes.
    for (int pass = 0; pass < passes; ++pass)
        png_read_rows(png, rows, nullptr, height);
    return true;
}

// info is made from png, so png must stay declared before info in the structure.
PngWriteStructures::PngWriteStructures()
    : png(png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, errorCallback, warningCallback)),
      info(png ? png_create_info_struct(png) : nullptr)
{
    // Errors that libpng counts as benign then go to warningCallback. Otherwise they would jump
    // out and end the whole write.
    if (png)
        png_set_benign_errors(png, 1);
}

PngWriteStructures::~PngWriteStructures()
{
    if (png)
        png_destroy_write_struct(&png, info ? &info : nullptr);
}

// The target is kept by pointer and used in each write, so it must outlive the last call on png.
void setPngStreamWriter(png_structp png, PngWriteTarget* target)
{
    png_set_write_fn(png, target, writeCallback, flushCallback);
}

bool writePngHeader(png_structp png, png_infop info, const PngChunkPlan& plan, int& passes)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    // The header values come first because libpng checks the palette and transparency against the
    // colour type and bit depth already stored in info.
    png_set_IHDR(png, info, plan.width, plan.height, plan.bitDepth, plan.colorType,
                 plan.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (plan.colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, plan.palette.data(), static_cast<int>(plan.palette.size()));
    // A negative level leaves libpng's own default in force.
    if (plan.compressionLevel >= 0)
        png_set_compression_level(png, plan.compressionLevel);
    if (plan.hasGamma)
        png_set_gAMA(png, info, plan.gamma);
    // This also sets the gamma and chromaticities that go with sRGB. Coming after the explicit
    // gamma, it decides the value when the plan holds both.
    if (plan.hasSrgb)
        png_set_sRGB_gAMA_and_cHRM(png, info, plan.srgbIntent);
    if (plan.hasScale)
        png_set_sCAL(png, info, plan.scaleUnit, plan.scaleWidth, plan.scaleHeight);
    if (plan.hasOffset)
        png_set_oFFs(png, info, plan.offsetX, plan.offsetY, plan.offsetUnit);
    if (plan.hasSignificantBits) {
        png_color_8 bits{};
        bits.gray = static_cast<png_byte>(plan.graySignificantBits);
        png_set_sBIT(png, info, &bits);
    }
    if (plan.hasDensity)
        png_set_pHYs(png, info, plan.densityX, plan.densityY, plan.densityUnit);
    if (plan.hasTransparency)
        png_set_tRNS(png, info, plan.transparencyAlpha, plan.transparencyCount, &plan.transparencyColor);
    if (plan.hasBackground)
        png_set_bKGD(png, info, &plan.background);
    if (!plan.texts.empty())
        png_set_text(png, info, plan.texts.data(), static_cast<int>(plan.texts.size()));
    // Writes the chunks that stand before the image data. The calls after it no longer change the
    // header, only how the caller's rows are converted.
    png_write_info(png, info);
    // RGB rows arrive with four bytes per pixel and the last is dropped, so the filler value does
    // not matter. One-bit grey rows arrive packed and are inverted, which is why they must not
    // reach the packing branch. Other depths below 8 arrive one sample per byte and are packed.
    if (plan.colorType == PNG_COLOR_TYPE_RGB)
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    else if (plan.colorType == PNG_COLOR_TYPE_GRAY && plan.bitDepth == 1)
        png_set_invert_mono(png);
    else if (plan.bitDepth < 8)
        png_set_packing(png);
    passes = png_set_interlace_handling(png);
    return true;
}

// For an interlaced image the caller must send all rows again for each of the passes reported by
// writePngHeader, or use writePngImage.
bool writePngRow(png_structp png, png_bytep row)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_write_row(png, row);
    return true;
}

bool writePngImage(png_structp png, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_write_image(png, rows);
    return true;
}

// Call this last, once all rows are written: it adds the closing chunk, and libpng raises an error
// when there is no image data yet.
bool writePngEnd(png_structp png, png_infop info)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_write_flush(png);
    png_write_end(png, info);
    return true;
}
