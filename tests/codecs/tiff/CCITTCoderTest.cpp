// The library's CCITT coder against libtiff's own Group 3 and Group 4 coding,
// in both directions, and on the edge cases of damaged data.

#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "codecs/tiff/CCITTCoder.h"
#include "codecs/tiff/TiffRowIterator.h"
#include "tests/codecs/tiff/TiffTestSupport.h"

using namespace Imbra;
using namespace TiffTesting;

namespace {

using Rows = std::vector<uint8_t>;

// A bilevel image of runs of random lengths, long and short.
Rows runImage(int width, int height, unsigned seed)
{
    // Rows are padded to whole bytes, so a width of 45 takes 6 bytes and leaves 3 pad bits. These
    // stay 0, which the exact comparisons in the tests rely on.
    const int bytes = (width + 7) / 8;
    Rows image(static_cast<size_t>(bytes * height), 0);
    // A fixed seed gives the same picture on each run, so a failure can be repeated from the width
    // and seed in the test.
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        int x = 0;
        // A coded row starts with a white run, so a row that begins black makes the coder emit a
        // white run of length 0 first.
        bool black = random() % 2 == 0;
        while (x < width) {
            // About 60 percent of the runs are 1 to 8 pixels, 30 percent 1 to 200 and 10 percent 1
            // to 3000. Runs of 64 and more need make-up codes, which short runs alone would leave
            // untested.
            const int kind = static_cast<int>(random() % 10);
            int run = kind < 6 ? 1 + static_cast<int>(random() % 8) : kind < 9 ? 1 + static_cast<int>(random() % 200)
                                                                            : 1 + static_cast<int>(random() % 3000);
            // Clipping keeps the bit writes inside the row and makes x land exactly on width. As a
            // run is at least 1 pixel, the loop ends.
            run = std::min(run, width - x);
            if (black)
                for (int i = x; i < x + run; ++i)
                    image[static_cast<size_t>(y * bytes + i / 8)] |= static_cast<uint8_t>(0x80 >> (i % 8));
            x += run;
            black = !black;
        }
    }
    return image;
}

// One coding described for both sides: compression and group3Options are the tags given to
// libtiff, while mode and decoderOptions go to the library's decoder. The iterator test also
// expects decoderOptions to be derived from those tags.
struct Scheme {
    const char* name;
    uint16_t compression;
    uint32_t group3Options;
    CCITTMode mode;
    int decoderOptions;
};

// The encoder test picks entries 0, 1 and 2 by index, so new schemes belong at the end.
const Scheme kSchemes[] = {
    {"group3 1-d", COMPRESSION_CCITTFAX3, 0, CCITTGroup3OneD, 0},
    {"group3 2-d", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING, CCITTGroup3TwoD, 0},
    {"group4", COMPRESSION_CCITTFAX4, 0, CCITTGroup4, 0},
    {"modified huffman", COMPRESSION_CCITTRLE, 0, CCITTModifiedHuffman, 0x1110},
    {"modified huffman word-aligned", COMPRESSION_CCITTRLEW, 0, CCITTModifiedHuffman, CCITTAlignWord},
};

// The two helpers work in opposite directions, each through a file in the test's own folder:
// libtiffStrip yields coded bytes for the library's decoder, and libtiffDecode turns the library's
// coded bytes back into pixels.
class CCITTCoderTest : public TiffSessionTest {
protected:
    // libtiff's coding of the image as one raw strip.
    std::vector<uint8_t> libtiffStrip(const Scheme& scheme, int width, int height, const Rows& image, uint16_t fillOrder)
    {
        Layout l;
        l.width = static_cast<uint32_t>(width);
        l.height = static_cast<uint32_t>(height);
        l.bits = 1;
        // With min-is-white a 1 bit is black, as in runImage, so pixels need no inversion on
        // either side.
        l.photometric = PHOTOMETRIC_MINISWHITE;
        l.compression = scheme.compression;
        l.group3Options = scheme.group3Options;
        // One strip holds the whole image, so reading strip 0 returns all the coded data.
        l.rowsPerStrip = static_cast<uint32_t>(height);
        l.fillOrder = fillOrder;
        EXPECT_TRUE(writeTiff(path("ccitt.tif"), l, image));
        TIFF* tif = TIFFOpen(path("ccitt.tif").c_str(), "r");
        EXPECT_NE(tif, nullptr);
        // The raw read skips libtiff's decoder and leaves the bits in the file's fill order, which
        // is why the tests pass that order to the decoder.
        std::vector<uint8_t> raw(static_cast<size_t>(TIFFGetStrileByteCount(tif, 0)));
        TIFFReadRawStrip(tif, 0, raw.data(), static_cast<tmsize_t>(raw.size()));
        TIFFClose(tif);
        return raw;
    }

