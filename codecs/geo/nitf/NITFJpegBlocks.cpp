// The data set's JPEG blocks (IC C3 and M3): each block is a JPEG stream of
// its own, decoded by libjpeg from the block's offset. Streams that carry no
// tables of their own take the default tables of the COMRAT quality level.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/geo/nitf/NITFDataSet.h"
#include "codecs/geo/nitf/NITFFileHeader.h"
#include "codecs/geo/nitf/NITFImageHeader.h"
#include "codecs/geo/nitf/NITFSamples.h"
#include "codecs/picture/jfif/JfifLibjpeg.h"
#include "imbra/codec/DataStream.h"
#include "imbra/codec/StreamWindow.h"

using namespace Imbra;

namespace {

// The default quantisation tables of quality levels 1 to 5, natural order.
const unsigned short kDefaultQuantisation[5][64] = {
    {8,   72,  72,  72,  78,  89,  106, 129, 72,  72,  72,  74,  81,  93,  111, 135, 72,  72,  76,  84,  94,  108,
     128, 155, 72,  74,  84,  99,  116, 136, 160, 193, 78,  81,  94,  116, 145, 177, 213, 255, 89,  93,  108, 136,
     177, 228, 255, 255, 106, 111, 128, 160, 213, 255, 255, 255, 129, 135, 155, 193, 255, 255, 255, 255},
    {8,  36, 36, 36, 39,  45,  53,  65,  36, 36, 36, 37,  41,  47,  56,  68,  36,  36,  38,  42,  47,  54,
     64, 78, 36, 37, 42,  50,  59,  69,  81, 98, 39, 41,  47,  59,  63,  89,  108, 130, 45,  47,  54,  69,
     89, 115, 144, 178, 53, 56, 64, 81, 108, 144, 190, 243, 65, 68, 78, 98, 130, 178, 243, 255},
    {8,  10, 10, 10, 11, 13, 15, 18, 10, 10, 10, 10, 11, 13, 16, 19, 10, 10, 11, 12, 13, 15,
     18, 22, 10, 10, 12, 14, 16, 19, 23, 27, 11, 11, 13, 16, 21, 25, 30, 36, 13, 13, 15, 19,
     25, 32, 40, 50, 15, 16, 18, 23, 30, 40, 53, 68, 18, 19, 22, 27, 36, 50, 68, 91},
    {8,  7,  7,  7,  8,  9,  11, 13, 7,  7,  7,  7,  8,  9,  11, 14, 7,  7,  8,  8,  9,  11,
     13, 16, 7,  7,  8,  10, 12, 14, 16, 20, 8,  8,  9,  12, 15, 18, 22, 26, 9,  9,  11, 14,
     18, 23, 29, 36, 11, 11, 13, 16, 22, 29, 38, 49, 13, 14, 16, 20, 26, 36, 49, 65},
    {4, 4, 4, 4, 4, 5, 6, 7, 4, 4, 4, 4, 5, 5, 6, 8, 4, 4, 4, 5, 5, 6, 7, 9, 4, 4, 5, 6, 6, 8, 9, 11,
     4, 5, 5, 6, 8, 10, 12, 14, 5, 5, 6, 8, 10, 13, 16, 20, 6, 6, 7, 9, 12, 16, 21, 27, 7, 8, 9, 11, 14, 20, 27, 36},
};

// The standard luminance Huffman tables (ITU-T T.81, Annex K.3).
const UINT8 kLuminanceDcBits[17] = {0, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const UINT8 kLuminanceDcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// Entry k counts the codes of k bits, entry 0 being unused. The counts add up to 162, the size of
// the value table below, and the two must stay in step.
const UINT8 kLuminanceAcBits[17] = {0, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
const UINT8 kLuminanceAcValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// The quality level of COMRAT: the digits after its '.', or the whole field.
int qualityLevel(const std::string& rate)
{
    // "00.4" gives 4, and so does a plain "4". A field without digits there gives 0, for which
    // installDefaultTables installs nothing.
    const size_t point = rate.find('.');
    return std::atoi(point == std::string::npos ? rate.c_str() : rate.c_str() + point + 1);
}

// The table comes from libjpeg's own memory and goes away with the decompressor, so callers never
// free it. The allocation can raise a libjpeg error, hence the need to run inside the guard.
JHUFF_TBL* standardTable(j_decompress_ptr decompressor, const UINT8 bits[17], const UINT8* values, size_t count)
{
    JHUFF_TBL* table = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(decompressor));
    std::memcpy(table->bits, bits, 17);
    std::memcpy(table->huffval, values, count);
    // Only a compressor looks at this flag, to leave the table out of what it writes.
    table->sent_table = TRUE;
    return table;
}

// Fills the table slots the stream left empty. Runs inside libjpeg's guard.
void installDefaultTables(j_decompress_ptr decompressor, int level)
{
    // Other levels have no row in the table. The slots then stay empty, and libjpeg raises its own
    // error for a component whose quantisation table is missing.
    if (level < 1 || level > 5)
        return;
    for (int slot = 0; slot < NUM_QUANT_TBLS; ++slot) {
        // A table that the stream defined itself takes precedence over the default.
        if (decompressor->quant_tbl_ptrs[slot])
            continue;
        JQUANT_TBL* table = jpeg_alloc_quant_table(reinterpret_cast<j_common_ptr>(decompressor));
        // libjpeg keeps quantval in natural order as well, so the values are copied index for
        // index with no zigzag step. Level 1 is row 0.
        for (int k = 0; k < DCTSIZE2; ++k)
            table->quantval[k] = kDefaultQuantisation[level - 1][k];
        table->sent_table = TRUE;
        decompressor->quant_tbl_ptrs[slot] = table;
    }
    for (int slot = 0; slot < NUM_HUFF_TBLS; ++slot) {
        // DC and AC slots are tested apart, since a stream may define one kind and not the other.
        if (!decompressor->dc_huff_tbl_ptrs[slot])
            decompressor->dc_huff_tbl_ptrs[slot] =
                standardTable(decompressor, kLuminanceDcBits, kLuminanceDcValues, sizeof kLuminanceDcValues);
        if (!decompressor->ac_huff_tbl_ptrs[slot])
            decompressor->ac_huff_tbl_ptrs[slot] =
                standardTable(decompressor, kLuminanceAcBits, kLuminanceAcValues, sizeof kLuminanceAcValues);
    }
}

// The stream's components are the bands as stored; their letters may name
// them in another order than red, green, blue.
void putComponentsInColourOrder(const NITFImageHeader& header, unsigned char* pixels)
{
    // Entry k is the place in the stored pixel of output colour k. With pixels stored as blue,
    // green, red the entries are 2, 1, 0, and the red byte is taken from stored[2].
    const int bands[3] = {header.redBand, header.greenBand, header.blueBand};
    if (!header.isThreeColour() || (bands[0] == 0 && bands[1] == 1 && bands[2] == 2))
        return;
    const int64_t count = int64_t(header.blockWidth) * header.blockHeight;
    for (int64_t i = 0; i < count; ++i) {
        unsigned char* pixel = pixels + 3 * i;
        // The pixel is rewritten in place, so its three bytes are copied first; otherwise the
        // first assignment would destroy a value that a later one still needs.
        const unsigned char stored[3] = {pixel[0], pixel[1], pixel[2]};
        for (int k = 0; k < 3; ++k)
            pixel[k] = stored[bands[k]];
    }
}

} // namespace

// Answers 0 for a decoded block, 1 for a block that the image has but the file stores no data for,
// and 2 for a failure. A frame band of -1 asks for the colour composite, three bytes a pixel; a
// band from 0 up asks for that band alone, one byte a pixel.
int NITFDataSet::readJpegBlock(int frame, int blockColumn, int blockRow, unsigned char* out)
{
    const NITFImageHeader* header = imageHeader(frame);
    const int band = frameBand(frame);
    if (!header || !header->valid || !header->isJpeg() || band < -1 || !out)
        return 2;
    // One stream is enough here: it either interleaves the bands or is the only band wanted.
    if (header->imageMode != NITFBandSequential || band >= 0) {
        const int answer = decodeJpegBlock(*header, blockColumn, blockRow, band, out);
        // The reordering runs after a failed decoding too. Rows filled with the pad value have
        // three equal bytes, so the exchange leaves them as they are.
        if (band == -1 && header->representation == NITFRgb)
            putComponentsInColourOrder(*header, out);
        return answer;
    }

    // Band-sequential colour: each band is a stream of its own.
    int bands[3] = {header->redBand, header->greenBand, header->blueBand};
    const bool ycbcr = header->representation == NITFYCbCr601;
    if (ycbcr) {
        bands[0] = header->yBand;
        bands[1] = header->cbBand;
        bands[2] = header->crBand;
    }
    // A colour with no band cannot be composed, so the request fails before anything is decoded.
    if (bands[0] < 0 || bands[1] < 0 || bands[2] < 0)
        return 2;
    const int64_t count = int64_t(header->blockWidth) * header->blockHeight;
    // Three planes one after the other: band k's sample of pixel i is at k * count + i.
    std::vector<unsigned char> planes(static_cast<size_t>(3 * count));
    int answer = 0;
    // The worst answer of the three counts: 0, 1 and 2 together give 2. The planes are composed
    // whatever the answer, because decodeJpegBlock fills what it could not decode.
    for (int k = 0; k < 3; ++k)
        answer = std::max(answer, decodeJpegBlock(*header, blockColumn, blockRow, bands[k], planes.data() + k * count));
    for (int64_t i = 0; i < count; ++i) {
        unsigned char* pixel = out + 3 * i;
        if (ycbcr) {
            int r = 0, g = 0, b = 0;
            ycbcrToRGB(planes[size_t(i)], planes[size_t(count + i)], planes[size_t(2 * count + i)], r, g, b);
            // A result outside the byte range is clamped, as a plain cast would turn 260 into 4.
            pixel[0] = static_cast<unsigned char>(std::clamp(r, 0, 255));
            pixel[1] = static_cast<unsigned char>(std::clamp(g, 0, 255));
            pixel[2] = static_cast<unsigned char>(std::clamp(b, 0, 255));
        } else {
            for (int k = 0; k < 3; ++k)
                pixel[k] = planes[size_t(k * count + i)];
        }
    }
    return answer;
}

// Decodes one stream into out, which must hold width * height bytes for a single band, or that
// many for each component when band is -1. Once the band has been accepted the whole buffer is
// written, with decoded rows first and the pad value after them.
int NITFDataSet::decodeJpegBlock(const NITFImageHeader& header, int blockColumn, int blockRow, int band,
                                 unsigned char* out)
{
    const int width = header.blockWidth, height = header.blockHeight;
    const bool sequential = header.imageMode == NITFBandSequential;
    // What the buffer wants: the stream's own interleaved components, or
    // one band taken out of them.
    const bool wholeStream = header.bandCount == 1 || (band == -1 && !sequential) || (band >= 0 && sequential);
    // With three interleaved bands, band -1 takes 3 components from the stream and writes 3, while
    // band 1 takes 3 and writes 1. With band-sequential data, band 1 has a stream of 1 component,
    // written as it is.
    const int components = wholeStream && band == -1 ? header.bandCount : (wholeStream ? 1 : header.bandCount);
    const int outComponents = wholeStream ? components : 1;
    const size_t outBytes = size_t(width) * height * outComponents;
    const unsigned char fill = header.padPixelBits > 0 ? static_cast<unsigned char>(header.padPixelValue) : 0;
    if (band < -1 || band >= header.bandCount || (sequential && band < 0))
        return 2;
    // Bands have offsets of their own only in band-sequential data; otherwise they share the
    // block's one stream.
    const int blockBand = sequential ? band : 0;
    const int64_t offset = header.blockOffset(blockColumn, blockRow, blockBand);
    // Without an offset the block is pad throughout. The answer tells a block of the grid that has
    // no data, 1, from a position with no block, 2.
    if (offset < 0) {
        std::memset(out, fill, outBytes);
        return header.hasBlock(blockColumn, blockRow) ? 1 : 2;
    }

    const NITFSegmentInfo& segment = header_->segments[static_cast<size_t>(header.segmentIndex)];
    // Only the start of the block is known here, so the window runs to the end of the segment's
    // data and the decoder finds the end of the image by the stream's markers.
    StreamWindow block(*stream_, offset, segment.dataOffset + segment.dataLength);
    JfifErrorManager errors;
    setJfifReadErrors(errors);
    auto created = std::make_unique<jpeg_decompress_struct>();
    // The error handler must be in place before the decompressor is created, because creation
    // itself can report an error.
    created->err = &errors.pub;
    // Kept outside the guarded call, so that after an error the rows already decoded are known and
    // only the others are filled.
    int rowsDone = 0;
    bool decoded = false;
    if (jfifGuarded(errors, [&] { jpeg_create_decompress(created.get()); })) {
        // Ownership moves to JfifDecompressor only once creation has succeeded; until then the
        // plain pointer just frees the memory.
        const JfifDecompressor decompressor(created.release());
        jpeg_decompress_struct* info = decompressor.get();
        // One line of the stream's interleaved samples, needed only when a single band is picked
        // out of it.
        std::vector<unsigned char> scratch(wholeStream ? 0 : size_t(width) * header.bandCount);
        const int level = qualityLevel(header.compressionRate);
        bool fits = false;
        decoded = jfifGuarded(errors, [&] {
            setJfifStreamSource(info, &block);
            limitJfifDecompressor(info);
            jpeg_read_header(info, TRUE);
            // The order matters: the header must have been read, so that the stream's own tables
            // occupy their slots, and decompression must not have started, since it needs the
            // tables.
            installDefaultTables(info, level);
            // Without this libjpeg could convert YCbCr to RGB, and the sample picked below would
            // be a colour instead of the stored band.
            if (!wholeStream)
                info->out_color_space = info->jpeg_color_space;   // the bands as stored
            jpeg_start_decompress(info);
            // libjpeg writes rows of its own output size, so a stream of another width or
            // component count must not reach the loop: its rows would not match the buffer's.
            fits = int(info->output_width) == width && int(info->output_height) == height
                   && info->output_components == components;
            while (fits && rowsDone < height) {
                JSAMPROW row = wholeStream ? out + size_t(rowsDone) * width * components : scratch.data();
                // No line delivered ends the loop; the rows still missing are filled below.
                if (jpeg_read_scanlines(info, &row, 1) != 1)
                    break;
                if (!wholeStream) {
                    unsigned char* target = out + size_t(rowsDone) * width;
                    // With 3 bands and band 1, pixel 2 comes from scratch[7].
                    for (int i = 0; i < width; ++i)
                        target[i] = scratch[size_t(i) * header.bandCount + size_t(band)];
                }
                ++rowsDone;
            }
        });
        // Passing the guard is not enough: a stream of the wrong size or one that stopped early
        // raises no error but has not filled the block.
        decoded = decoded && fits && rowsDone == height;
    }
    if (decoded)
        return 0;
    const size_t rowBytes = size_t(width) * outComponents;
    // Decoded rows are kept. For a 256 by 256 block of one component that failed after 100 rows,
    // 25600 bytes stay and 39936 are filled.
    std::memset(out + size_t(rowsDone) * rowBytes, fill, outBytes - size_t(rowsDone) * rowBytes);
    return 2;
}
