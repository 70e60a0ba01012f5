// NITF files written by gdal_translate read as gdal_translate -of GTiff
// reads them (JPEG within 1), and the files of the test-side writer that
// GDAL cannot write read as GDAL reads them. Skips without gdal-bin.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/geo/nitf/NITFDataSet.h"
#include "codecs/geo/nitf/NITFExtensions.h"
#include "codecs/geo/nitf/NITFText.h"
#include "tests/codecs/geo/nitf/NitfTestSupport.h"

using namespace nitf_test;

namespace {

// Makes source rasters, has gdal_translate turn them into NITF, and compares the codec's frames
// with the GTiff that GDAL makes of the same NITF file. Since GDAL reads the very file under test,
// losses from writing it do not count as differences. The last test takes files from the test-side
// writer instead. Intermediate files have fixed names and are overwritten from case to case, so
// each comparison finishes before the next file is made. At 70 by 50, the block sizes used here
// leave partly filled blocks at the edges.
constexpr int kWidth = 70, kHeight = 50;

// Sample (row, column) of band b of the sources, for every data type.
double sourceValue(int b, int r, int c, int type)
{
    // The value stays within 0 to 250, and the product term keeps rows from being plain shifts of
    // each other. For band 1, row 2, column 3 it is 14 + 9 + 50 + 6 = 79.
    const double v = (r * 7 + c * 3 + b * 50 + (r * c) % 13) % 251;
    // The factors keep each type in range: uint16 ends at 250 * 250 + 3 = 62503, and int16 goes
    // down to -29993. The float values are multiples of 1/8, so float32 holds them exactly.
    switch (type) {
    case 2: return v * 250 + 3;            // uint16
    case 3: return -v * 120 + 7;           // int16
    case 13: return v * 1000003.0 + 11;    // uint32
    case 4: return v / 8.0 - 9.75;         // float32
    default: return v;                     // byte
    }
}

class NitfGdalTest : public NitfTest {
protected:
    // Skipping in SetUp keeps the test body from running, so the tests can call gdal_translate
    // without asking for it again.
    void SetUp() override
    {
        NitfTest::SetUp();
        if (!haveTool("gdal_translate"))
            GTEST_SKIP() << "gdal_translate is not installed (gdal-bin)";
    }

    // An ENVI raster (band sequential, little-endian) of the source values.
    std::string enviSource(const std::string& name, int bands, int type)
    {
        const int bytes = type == 1 ? 1 : (type == 2 || type == 12 || type == 3) ? 2 : 4;
        // ENVI's code for unsigned 16-bit samples is 12, so type 2 is renamed for the header only;
        // sourceValue still gets the original number.
        const int enviType = type == 2 ? 12 : type;
        std::ofstream raw(path(name), std::ios::binary);
        // Band outermost and column innermost is the band sequential order that the header
        // announces as bsq. The two must change together.
        for (int b = 0; b < bands; ++b)
            for (int r = 0; r < kHeight; ++r)
                for (int c = 0; c < kWidth; ++c) {
                    const double v = sourceValue(b, r, c, type);
                    unsigned char sample[4];
                    if (type == 4) {
                        // Samples are copied in the host's byte order, while the header declares
                        // little-endian, so this relies on a little-endian host.
                        const float f = float(v);
                        std::memcpy(sample, &f, 4);
                    } else if (bytes == 2) {
                        // The step through int32_t matters for negative values: converting them
                        // from double straight to an unsigned type is undefined, whereas -29993 as
                        // an integer wraps to 35543 with the right bits.
                        const uint16_t u = uint16_t(int32_t(v));
                        std::memcpy(sample, &u, 2);
                    } else if (bytes == 4) {
                        const uint32_t u = uint32_t(v);
                        std::memcpy(sample, &u, 4);
                    } else {
                        sample[0] = uint8_t(v);
                    }
                    raw.write(reinterpret_cast<const char*>(sample), bytes);
                }
        // The header's name is the raster's full name plus .hdr, as in u16.raw.hdr. Both streams
        // close when the function returns, so the files are complete before GDAL opens them.
        std::ofstream header(path(name + ".hdr"));
        header << "ENVI\nsamples = " << kWidth << "\nlines = " << kHeight << "\nbands = " << bands
               << "\nheader offset = 0\nfile type = ENVI Standard\ndata type = " << enviType
               << "\ninterleave = bsq\nbyte order = 0\n";
        return path(name);
    }