    // libtiff's decoding of a raw strip written with the scheme's tags.
    Rows libtiffDecode(const Scheme& scheme, int width, int height, const std::vector<uint8_t>& raw)
    {
        TIFF* tif = TIFFOpen(path("mine.tif").c_str(), "w");
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, scheme.compression);
        // This tag belongs to libtiff's Group 3 codec, so it is known only after the compression
        // has been set and is skipped for schemes that don't use it.
        if (scheme.group3Options)
            TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, scheme.group3Options);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
        TIFFWriteRawStrip(tif, 0, const_cast<uint8_t*>(raw.data()), static_cast<tmsize_t>(raw.size()));
        TIFFClose(tif);
        // Closing writes the directory; the file is then opened again so that libtiff decodes from
        // the stored tags and bytes.
        tif = TIFFOpen(path("mine.tif").c_str(), "r");
        const int bytes = (width + 7) / 8;
        // The 0xEE fill makes a row that libtiff fails to decode show up as a difference instead
        // of passing for white.
        Rows out(static_cast<size_t>(bytes * height), 0xEE);
        for (int y = 0; y < height; ++y)
            TIFFReadScanline(tif, out.data() + y * bytes, static_cast<uint32_t>(y), 0);
        TIFFClose(tif);
        return out;
    }
};

TEST_F(CCITTCoderTest, decodesWhatLibtiffCodes)
{
    for (const Scheme& scheme : kSchemes) {
        for (uint16_t fillOrder : {FILLORDER_MSB2LSB, FILLORDER_LSB2MSB}) {
            // 45 ends inside a byte, 1728 fills exactly 216 bytes, and 5000 leaves room for runs
            // beyond 2560, the largest make-up code.
            for (int width : {45, 1728, 5000}) {
                const int height = 23;
                const Rows image = runImage(width, height, static_cast<unsigned>(width + fillOrder));
                const std::vector<uint8_t> raw = libtiffStrip(scheme, width, height, image, fillOrder);
                std::unique_ptr<CCITTDecoder> decoder(newCCITTDecoder());
                decoder->setup(scheme.mode, fillOrder == FILLORDER_MSB2LSB, scheme.decoderOptions, width);
                DecodeBlockStream stream(raw.data(), static_cast<int>(raw.size()));
                // The decoder takes its input from the stream across calls, so rows are decoded in
                // order. In the two-dimensional codings a row is also described by its changes
                // from the row above.
                decoder->start(&stream);
                const int bytes = (width + 7) / 8;
                Rows decoded(static_cast<size_t>(bytes * height));
                try {
                    for (int y = 0; y < height; ++y)
                        decoder->decodeRow(reinterpret_cast<char*>(decoded.data() + y * bytes), bytes);
                } catch (IMBRAException* e) {
                    // The library throws exceptions by pointer, so the guard takes the pointer
                    // before the message is read. The continue below skips the comparison, as the
                    // image is incomplete.
                    ExceptionGuard guard(e);
                    ADD_FAILURE() << reinterpret_cast<const char*>(e->message().data()) << " " << scheme.name
                                  << " width " << width << " fill order " << fillOrder;
                    continue;
                }
                EXPECT_EQ(decoded, image) << scheme.name << " width " << width << " fill order " << fillOrder;
            }
        }
    }
}

