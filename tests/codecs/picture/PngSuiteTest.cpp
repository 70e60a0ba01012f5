// The public PNG conformance suite: every good file decodes to the pixels of
// libpng's simplified reader, every corrupt one (x*) is refused cleanly.

#include "tests/codecs/picture/PngTestSupport.h"

#include <csetjmp>

#include <algorithm>
#include <cstring>

#include "imbra/image/DataModel.h"
#include "tests/support/TestSuites.h"

using namespace PngTesting;
using Imbra::DataModel;

namespace {

const std::string kSuite = testSuitePath("pngsuite/png");

std::vector<std::string> suiteFiles() { return fileNamesIn(kSuite, {".png"}); }

// Reads PNG's most-significant-byte-first integers on a host of either byte order: 00 00 00 0D
// gives 13.
uint32_t bigEndian(const unsigned char* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The file without its colour-space chunks, so that the simplified reader
// leaves the samples as stored instead of correcting their gamma.
std::vector<unsigned char> withoutColourSpace(const std::vector<unsigned char>& bytes)
{
    // The 8-byte PNG signature is copied unchanged; the minimum keeps the range valid for a
    // shorter input.
    std::vector<unsigned char> out(bytes.begin(), bytes.begin() + std::min<size_t>(8, bytes.size()));
    size_t at = 8;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so 12 bytes besides
    // its data. This condition also keeps the subtraction in the length check below from wrapping
    // around.
    while (at + 12 <= bytes.size()) {
        const size_t length = bigEndian(&bytes[at]);
        // A chunk that claims more data than remains ends the copy, and the output stops at the
        // last whole chunk.
        if (length > bytes.size() - at - 12)
            break;
        const std::string type(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
        // Kept chunks are copied whole with their CRC, which covers only that chunk's type and
        // data, so dropping a neighbour leaves them valid.
        if (type != "gAMA" && type != "sRGB" && type != "iCCP" && type != "cHRM")
            out.insert(out.end(), bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + 12 + length));
        at += 12 + length;
    }
    return out;
}

// Write callback for libpng, which hands over the file in consecutive pieces; the io pointer is
// the vector given to png_set_write_fn.
void appendToVector(png_structp png, png_bytep data, png_size_t length)
{
    std::vector<unsigned char>* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// The same image stored without interlacing, rewritten by libpng: its
// simplified reader mis-scales interlaced 16-bit samples taken as stored.
std::vector<unsigned char> nonInterlacedTwin(const std::string& path)
{
    // Stays empty when the file cannot be opened or read, which later makes the reference decode
    // fail and the test report it.
    std::vector<unsigned char> out;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return out;
    png_structp in = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop inInfo = png_create_info_struct(in);
    png_structp write = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop outInfo = png_create_info_struct(write);
    // Each libpng struct has its own jump buffer: an error while reading returns here, one while
    // writing returns to the inner setjmp.
    if (!setjmp(png_jmpbuf(in))) {
        png_init_io(in, file);
        png_read_png(in, inInfo, PNG_TRANSFORM_IDENTITY, nullptr);
        if (!setjmp(png_jmpbuf(write))) {
            png_uint_32 width = 0, height = 0;
            int depth = 0, colorType = 0;
            png_get_IHDR(in, inInfo, &width, &height, &depth, &colorType, nullptr, nullptr, nullptr);
            png_set_IHDR(write, outInfo, width, height, depth, colorType, PNG_INTERLACE_NONE,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_bytep alpha = nullptr;
            int count = 0;
            png_color_16p key = nullptr;
            // Transparency must be carried over because it changes the decoded alpha. No palette
            // is copied, since 16-bit PNG images, the only ones sent here, are never palette
            // images.
            if (png_get_tRNS(in, inInfo, &alpha, &count, &key))
                png_set_tRNS(write, outInfo, alpha, count, key);
            // The rows are borrowed from the read struct, so that struct has to outlive the
            // png_write_png call.
            png_set_rows(write, outInfo, png_get_rows(in, inInfo));
            png_set_write_fn(write, &out, appendToVector, nullptr);
            png_write_png(write, outInfo, PNG_TRANSFORM_IDENTITY, nullptr);
        } else {
            // Drops a partly written file so that the caller never decodes a truncated twin.
            out.clear();
        }
    }
    png_destroy_write_struct(&write, &outInfo);
    png_destroy_read_struct(&in, &inInfo, nullptr);
    std::fclose(file);
    return out;
}

// libpng's simplified decode in the given format; empty when it fails.
std::vector<unsigned char> referencePixels(const std::vector<unsigned char>& bytes, png_uint_32 format, int& width,
                                           int& height)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return {};
    // 16-bit samples are taken as stored, like the codec's, not as linear light.
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    // Replaces the format that the begin call filled in from the file. It has to be set before
    // PNG_IMAGE_SIZE, which depends on it: a 32x32 image takes 2048 bytes as GA and 4096 as RGBA.
    image.format = format;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return pixels;
}

// The frame's rows in the reference format: grey and alpha for grey and
// bitonal frames (alpha left 0), RGBA for RGB and palette frames.
std::vector<unsigned char> decodedPixels(Imbra::ReadImageFileFrameInterface& frame, png_uint_32& format)
{
    const std::vector<std::vector<unsigned char>> rows = readRows(frame);
    int height = 0, width = 0;
    frame.dimensions(height, width);
    std::vector<unsigned char> pixels;
    const int model = frame.dataModelType();
    format = model == DataModel::KindGray || model == DataModel::KindBitonal ? PNG_FORMAT_GA : PNG_FORMAT_RGBA;
    // 256 entries of three bytes, so that each possible index byte stays within the table.
    std::vector<unsigned char> palette(768, 0);
    unsigned char alpha[256];
    // Palette entries count as opaque unless the frame offers a transparency property that says
    // otherwise.
    std::memset(alpha, 255, sizeof alpha);
    if (model == DataModel::KindPalette) {
        frame.getPalette(256, palette.data());
        std::unique_ptr<Imbra::FormatCodecPropertyInterface> property(
            frame.getProperty(Imbra::FormatCodecPropertyInterface::TransparencyProperty));
        const Imbra::FormatCodecTransparency* transparency = dynamic_cast<Imbra::FormatCodecTransparency*>(property.get());
        if (transparency)
            transparency->getPaletteAlpha(alpha);
    }
    for (const std::vector<unsigned char>& row : rows)
        for (int c = 0; c < width; ++c)
            switch (model) {
            case DataModel::KindBitonal:
                // Bits run from the highest down, and a set bit is black: column 10 tests 0x20 in
                // byte 1.
                pixels.push_back(row[c / 8] & (0x80 >> (c % 8)) ? 0 : 255);
                pixels.push_back(0);
                break;
            case DataModel::KindGray:
                pixels.push_back(row[c]);
                pixels.push_back(0);
                break;
            case DataModel::KindPalette:
                // Index 5 takes its colour from palette bytes 15 to 17 and its alpha from entry 5.
                pixels.insert(pixels.end(), &palette[3 * row[c]], &palette[3 * row[c]] + 3);
                pixels.push_back(alpha[row[c]]);
                break;
            default:
                // Other frames already deliver four bytes a pixel in RGBA order, so column 2 is
                // bytes 8 to 11.
                pixels.insert(pixels.end(), &row[4 * c], &row[4 * c] + 4);
                break;
            }
    return pixels;
}

} // namespace

// A corrupt file may be refused at detection or while decoding. A good one must pass both, and its
// pixels are then compared byte by byte with the reference.
TEST_F(PngTest, ConformanceSuiteDecodesLikeLibpngOrIsRefused)
{
    LUMORA_SKIP_WITHOUT_SUITE(kSuite);
    const std::vector<std::string> names = suiteFiles();
    // Keeps a nearly empty suite folder from passing unnoticed.
    ASSERT_GE(names.size(), 150u) << "the suite is missing from " << kSuite;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string file = kSuite + "/" + name;
        const bool corrupt = name[0] == 'x';
        const int detected = codec_.isDecodableFile(fileSpec(file), nullptr);
        if (corrupt && detected != 0)
            continue;   // refused by detection
        ASSERT_EQ(detected, 0);
        std::vector<unsigned char> decoded;
        // Set by decodedPixels from the frame's data model and then handed to referencePixels, so
        // both sides use the same byte layout.
        png_uint_32 format = 0;
        int height = 0, width = 0;
        bool sixteenBit = false;
        // Opening, frame creation and row reading all run inside the callable, so a corrupt file
        // may be refused at any of these steps.
        const int error = codecErrorCode([&] {
            std::unique_ptr<Imbra::ReadImageFileInterface> read(codec_.newReadImageFile(fileSpec(file)));
            std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(read->newFrame(0));
            frame->dimensions(height, width);
            decoded = decodedPixels(*frame, format);
        });
        if (corrupt) {
            EXPECT_EQ(error, Imbra::FormatCodecException::CorruptFile);
            continue;
        }
        ASSERT_EQ(error, -1);
        std::vector<unsigned char> bytes = readBytes(file);
        // The header chunk comes first, which puts the bit depth at 8 + 4 + 4 + 4 + 4 = 24 and the
        // interlace method at 28.
        sixteenBit = bytes.size() > 28 && bytes[24] == 16;
        if (sixteenBit && bytes[28] != 0)
            bytes = nonInterlacedTwin(file);
        int referenceWidth = 0, referenceHeight = 0;
        const std::vector<unsigned char> reference =
            referencePixels(withoutColourSpace(bytes), format, referenceWidth, referenceHeight);
        ASSERT_FALSE(reference.empty());
        EXPECT_EQ(referenceWidth, width);
        EXPECT_EQ(referenceHeight, height);
        // Fatal on purpose of the loop below, which indexes both buffers with the same i.
        ASSERT_EQ(decoded.size(), reference.size());
        // libpng's simplified reader rounds 16-bit samples to 8 bits; the
        // codec keeps the high byte.
        const int tolerance = sixteenBit ? 1 : 0;
        const bool grey = format == PNG_FORMAT_GA;
        int mismatches = 0;
        for (size_t i = 0; i < decoded.size(); ++i) {
            // Odd bytes are alpha in the GA layout; decodedPixels fills them with 0, so they say
            // nothing about the codec.
            if (grey && i % 2 == 1)
                continue;
            // The count rises only for a difference beyond the tolerance. The first three are
            // printed, and the rest only add to the total checked below.
            if (std::abs(int(decoded[i]) - int(reference[i])) > tolerance && ++mismatches <= 3)
                ADD_FAILURE() << "byte " << i << ": " << int(decoded[i]) << " against " << int(reference[i]);
        }
        EXPECT_EQ(mismatches, 0);
    }
}