    // A binary PPM of three bands (the sources' bands 0 to 2) or a PGM of one.
    std::string pnmSource(const std::string& name, int bands)
    {
        std::ofstream out(path(name), std::ios::binary);
        out << (bands == 3 ? "P6\n" : "P5\n") << kWidth << " " << kHeight << "\n255\n";
        // Samples are interleaved by pixel here, unlike in the ENVI source, so the band loop is
        // innermost.
        for (int r = 0; r < kHeight; ++r)
            for (int c = 0; c < kWidth; ++c)
                for (int b = 0; b < bands; ++b)
                    out.put(char(uint8_t(sourceValue(b, r, c, 1))));
        return path(name);
    }

    // A one-band source with a colour table of 256 entries.
    std::string paletteSource()
    {
        // The VRT names gray.pgm relative to itself, so that file has to exist in the same
        // directory first.
        const std::string gray = pnmSource("gray.pgm", 1);
        std::ofstream vrt(path("palette.vrt"));
        vrt << "<VRTDataset rasterXSize=\"" << kWidth << "\" rasterYSize=\"" << kHeight << "\">\n"
            << "<VRTRasterBand dataType=\"Byte\" band=\"1\"><ColorInterp>Palette</ColorInterp><ColorTable>\n";
        // Entry i is (i, 255 - i, i * 7 % 256), so entry 40 is (40, 215, 24).
        // ColourTablesBecomeThePalette repeats these formulas and must follow a change here.
        for (int i = 0; i < 256; ++i)
            vrt << "<Entry c1=\"" << i << "\" c2=\"" << (255 - i) << "\" c3=\"" << (i * 7 % 256) << "\" c4=\"255\"/>\n";
        vrt << "</ColorTable><SimpleSource><SourceFilename relativeToVRT=\"1\">gray.pgm</SourceFilename>"
            << "<SourceBand>1</SourceBand></SimpleSource></VRTRasterBand></VRTDataset>\n";
        return path("palette.vrt");
    }

    std::string gdalNitf(const std::string& source, const std::string& name, const std::string& options = "")
    {
        const std::string out = path(name);
        // Options go in unquoted so that one string can hold several switches; a value with blanks
        // needs its own quotes. A failed run is recorded but does not stop the test, as a fatal
        // assertion needs a void function.
        EXPECT_TRUE(run("gdal_translate -q -of NITF " + options + " '" + source + "' '" + out + "'")) << name;
        return out;
    }

    // The GTiff gdal_translate makes of an image of the file.
    Raster gdalTiff(const std::string& file, int image = 0, const std::string& options = "")
    {
        const std::string out = path("reference.tif");
        // Without this, a failed conversion could leave the previous case's raster in place to be
        // compared.
        std::remove(out.c_str());
        // Image 0 is read through the plain file name; a later one needs GDAL's subdataset form,
        // such as NITF_IM:1: followed by the path.
        const std::string source = image > 0 ? "NITF_IM:" + std::to_string(image) + ":" + file : file;
        EXPECT_TRUE(run("gdal_translate -q -of GTiff " + options + " '" + source + "' '" + out + "'")) << file;
        return readTiff(out);
    }