TEST_F(CCITTCoderTest, libtiffDecodesWhatTheEncoderCodes)
{
    struct Case {
        const Scheme* scheme;
        int options;
    } cases[] = {
        {&kSchemes[0], 0},
        {&kSchemes[0], CCITTAlignEol},
        {&kSchemes[1], 0},
        {&kSchemes[2], 0},
    };
    for (const Case& c : cases) {
        for (int width : {45, 1728, 5000}) {
            const int height = 17;
            const Rows image = runImage(width, height, static_cast<unsigned>(width * 3));
            std::unique_ptr<CCITTEncoder> encoder(newCCITTEncoder());
            encoder->setup(c.scheme->mode, true, c.options, width);
            // Generous room, one byte a pixel plus 1,024, because encodeBlock reports failure when
            // the buffer fills. At width 45 that is 1,789 bytes for a 102-byte image.
            std::vector<uint8_t> out(static_cast<size_t>(width * height + 1024));
            int written = 0;
            ASSERT_TRUE(encoder->encodeBlock(image.data(), static_cast<int>(image.size()), out.data(),
                                             static_cast<int>(out.size()), written));
            out.resize(static_cast<size_t>(written));
            // libtiff may set the pad bits after the last pixel of a row.
            const auto padded = [&](Rows rows) {
                const int bytes = (width + 7) / 8;
                // At width 45 the last byte holds 5 pixels, so the mask is 0xFF << 3 cut to 0xF8.
                // A width divisible by 8 must be left out: its shift would be 8 and the mask 0,
                // wiping 8 real pixels.
                if (width % 8)
                    for (int y = 0; y < height; ++y)
                        rows[static_cast<size_t>(y * bytes + bytes - 1)] &= static_cast<uint8_t>(0xFF << (8 - width % 8));
                return rows;
            };
            EXPECT_EQ(padded(libtiffDecode(*c.scheme, width, height, out)), image)
                << c.scheme->name << " options " << c.options << " width " << width;

            // And the library's own decoder reads it back too.
            std::unique_ptr<CCITTDecoder> decoder(newCCITTDecoder());
            // The decoder options come from the scheme, not from the case, so rows coded with
            // CCITTAlignEol must decode without any matching decoder option.
            decoder->setup(c.scheme->mode, true, c.scheme->decoderOptions, width);
            Rows decoded(image.size());
            EXPECT_TRUE(decoder->decodeBlock(out.data(), written, reinterpret_cast<char*>(decoded.data()),
                                             static_cast<int>(decoded.size())));
            EXPECT_EQ(decoded, image) << c.scheme->name << " own decoder, width " << width;
        }
    }
}

TEST_F(CCITTCoderTest, rowEncodingWithLeastSignificantBitFirstReversesTheCompletedBytes)
{
    const int width = 1728;
    const Rows image = runImage(width, 1, 5);
    std::unique_ptr<CCITTEncoder> msb(newCCITTEncoder()), lsb(newCCITTEncoder());
    msb->setup(CCITTGroup3OneD, true, 0, width);
    lsb->setup(CCITTGroup3OneD, false, 0, width);
    std::vector<uint8_t> a(4096), b(4096);
    msb->begin(a.data(), 4096);
    lsb->begin(b.data(), 4096);
    int wa = 0, wb = 0;
    ASSERT_TRUE(msb->encodeRow(image.data(), 216, wa));
    ASSERT_TRUE(lsb->encodeRow(image.data(), 216, wb));
    // Bit order changes neither the codes nor their length, so both encoders must report the same
    // count. The loop below then mirrors each byte, for example 0x13 to 0xC8.
    ASSERT_EQ(wa, wb);
    ASSERT_GT(wa, 0);
    for (int i = 0; i < wa; ++i) {
        uint8_t reversed = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (a[static_cast<size_t>(i)] & (1 << bit))
                reversed |= static_cast<uint8_t>(0x80 >> bit);
        ASSERT_EQ(b[static_cast<size_t>(i)], reversed) << i;
    }
}

TEST(CCITTCoder, group4WhiteRowFromVerticalModeZeroAlone)
{
    std::unique_ptr<CCITTDecoder> decoder(newCCITTDecoder());
    decoder->setup(CCITTGroup4, true, 0, 1728);
    // A single 1 bit is vertical mode zero: the next colour change lies right under that of the
    // row above. The row above the first counts as all white, so its change is at the width and
    // one bit completes the row.
    const uint8_t code[] = {0x80};
    // The 0x55 fill proves that the decoder writes the white pixels itself.
    std::vector<char> row(216, 0x55);
    EXPECT_TRUE(decoder->decodeBlock(code, 1, row.data(), 216));
    EXPECT_EQ(row, std::vector<char>(216, 0));
}

// Group 3 one-dimensional rows whose runs miss or pass the width.
TEST(CCITTCoder, rowsOfTheWrongLengthAreCompletedWithWhite)
{
    // Takes run lengths in turn white, black, white and so on. {100, 1600} gives a row of 1700
    // pixels in 213 bytes.
    const auto encodeRuns = [](const std::vector<int>& runs) {
        // Runs coded at a width that holds them all, then decoded at 1728.
        int total = 0;
        for (int r : runs)
            total += r;
        Rows row(static_cast<size_t>((total + 7) / 8), 0);
        int x = 0;
        bool black = false;
        for (int r : runs) {
            if (black)
                for (int i = x; i < x + r; ++i)
                    row[static_cast<size_t>(i / 8)] |= static_cast<uint8_t>(0x80 >> (i % 8));
            x += r;
            black = !black;
        }
        std::unique_ptr<CCITTEncoder> encoder(newCCITTEncoder());
        encoder->setup(CCITTGroup3OneD, true, 0, total);
        std::vector<uint8_t> out(4096);
        int written = 0;
        encoder->encodeBlock(row.data(), static_cast<int>(row.size()), out.data(), 4096, written);
        out.resize(static_cast<size_t>(written));
        return out;
    };
    const auto decode = [](const std::vector<uint8_t>& code, std::vector<uint8_t>& row) {
        std::unique_ptr<CCITTDecoder> decoder(newCCITTDecoder());
        decoder->setup(CCITTGroup3OneD, true, 0, 1728);
        row.assign(216, 0x55);
        return decoder->decodeBlock(code.data(), static_cast<int>(code.size()), reinterpret_cast<char*>(row.data()), 216);
    };
    std::vector<uint8_t> row;
    // 100 white, 1600 black: the last 28 pixels become white.
    decode(encodeRuns({100, 1600}), row);
    EXPECT_EQ(row[0], 0x00);
    // Byte 13 covers pixels 104 to 111, the first byte after the colour change that is wholly
    // black. Black ends before pixel 1700, so byte 212, pixels 1696 to 1703, has its upper four
    // bits set.
    EXPECT_EQ(row[100 / 8 + 1], 0xFF);
    EXPECT_EQ(row[1688 / 8], 0xFF);
    EXPECT_EQ(row[1696 / 8], 0xF0);
    EXPECT_EQ(row[1704 / 8], 0x00);
    EXPECT_EQ(row[215], 0x00);
    // 1000 white, 800 black: the black run passes the width and is removed.
    decode(encodeRuns({1000, 800}), row);
    EXPECT_EQ(row, std::vector<uint8_t>(216, 0));
    // 1000 white, 600 black, 200 white: the last white run is removed, the
    // black run stays.
    decode(encodeRuns({1000, 600, 200}), row);
    // Black covers pixels 1000 to 1599, so byte 199 is its last and byte 200 is white. The white
    // run would end at 1800, past the width, yet it doesn't take the black run with it.
    EXPECT_EQ(row[1008 / 8], 0xFF);
    EXPECT_EQ(row[1592 / 8], 0xFF);
    EXPECT_EQ(row[1600 / 8], 0x00);
}

TEST(CCITTCoder, dataEndingInARowGivesAWhiteCompletedRowAndFalse)
{
    const int width = 64;
    Rows image(8 * 4, 0);
    image[0] = 0xF0;        // row 0: 4 black pixels
    image[8 + 3] = 0xFF;    // row 1: black at 24 .. 31
    std::unique_ptr<CCITTEncoder> encoder(newCCITTEncoder());
    encoder->setup(CCITTGroup4, true, 0, width);
    std::vector<uint8_t> out(256);
    int written = 0;
    ASSERT_TRUE(encoder->encodeBlock(image.data(), static_cast<int>(image.size()), out.data(), 256, written));
    std::unique_ptr<CCITTDecoder> decoder(newCCITTDecoder());
    decoder->setup(CCITTGroup4, true, 0, width);
    // Only the first byte: row 0 may be decodable, the others are not.
    DecodeBlockStream stream(out.data(), 1);
    decoder->start(&stream);
    std::vector<char> rows(32, 0x55);
    // Row 0 codes as horizontal mode 001, white 0 as 00110101 and black 4 as 011. That is 14 bits,
    // so the one byte supplied ends inside the row.
    EXPECT_FALSE(decoder->decodeRow(rows.data(), 32));
    // The call offers 32 bytes although a row needs 8, and the bytes past the row must be cleared
    // too. The first 8 are left unchecked, as they depend on how far row 0 got.
    for (int i = 8; i < 32; ++i)
        EXPECT_EQ(rows[static_cast<size_t>(i)], 0) << i;
}

TEST(CCITTCoder, badCodeWordsThrowWithTheTableName)
{
    std::unique_ptr<CCITTDecoder> decoder(newCCITTDecoder());
    decoder->setup(CCITTModifiedHuffman, true, 0, 1728);
    // No white code word consists of zeros alone, and a row starts with a white run, so the very
    // first lookup fails in the white table.
    const uint8_t zeros[8] = {};
    std::vector<char> row(216);
    try {
        decoder->decodeBlock(zeros, 8, row.data(), 216);
        FAIL() << "no bad code word reported";
    } catch (IMBRAException* e) {
        ExceptionGuard guard(e);
        const std::string message(reinterpret_cast<const char*>(e->message().data()));
        EXPECT_NE(message.find("Bad code word in WhiteTable at scanline (x "), std::string::npos) << message;
    }
}