    // Frames firstFrame.. of the file against the raster: one composite frame
    // for three samples when composite, else one frame per sample.
    void expectFramesMatch(const std::string& file, int firstFrame, const Raster& raster, bool composite,
                           int tolerance, const std::string& what)
    {
        // An empty raster would pass the loops below without comparing anything. The assertion
        // leaves only this helper, not the calling test.
        ASSERT_GT(raster.width, 0) << what;
        // Samples narrower than a byte would give 0 here, so 1-bit images cannot be compared by
        // this helper.
        const int sampleBytes = raster.bitsPerSample / 8;
        // Without compositing, a three-band image is expected as three frames in a row, starting
        // at firstFrame.
        const int frames = composite ? 1 : raster.samplesPerPixel;
        for (int f = 0; f < frames; ++f) {
            const Rows rows = frameRows(file, firstFrame + f);
            ASSERT_EQ(int(rows.size()), raster.height) << what << ", frame " << f;
            // Byte differences are gathered into one maximum per frame, so a bad frame gives one
            // message instead of one for each pixel.
            int worst = 0;
            for (int r = 0; r < raster.height; ++r)
                for (int c = 0; c < raster.width; ++c) {
                    // The TIFF is interleaved by pixel: with three 16-bit samples, column 5 starts
                    // at byte 5 * 3 * 2 = 30, and the sample for frame 1 is 2 bytes further.
                    const unsigned char* reference = raster.row(r) + size_t(c) * raster.samplesPerPixel * sampleBytes;
                    if (composite) {
                        // Composite frames use four bytes a pixel in red, green, blue order; the
                        // fourth must be 255 and has no counterpart in the TIFF.
                        for (int k = 0; k < 3; ++k)
                            worst = std::max(worst, std::abs(int(rows[size_t(r)][4 * size_t(c) + size_t(k)]) - int(reference[k])));
                        ASSERT_EQ(rows[size_t(r)][4 * size_t(c) + 3], 255);
                    } else {
                        // A frame of its own holds a single band, so its columns are only
                        // sampleBytes apart.
                        const unsigned char* ours = rows[size_t(r)].data() + size_t(c) * size_t(sampleBytes);
                        const unsigned char* theirs = reference + size_t(f) * size_t(sampleBytes);
                        // The tolerance reaches byte samples only. Wider ones must agree bit for
                        // bit, floats included.
                        if (sampleBytes == 1)
                            worst = std::max(worst, std::abs(int(*ours) - int(*theirs)));
                        else
                            ASSERT_EQ(std::memcmp(ours, theirs, size_t(sampleBytes)), 0)
                                << what << ", frame " << f << ", row " << r << ", column " << c;
                    }
                }
            EXPECT_LE(worst, tolerance) << what << ", frame " << f;
        }
    }
};

TEST_F(NitfGdalTest, UncompressedImagesOfEveryPixelType)
{
    struct Case {
        const char* name;
        std::string source;
        std::string options;
        bool composite;
    };
    // The sources are written while this array is built, so they exist before the loop starts.
    // Blocks of 32 split the image 3 by 2, and blocks of 32 by 16 split it 3 by 4. Three bands
    // from the PPM form one composite frame, while the MULTI cases give a frame for each band.
    const Case cases[] = {
        {"8-bit grey", pnmSource("gray.pgm", 1), "", false},
        {"8-bit grey in blocks", pnmSource("gray.pgm", 1), "-co BLOCKSIZE=32", false},
        {"16-bit", enviSource("u16.raw", 1, 2), "-co BLOCKXSIZE=32 -co BLOCKYSIZE=16", false},
        {"16-bit signed", enviSource("i16.raw", 1, 3), "", false},
        {"32-bit", enviSource("u32.raw", 1, 13), "", false},
        {"float", enviSource("f32.raw", 1, 4), "-co BLOCKSIZE=32", false},
        {"RGB", pnmSource("rgb.ppm", 3), "", true},
        {"RGB in blocks", pnmSource("rgb.ppm", 3), "-co BLOCKSIZE=32", true},
        {"MULTI", enviSource("multi.raw", 3, 1), "-co BLOCKSIZE=32", false},
        {"MULTI of 16 bits", enviSource("multi16.raw", 3, 2), "", false},
    };
    for (const Case& c : cases) {
        const std::string nitf = gdalNitf(c.source, "gdal.ntf", c.options);
        expectFramesMatch(nitf, 0, gdalTiff(nitf), c.composite, 0, c.name);
    }
}

// Wider or taller than 8,192 pixels in one block, GDAL writes 0 pixels a
// block (NPPBH, NPPBV) and one block across.
TEST_F(NitfGdalTest, OneBlockAcrossAnImageOfMoreThan8192Pixels)
{
    const struct {
        const char* name;
        int width, height, bands;
    } cases[] = {{"9000 wide, RGB", 9000, 24, 3}, {"9000 tall, grey", 20, 9000, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = path(c.bands == 3 ? "wide.ppm" : "tall.pgm");
        {
            // The enclosing braces close the stream, so the pixels are on disk before
            // gdal_translate reads them.
            std::ofstream out(source, std::ios::binary);
            out << (c.bands == 3 ? "P6\n" : "P5\n") << c.width << " " << c.height << "\n255\n";
            // k counts samples rather than pixels, so a 9000 wide RGB row has 27000 of them.
            for (int r = 0; r < c.height; ++r)
                for (int k = 0; k < c.width * c.bands; ++k)
                    out.put(char((r * 7 + k * 3 + (r * k) % 13) % 256));
        }
        const std::string nitf = gdalNitf(source, "one-block.ntf");
        const Bytes bytes = lumora_test::readBytes(nitf);
        const std::string text(bytes.begin(), bytes.end());
        // Confirms that GDAL wrote one block each way and both block sizes as 0, four digits a
        // field. If it did not, the comparison below would pass without testing this case.
        ASSERT_NE(text.find("0001000100000000"), std::string::npos) << "NBPR NBPC NPPBH NPPBV";
        expectFramesMatch(nitf, 0, gdalTiff(nitf), c.bands == 3, 0, c.name);
    }
}

TEST_F(NitfGdalTest, ColourTablesBecomeThePalette)
{
    const std::string nitf = gdalNitf(paletteSource(), "palette.ntf");
    // This compares palette indices only: the image counts as one sample a pixel, not as a
    // composite. The colours behind the indices are checked separately below.
    expectFramesMatch(nitf, 0, gdalTiff(nitf), false, 0, "RGB/LUT");
    std::unique_ptr<Imbra::ReadImageFileInterface> file = open(nitf);
    std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(file->newFrame(0));
    // The array below has room for exactly 256 entries of three bytes, so a different size must
    // stop the test first.
    ASSERT_EQ(frame->paletteSize(), 256);
    unsigned char palette[768];
    frame->getPalette(256, palette);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(palette[3 * i], i);
        EXPECT_EQ(palette[3 * i + 1], 255 - i);
        EXPECT_EQ(palette[3 * i + 2], i * 7 % 256);
    }
}

TEST_F(NitfGdalTest, JpegImagesOfSeveralBlocks)
{
    struct Case {
        const char* name;
        std::string source;
        std::string options;
        bool composite;
    };
    // The reference is GDAL's decoding of the same compressed file, so even quality 30 has to
    // agree within 1; only rounding between two decoders is allowed for. M3 is C3 with a block
    // mask added. Blocks of 64 by 16 split the image 2 by 4.
    const Case cases[] = {
        {"C3 grey", pnmSource("gray.pgm", 1), "-co IC=C3 -co BLOCKSIZE=32", false},
        {"C3 colour", pnmSource("rgb.ppm", 3), "-co IC=C3 -co BLOCKSIZE=32", true},
        {"M3 colour", pnmSource("rgb.ppm", 3), "-co IC=M3 -co BLOCKSIZE=32", true},
        {"C3 colour of low quality", pnmSource("rgb.ppm", 3), "-co IC=C3 -co QUALITY=30 -co BLOCKXSIZE=64 -co BLOCKYSIZE=16",
         true},
    };
    for (const Case& c : cases) {
        const std::string nitf = gdalNitf(c.source, "jpeg.ntf", c.options);
        expectFramesMatch(nitf, 0, gdalTiff(nitf), c.composite, 1, c.name);
    }
}

TEST_F(NitfGdalTest, BandLettersNameTheColours)
{
    // Bands stored blue first: the composite's red is GDAL's third band.
    struct Case {
        const char* name;
        std::string options;
        int tolerance;
    };
    const Case cases[] = {
        {"uncompressed", "-co BLOCKSIZE=32", 0},
        {"C3", "-co IC=C3 -co BLOCKSIZE=32", 1},
    };
    for (const Case& c : cases) {
        const std::string nitf =
            gdalNitf(pnmSource("rgb.ppm", 3), "bgr.ntf", "-co IREP=RGB -co IREPBAND=B,G,R " + c.options);
        const std::string info = lumora_test::commandText("gdalinfo '" + nitf + "'");
        // Returns what gdalinfo prints after ColorInterp= for a band, or an empty string if the
        // band is not listed. The blank after the number keeps band 1 from matching band 10, and
        // 12 is the length of "ColorInterp=".
        auto interpretation = [&info](int band) {
            const size_t line = info.find("Band " + std::to_string(band) + " ");
            // A missing band passes npos along instead of searching from it, so both failures end
            // in the single check below.
            const size_t at = line == std::string::npos ? line : info.find("ColorInterp=", line);
            if (at == std::string::npos)
                return std::string();
            return info.substr(at + 12, info.find('\n', at) - at - 12);
        };
        // Makes sure the file really stores blue first; otherwise the reordered reference below
        // would prove nothing.
        ASSERT_EQ(interpretation(1), "Blue") << c.name << "\n" << info;
        ASSERT_EQ(interpretation(3), "Red") << c.name << "\n" << info;
        // Reversing GDAL's bands puts them in the red, green, blue order of the composite. In the
        // uncompressed file, red at pixel (0, 0) is thus the source's band 2 value, 100, not band
        // 0's 0.
        expectFramesMatch(nitf, 0, gdalTiff(nitf, 0, "-b 3 -b 2 -b 1"), true, c.tolerance, c.name);
    }
}

TEST_F(NitfGdalTest, TwoImagesInOneFile)
{
    const std::string nitf = path("two.ntf");
    // The order matters: the first run reserves two image segments and fills only one, and the
    // second run fills the other. The two images differ in sample type, so mixing them up cannot
    // go unnoticed.
    ASSERT_TRUE(run("gdal_translate -q -of NITF -co NUMI=2 -co WRITE_ONLY_FIRST_IMAGE=YES '" + pnmSource("gray.pgm", 1)
                    + "' '" + nitf + "'"));
    ASSERT_TRUE(run("gdal_translate -q -of NITF -co APPEND_SUBDATASET=YES '" + enviSource("u16.raw", 1, 2) + "' '" + nitf
                    + "'"));
    NITFDataSet dataSet(fileSpec(nitf));
    ASSERT_EQ(dataSet.frameCount(), 2);
    expectFramesMatch(nitf, 0, gdalTiff(nitf, 0), false, 0, "first image");
    // Image and frame numbers agree here because each image has one band and so gives one frame.
    expectFramesMatch(nitf, 1, gdalTiff(nitf, 1), false, 0, "second image");
}

TEST_F(NitfGdalTest, ExtensionsRpcModelsAndTexts)
{
    // Written field by field, with blanks for the gaps of 7, 37 and 12 characters. "0.500" is one
    // short of its six characters, hence the single blank after it.
    const std::string use00a = "270" "0.500" " " "00255" + std::string(7, ' ') + "045.0" "011.25" + std::string(37, ' ')
                               + "02" "00123" "002" "000500" + std::string(12, ' ') + "045.5" "123.4";
    ASSERT_EQ(use00a.size(), 107u);
    const std::string stdidc = "20240102030405" "MISSION-ONE   " "01" "002" "AA" "03" "REG" " " "004" "00005" "BB"
                               "006" "00007" "US" "1234" "LOCATION123" + std::string(13, ' ');
    ASSERT_EQ(stdidc.size(), 89u);
    std::string ichipb = "00" "0001.00000" "00" "00";
    for (int k = 0; k < 16; ++k) {
        char corner[16];
        // The format gives exactly 12 characters with leading zeros: corner 15 is 157.5 and
        // becomes 00000157.500. The 16-byte buffer leaves room for the terminator.
        std::snprintf(corner, sizeof corner, "%012.3f", k * 10.5);
        ichipb += corner;
    }
    ichipb += "00000480" "00000640";
    ASSERT_EQ(ichipb.size(), 224u);

    const std::string rpcSource = path("rpc.vrt");
    {
        // Written for the VRT below, which refers to it by name; the returned path is not needed.
        pnmSource("gray.pgm", 1);
        std::ofstream vrt(rpcSource);
        // Line falls as latitude rises, through the -1 in the third place, with small terms in
        // longitude and latitude squared. Sample follows longitude with slight latitude and
        // product terms, so inverting the model means solving both equations together.
        vrt << "<VRTDataset rasterXSize=\"" << kWidth << "\" rasterYSize=\"" << kHeight << "\"><Metadata domain=\"RPC\">"
            << "<MDI key=\"ERR_BIAS\">1.5</MDI><MDI key=\"ERR_RAND\">0.5</MDI><MDI key=\"LINE_OFF\">24</MDI>"
            << "<MDI key=\"SAMP_OFF\">32</MDI><MDI key=\"LAT_OFF\">45.25</MDI><MDI key=\"LONG_OFF\">-120.5</MDI>"
            << "<MDI key=\"HEIGHT_OFF\">100</MDI><MDI key=\"LINE_SCALE\">24</MDI><MDI key=\"SAMP_SCALE\">32</MDI>"
            << "<MDI key=\"LAT_SCALE\">0.01</MDI><MDI key=\"LONG_SCALE\">0.01</MDI><MDI key=\"HEIGHT_SCALE\">500</MDI>"
            << "<MDI key=\"LINE_NUM_COEFF\">0 0.05 -1 0 0 0 0 0 0.02 0 0 0 0 0 0 0 0 0 0 0</MDI>"
            << "<MDI key=\"LINE_DEN_COEFF\">1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0</MDI>"
            << "<MDI key=\"SAMP_NUM_COEFF\">0 1 0.03 0 0.01 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0</MDI>"
            << "<MDI key=\"SAMP_DEN_COEFF\">1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0</MDI>"
            << "</Metadata><VRTRasterBand dataType=\"Byte\" band=\"1\"><SimpleSource>"
            << "<SourceFilename relativeToVRT=\"1\">gray.pgm</SourceFilename><SourceBand>1</SourceBand>"
            << "</SimpleSource></VRTRasterBand></VRTDataset>\n";
    }
    // Each record option has single quotes around it because the records contain blanks, which the
    // shell would otherwise split or GDAL would receive shortened.
    const std::string nitf = gdalNitf(rpcSource, "tre.ntf",
                                      "-co 'TRE=USE00A=" + use00a + "' -co 'TRE=STDIDC=" + stdidc + "' -co 'TRE=ICHIPB="
                                          + ichipb + "' -co 'TEXT=DATA_0=Hello from a text segment'");
    // The records lengthen the headers, so this shows that the pixel data is still found at the
    // right offset.
    expectFramesMatch(nitf, 0, gdalTiff(nitf), false, 0, "with extensions");

    NITFDataSet dataSet(fileSpec(nitf));
    std::optional<StringList> list = dataSet.getUSE00A(0);
    ASSERT_TRUE(list);
    EXPECT_EQ(listFetchValue(*list, "NITF_USE00A_ANGLE_TO_NORTH"), "270");
    EXPECT_EQ(listFetchValue(*list, "NITF_USE00A_SUN_AZ"), "123.4");
    list = dataSet.getSTDIDC(0);
    ASSERT_TRUE(list);
    EXPECT_EQ(listFetchValue(*list, "NITF_STDIDC_MISSION"), "MISSION-ONE");
    EXPECT_EQ(listFetchValue(*list, "NITF_STDIDC_LOCATION"), "LOCATION123");
    NITFICHIPB chip;
    ASSERT_TRUE(dataSet.getICHIPB(0, chip));
    EXPECT_DOUBLE_EQ(chip.corners[15], 157.5);
    EXPECT_EQ(chip.fullImageColumns, 640);

    NITFRPC00B model;
    ASSERT_TRUE(dataSet.getRPC00B(0, model));
    EXPECT_EQ(model.success, 1);
    EXPECT_DOUBLE_EQ(model.latitudeOffset, 45.25);
    EXPECT_DOUBLE_EQ(model.longitudeOffset, -120.5);
    EXPECT_DOUBLE_EQ(model.sampleNumerator[2], 0.03);
    double longitude = 0, latitude = 0, height = 0;
    ASSERT_TRUE(dataSet.rpcGroundPoint(0, longitude, latitude, height));
    EXPECT_DOUBLE_EQ(height, 100);
    // GDAL counts pixel corners, the model pixel centres: our sample 0.5 is
    // its 1.0. Its own inversion stops within a few thousandths of a pixel.
    if (haveTool("gdaltransform")) {
        const std::string out = path("ground.txt");
        ASSERT_EQ(std::system(("echo '1 " + std::to_string(kHeight - 1) + "' | gdaltransform -rpc '" + nitf + "' > '"
                               + out + "' 2>/dev/null")
                                  .c_str()),
                  0);
        std::ifstream ground(out);
        double lon = 0, lat = 0;
        ground >> lon >> lat;
        // One line covers about 0.01 / 24 = 0.0004 degrees, so 1e-5 is roughly a fortieth of a
        // line: above GDAL's own error, yet well below a shift of half a pixel.
        EXPECT_NEAR(longitude, lon, 1e-5);
        EXPECT_NEAR(latitude, lat, 1e-5);
    }

    int texts[2] = {-1, -1};
    dataSet.textSegmentIndices(texts, 2);
    // The segment is only borrowed from the data set, so it is not freed here.
    const NITFText* text = dataSet.textSegment(texts[0]);
    ASSERT_NE(text, nullptr);
    // The buffer has exactly the text's length with no terminator, so the string below is built
    // from both ends rather than from a C string. A return of 0 means the read succeeded.
    std::vector<char> data(size_t(text->dataLength));
    ASSERT_EQ(dataSet.readTextData(text, data.data()), 0);
    EXPECT_EQ(std::string(data.begin(), data.end()), "Hello from a text segment");
}

TEST_F(NitfGdalTest, GdalReadsTheWritersFilesAsWeDo)
{
    struct Case {
        const char* name;
        NitfFile file;
    };
    std::vector<Case> cases;
    // Wraps an image in a file of its own and stores it with its label; nothing is written until
    // the loop below.
    auto add = [&](const char* name, const NitfImage& image, bool version20 = false) {
        NitfFile file;
        file.version20 = version20;
        file.images.push_back(image);
        cases.push_back({name, file});
    };
    // 13 by 21 pixels do not divide into blocks of 8 by 5, so edge blocks are partly filled and
    // both readers must drop the same padding.
    add("NITF 2.0", patternImage(13, 21, 1, 8, 'B', 8, 5), true);
    add("NITF 2.0 in image mode S", patternImage(13, 21, 2, 16, 'S', 8, 8), true);
    add("1 bit", patternImage(13, 21, 1, 1, 'B', 21, 13));
    // 12-bit samples are left out: GDAL 3.6 unpacks the bytes AB CD EF to
    // 0xCAB and 0xFDE, where the format stores 0xABC and 0xDEF, most
    // significant bit first (NitfUtilityTest and NitfPixelTest check those).
    add("image mode S", patternImage(13, 21, 3, 16, 'S', 8, 5));
    add("image mode R", patternImage(13, 21, 3, 8, 'R', 8, 5));
    add("image mode P", patternImage(13, 21, 2, 32, 'P', 16, 4));
    NitfImage masked = patternImage(16, 16, 1, 8, 'B', 8, 8);
    masked.ic = "NM";
    BlockMask mask;
    // 16 by 16 pixels in blocks of 8 by 8 give four blocks of 64 bytes. Blocks 1 and 3, counted
    // from 0, are left out, so both readers have to agree on what a missing block looks like.
    mask.missing = {false, true, false, true};
    mask.padBits = 8;
    masked.data = maskedData(splitBlocks(masked.data, 64), mask);
    add("masked, missing blocks and pad pixel", masked);
    for (const Case& c : cases) {
        const std::string nitf = fixture("writer.ntf", c.file);
        const int nbpp = c.file.images[0].nbpp;
        // GDAL keeps the bit count: bytes of 0 and 1 are asked for.
        const Raster raster = gdalTiff(nitf, 0, nbpp == 1 ? "-co NBITS=8" : "");
        ASSERT_GT(raster.width, 0) << c.name;
        // Our frame packs eight pixels into a byte while GDAL was asked for one byte each, so the
        // shared helper cannot compare them. Column 10 is in byte 1, at bit 7 - 10 % 8 = 5.
        if (nbpp == 1) {
            const Rows rows = frameRows(nitf);
            for (int r = 0; r < raster.height; ++r)
                for (int col = 0; col < raster.width; ++col)
                    ASSERT_EQ((rows[size_t(r)][size_t(col) / 8] >> (7 - col % 8)) & 1, raster.row(r)[col]) << r << " " << col;
            continue;
        }
        expectFramesMatch(nitf, 0, raster, false, 0, c.name);
    }

    // The codes run through 0 to 4095 and repeat every 64 rows: row 1, column 2 gives 66, and row
    // 64, column 0 gives 0 again. This uses the whole range of a 12-bit code.
    const std::string vq = fixture("vq.ntf", rpfVQFile([](int row, int column) { return (row * 64 + column) % 4096; }));
    expectFramesMatch(vq, 0, gdalTiff(vq), false, 0, "C4 with RPF");
}

} // namespace