TEST(CCITTCoder, modifiedHuffmanRowsSkipToByteBoundaries)
{
    // Row 1: 8 white (10011); row 2: 0 white (00110101), 8 black (000101).
    const uint8_t code[] = {0x98, 0x35, 0x14};
    std::unique_ptr<CCITTDecoder> decoder(newCCITTDecoder());
    // At width 8 each row is one byte. Row 1 uses five bits of 0x98 and the other three are
    // skipped; row 2 starts afresh at 0x35, and the last two bits of 0x14 are padding.
    decoder->setup(CCITTModifiedHuffman, true, 0x1110, 8);
    char rows[2] = {0x55, 0x55};
    EXPECT_TRUE(decoder->decodeBlock(code, 3, rows, 2));
    EXPECT_EQ(static_cast<uint8_t>(rows[0]), 0x00);
    EXPECT_EQ(static_cast<uint8_t>(rows[1]), 0xFF);
}

TEST(CCITTCoder, longRunsUseTheLargestMakeUpCodesFirst)
{
    // 3000 white: make-up 2560 (000000011111), make-up 384 (00110111),
    // terminating 56 (01011001), then zero padding.
    std::unique_ptr<CCITTEncoder> encoder(newCCITTEncoder());
    encoder->setup(CCITTModifiedHuffman, true, 0, 3000);
    const Rows white(375, 0);
    std::vector<uint8_t> out(64);
    int written = 0;
    // The codes take 12 + 8 + 8 = 28 bits, padded to 4 bytes: 00000001 11110011 01110101 10010000,
    // which are the values checked below.
    ASSERT_TRUE(encoder->encodeBlock(white.data(), 375, out.data(), 64, written));
    ASSERT_EQ(written, 4);
    EXPECT_EQ(out[0], 0x01);
    EXPECT_EQ(out[1], 0xF3);
    EXPECT_EQ(out[2], 0x75);
    EXPECT_EQ(out[3], 0x90);
}

TEST(CCITTCoder, aFullBufferRestartsAtItsStartAndReportsFalse)
{
    // 0xCC gives runs of two pixels across the row. At 4 bits for white and 2 for black, the 432
    // pairs need 324 bytes, far beyond the 4 provided.
    const Rows image(216, 0xCC);
    std::unique_ptr<CCITTEncoder> encoder(newCCITTEncoder());
    encoder->setup(CCITTGroup3OneD, true, 0, 1728);
    std::vector<uint8_t> out(4);
    encoder->begin(out.data(), 4);
    int written = 0;
    EXPECT_FALSE(encoder->encodeRow(image.data(), 216, written));
    EXPECT_LE(written, 4);
    int tail = 0;
    // After the overflow the same encoder is finished and begun again on a larger buffer, where
    // the row must succeed: the failure may not stick to the encoder.
    encoder->finish(tail);
    std::vector<uint8_t> big(4096);
    encoder->begin(big.data(), 4096);
    EXPECT_TRUE(encoder->encodeRow(image.data(), 216, written));
}

// Damaged data of every kind: the decoder reports bad code words or short
// data and never writes past its arrays (the sanitizers watch).
TEST(CCITTCoder, randomDataNeverRunsPastTheRows)
{
    std::mt19937 random(1234);
    for (int trial = 0; trial < 400; ++trial) {
        // Mode, bit order and options follow from the trial number and repeat every 12 trials, so
        // each combination used meets at least 33 different inputs.
        const CCITTMode mode = static_cast<CCITTMode>(trial % 4);
        const int width = 1 + static_cast<int>(random() % 300);
        std::vector<uint8_t> data(1 + random() % 200);
        for (auto& b : data)
            b = static_cast<uint8_t>(random());
        std::unique_ptr<CCITTDecoder> decoder(newCCITTDecoder());
        decoder->setup(mode, trial % 2 == 0, trial % 3 == 0 ? 0x1110 : 0, width);
        const int bytes = (width + 7) / 8;
        // Room for exactly five rows, without slack, so that a write past the last row leaves the
        // vector and the sanitizers can see it.
        std::vector<char> rows(static_cast<size_t>(bytes * 5));
        try {
            // The result is ignored because running out of data is a valid outcome here; an
            // exception must carry the bad code word message, checked as a prefix by rfind at
            // position 0.
            decoder->decodeBlock(data.data(), static_cast<int>(data.size()), rows.data(), static_cast<int>(rows.size()));
        } catch (IMBRAException* e) {
            ExceptionGuard guard(e);
            const std::string message(reinterpret_cast<const char*>(e->message().data()));
            EXPECT_EQ(message.rfind("Bad code word in ", 0), 0u) << message;
        }
    }
}

// The TIFF iterator sets the decoder up from the directory's tags.
TEST_F(CCITTCoderTest, tiffStripsThroughTheLibrarysDecoder)
{
    for (const Scheme& scheme : kSchemes) {
        const int width = 300, height = 40;
        const Rows image = runImage(width, height, 99);
        Layout l;
        l.width = width;
        l.height = height;
        l.bits = 1;
        l.photometric = PHOTOMETRIC_MINISWHITE;
        l.compression = scheme.compression;
        l.group3Options = scheme.group3Options;
        // 40 rows in strips of 16 make strips of 16, 16 and 8 rows, so the iterator has to start
        // decoding anew at two strip boundaries.
        l.rowsPerStrip = 16;
        ASSERT_TRUE(writeTiff(path("it.tif"), l, image));
        TIFF* tif = TIFFOpen(path("it.tif").c_str(), "r");
        ASSERT_NE(tif, nullptr);
        {
            // The iterator works on the open TIFF handle, so this block ends its life before
            // TIFFClose.
            TiffDirectory fields;
            fields.read(tif, 0);
            TiffRowIterator1BitCCITT iterator(tif, fields, scheme.compression);
            EXPECT_EQ(iterator.mode(), scheme.mode) << scheme.name;
            EXPECT_EQ(iterator.options(), scheme.decoderOptions) << scheme.name;
            DataBuffer row(iterator.rowBytes());
            iterator.firstRow();
            // getRow delivers the current row and nextRow moves on, so both are called once a row.
            // At width 300 a row has 38 bytes.
            for (int y = 0; y < height; ++y) {
                iterator.getRow(row);
                iterator.nextRow();
                // Min-is-white rows arrive as stored.
                ASSERT_EQ(Rows(row.data(), row.data() + 38), Rows(image.begin() + y * 38, image.begin() + (y + 1) * 38))
                    << scheme.name << " row " << y;
            }
        }
        TIFFClose(tif);
    }
}

} // namespace

namespace {

// A Group 4 image whose only strip claims more bytes than the file holds:
// libtiff refuses such a strip, the library's decoder reads what is there.
TEST_F(CCITTCoderTest, aStripLongerThanTheFileDecodesAsFarAsItGoes)
{
    const int width = 200, height = 60;
    Rows image(static_cast<size_t>(25 * height), 0);
    // Each row has four black pixels, one byte further right than in the row above and back at
    // byte 0 after 25 rows. Neighbouring rows thus differ, and a lost or repeated row would be
    // noticed.
    for (int y = 0; y < height; ++y)
        image[static_cast<size_t>(y * 25 + (y % 25))] = 0xF0;
    Layout l;
    l.width = width;
    l.height = height;
    l.bits = 1;
    l.photometric = PHOTOMETRIC_MINISWHITE;
    l.compression = COMPRESSION_CCITTFAX4;
    l.rowsPerStrip = height;
    ASSERT_TRUE(writeTiff(path("long.tif"), l, image));
    // Patch the StripByteCounts entry of the directory to 50,000 bytes.
    ASSERT_EQ(patchFirstDirectory(path("long.tif"), TIFFTAG_STRIPBYTECOUNTS, 50000), 1);

    std::vector<Rows> rows;
    try {
        // This goes through the file descriptor rather than a row iterator built by hand, so the
        // choice of decoder for such a strip is tested as well.
        FileReadDescriptor descriptor(fileSpec(path("long.tif")));
        rows = readRows(descriptor, 25);
    } catch (IMBRAException* e) {
        ExceptionGuard guard(e);
        FAIL() << reinterpret_cast<const char*>(e->message().data());
    }
    // The count is asserted first, because the loop below indexes rows up to height.
    ASSERT_EQ(rows.size(), static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        ASSERT_EQ(rows[static_cast<size_t>(y)], Rows(image.begin() + y * 25, image.begin() + (y + 1) * 25)) << y;
}

} // namespace
