// GeoSPOT sets against GDAL: gdal_translate -of EHdr writes header and raw
// pairs from known arrays, which the engine reads back equal to the arrays;
// the test-side writer makes what GDAL does not write (pixel- and
// band-sequential layouts with skip bytes, BAND_RGB 321, world files with
// rotation, keyword projection files), which gdalinfo reads to the same
// size and corners and gdal_translate to the same pixels. Skips without
// gdal-bin.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/geo/geospot/GeospotFormatCodec.h"
#include "codecs/geo/geospot/SpotGeoCorrelation.h"
#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataModel.h"
#include "imbra/image/RgbPaletteModel.h"
#include "imbra/image/RowProvider.h"
#include "tests/codecs/geo/geospot/GeospotTestWriter.h"
#include "tests/support/CodecRegistries.h"
#include "tests/support/Commands.h"
#include "tests/support/GdalInfo.h"
#include "tests/support/RowReaders.h"

using namespace Imbra;
using namespace spot_test;
using lumora_test::Bytes;
using lumora_test::fileSpec;

namespace {

// Shared steps for checking the GeoSPOT engine against GDAL's command-line tools. Sets reach the
// tests by two routes: writeArray and toEhdr let GDAL write the header and raw pair from a known
// array, while writeSetFor uses the test-side writer. Pixels are then read through
// FileReadDescriptor (engineRows) or straight through the codec (ourBand), and gdalBand supplies
// GDAL's own reading of the same image as the reference.
class GeospotGdalTest : public lumora_test::RegisteredCodecSessionTest {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from this function, so the base set-up below does not run on a
        // machine without the tools, and GoogleTest leaves out the test body.
        if (!lumora_test::haveTool("gdal_translate") || !lumora_test::haveTool("gdalinfo"))
            GTEST_SKIP() << "gdal_translate or gdalinfo is not installed (gdal-bin)";
        RegisteredCodecSessionTest::SetUp();
    }
    // Single quotes keep the shell from splitting a path at a blank, as in the "north up" set
    // below. The path itself must not contain a single quote.
    static std::string quoted(const std::string& path) { return "'" + path + "'"; }

    // A VRT over raw little-endian bands, one after the other, of the GDAL
    // type; with a colour table of (index, r, g, b) entries when given.
    std::string writeArray(const std::string& name, int columns, int rows, int bands, const std::string& type,
                           int sampleBytes, const SampleFunction& sample,
                           const std::vector<std::vector<int>>& colours = {})
    {
        // The loop order is the file layout: whole bands one after the other, rows within a band,
        // columns within a row. The offsets written into the VRT below rely on exactly this order
        // and on there being no padding.
        Bytes raw;
        for (int b = 0; b < bands; ++b)
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c)
                    appendSample(raw, sample(b, r, c), sampleBytes);
        fixture(name + ".raw", raw);
        std::ostringstream vrt;
        vrt << "<VRTDataset rasterXSize=\"" << columns << "\" rasterYSize=\"" << rows << "\">\n"
            << "  <GeoTransform>500000, 30, 0, 4000000, 0, -30</GeoTransform>\n";
        for (int b = 0; b < bands; ++b) {
            vrt << "  <VRTRasterBand dataType=\"" << type << "\" band=\"" << b + 1
                << "\" subClass=\"VRTRawRasterBand\">\n";
            if (!colours.empty()) {
                vrt << "    <ColorInterp>Palette</ColorInterp>\n    <ColorTable>\n";
                // entry[0], the index, is not written: a VRT colour table numbers its entries by
                // position. The lists must therefore start at index 0 and run on without gaps.
                for (const std::vector<int>& entry : colours)
                    vrt << "      <Entry c1=\"" << entry[1] << "\" c2=\"" << entry[2] << "\" c3=\"" << entry[3]
                        << "\" c4=\"255\"/>\n";
                vrt << "    </ColorTable>\n";
            }
            vrt << "    <SourceFilename relativetoVRT=\"1\">" << name << ".raw</SourceFilename>\n"
                << "    <ImageOffset>" << b * rows * columns * sampleBytes << "</ImageOffset>\n"
                << "    <PixelOffset>" << sampleBytes << "</PixelOffset>\n"
                << "    <LineOffset>" << columns * sampleBytes << "</LineOffset>\n"
                << "    <ByteOrder>LSB</ByteOrder>\n  </VRTRasterBand>\n";
        }
        vrt << "</VRTDataset>\n";
        const std::string text = vrt.str();
        return fixture(name + ".vrt", Bytes(text.begin(), text.end()));
    }
    // gdal_translate -of EHdr of the source; the image's path.
    std::string toEhdr(const std::string& source, const std::string& name, const std::string& options = "")
    {
        // The .hdr, and a .clr when there is a colour table, land beside this file under the same
        // base name. A second call with the same name writes to the same path, so an earlier
        // result under that name should no longer be needed.
        const std::string out = path(name + ".bil");
        lumora_test::commandOutput("gdal_translate -q -of EHdr " + options + " " + quoted(source) + " " + quoted(out));
        return out;
    }
    // The rows the engine reads from the file, as the facade reads them.
    lumora_test::Rows engineRows(const std::string& image, std::unique_ptr<DataModel>* model = nullptr)
    {
        // Going through the descriptor also tests the registry: the file must be matched to the
        // GeoSPOT codec by its content and name, not because the test picked that codec.
        FileReadDescriptor reader(fileSpec(image));
        EXPECT_NE(dynamic_cast<const GeospotFormatCodec*>(reader.formatCodec()), nullptr) << image;
        // On this path the caller's model is left as it was and the rows are empty, so callers
        // should check the row count or the model before indexing.
        if (!reader.dataModel())
            return {};
        // The reader is local and goes away on return, so the caller is handed its own clone of
        // the model.
        if (model)
            model->reset(reader.dataModel()->clone());
        std::unique_ptr<RowProviderInterface> provider(reader.newRowProvider());
        return provider ? lumora_test::readRows(*provider) : lumora_test::Rows();
    }
    // Band b of the BIL file that gdal_translate writes of the source.
    lumora_test::Rows gdalBand(const std::string& source, int band, int columns, int rows, int bands, int sampleBytes)
    {
        // The copy goes to one fixed name, so each call replaces the last one. That is harmless
        // because the rows are copied out into the result before returning.
        const std::string out = toEhdr(source, "gdal-copy");
        const Bytes raw = lumora_test::readBytes(out);
        lumora_test::Rows result;
        const size_t rowBytes = size_t(columns) * sampleBytes;
        for (int r = 0; r < rows; ++r) {
            // In a BIL file each image row holds one line per band in turn. For 9 columns, 3 bands
            // and one-byte samples, row 2 of band 1 starts at (2 * 3 + 1) * 9 = 63. This holds for
            // samples of whole bytes with no padding between lines.
            const size_t at = (size_t(r) * bands + band) * rowBytes;
            result.emplace_back(raw.begin() + long(at), raw.begin() + long(at + rowBytes));
        }
        return result;
    }
    // A set of the test writer with its pattern; the image's path.
    std::string writeSetFor(const std::string& name, const SpotLayout& l, const std::string& more = std::string())
    {
        // Header and pixels are built from the same layout, so they agree on size, bands, bits and
        // skip bytes. The extra lines go into the header alone and do not change the stored bytes.
        const std::string header = headerText(l, more);
        fixture(name + ".hdr", Bytes(header.begin(), header.end()));
        const int bits = l.bits;
        // The extension stays .bil for BIP and BSQ layouts too, so the name says nothing about how
        // the samples are interleaved.
        return fixture(name + ".bil",
                       rawImage(l, [bits](int b, int r, int c) { return patternSample(bits, b, r, c); }));
    }
    // Our rows of one band frame of the file.
    lumora_test::Rows ourBand(const std::string& image, int frameIndex, size_t rowBytes)
    {
        std::unique_ptr<ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(image)));
        std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(frameIndex));
        // Rows are cut to rowBytes, the packed width of one band, so that they can be compared
        // directly with the unpadded rows from gdalBand.
        return frame ? lumora_test::cutRows(lumora_test::readRows(*frame), rowBytes) : lumora_test::Rows();
    }

    // Opens files directly, without the registry, where a test needs a particular frame or its
    // properties.
    GeospotFormatCodec codec_;
};

} // namespace

TEST_F(GeospotGdalTest, GdalsFilesReadBackEqualToTheArrays)
{
    struct Case {
        const char* name;
        const char* type;
        int bands;
        int sampleBytes;
        SampleFunction sample;
        int modelType;
    };
    // Samples are passed as 32-bit patterns and appendSample keeps the low sampleBytes of them.
    // The int16 case at row 4, column 0 is -313, which goes in as 0xFEC7, so a reader that lost
    // the sign would still have to return the same two bytes. The float case uses multiples of
    // 0.25, which a float holds exactly, so comparing bytes is fair.
    const Case cases[] = {
        {"byte", "Byte", 1, 1, [](int, int r, int c) { return uint32_t((r * 31 + c * 7) % 256); }, DataModel::KindGray},
        {"rgb", "Byte", 3, 1, [](int b, int r, int c) { return uint32_t((b * 80 + r * 3 + c) % 256); },
         DataModel::KindRgb},
        {"uint16", "UInt16", 1, 2, [](int, int r, int c) { return uint32_t(r * 1000 + c * 17 + 60000 % 7); },
         DataModel::KindGeneric},
        {"int16", "Int16", 1, 2, [](int, int r, int c) { return uint32_t(uint16_t(int16_t(c * 300 - r * 77 - 5))); },
         DataModel::KindGeneric},
        {"uint32", "UInt32", 1, 4, [](int, int r, int c) { return uint32_t(r * 123456789u + c * 987654u); },
         DataModel::KindGeneric},
        {"int32", "Int32", 1, 4, [](int, int r, int c) { return uint32_t(int32_t(c * 100000 - r * 3000000)); },
         DataModel::KindGeneric},
        {"float32", "Float32", 1, 4, [](int, int r, int c) { return floatBits(float(r) * 0.5f - float(c) * 1.25f); },
         DataModel::KindGeneric},
    };
    // Unequal sides make swapped rows and columns show up, and the odd width gives byte rows of 9,
    // not a multiple of four, which would expose a mix-up between packed and padded rows.
    const int columns = 9, rows = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image =
            toEhdr(writeArray(c.name, columns, rows, c.bands, c.type, c.sampleBytes, c.sample), c.name);
        std::unique_ptr<DataModel> model;
        const lumora_test::Rows got = engineRows(image, &model);
        // The loops below index got by row, so a short read has to stop the test here.
        ASSERT_EQ(got.size(), size_t(rows));
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->dataModelType(), c.modelType);
        // The engine's RGB rows take four bytes per pixel although the file stores three samples;
        // the fourth byte is not compared. Other cases are packed at the sample size.
        const int pixelBytes = c.bands == 3 ? 4 : c.sampleBytes;
        for (int r = 0; r < rows; ++r)
            for (int col = 0; col < columns; ++col)
                for (int b = 0; b < c.bands; ++b) {
                    Bytes want;
                    appendSample(want, c.sample(b, r, col), c.sampleBytes);
                    // Cuts one sample out of the row. In the RGB case column 2, band 1 is byte 2 *
                    // 4 + 1 = 9; in a 16-bit case column 3 is bytes 6 and 7.
                    const Bytes read(got[size_t(r)].begin() + (col * pixelBytes + b * c.sampleBytes),
                                     got[size_t(r)].begin() + (col * pixelBytes + (b + 1) * c.sampleBytes));
                    EXPECT_EQ(read, want) << "row " << r << " column " << col << " band " << b;
                }
        // The three bands of the RGB case are its frames 1 to 3 as well.
        if (c.bands == 3) {
            // Frame 0 is the RGB composite, so file band b is frame b + 1.
            for (int b = 0; b < 3; ++b)
                EXPECT_EQ(ourBand(image, b + 1, columns), gdalBand(image, b, columns, rows, 3, 1)) << b;
        }
    }
}

TEST_F(GeospotGdalTest, GdalsColourTablesBecomeAPaletteOrAGreyCurve)
{
    const int columns = 6, rows = 4;
    // The values run over 0 to 3, so each of the four colour entries is used by some pixel.
    const SampleFunction sample = [](int, int r, int c) { return uint32_t((r + c) % 4); };
    // A coloured table: a palette of raw indexes, entry 0 (GDAL's first line) included.
    const std::vector<std::vector<int>> colours = {{0, 0, 255, 0}, {1, 200, 10, 30}, {2, 5, 250, 7}, {3, 9, 9, 90}};
    std::string image = toEhdr(writeArray("palette", columns, rows, 1, "Byte", 1, sample, colours), "palette");
    // The colours travel in this side file, so its presence is settled first; otherwise a missing
    // palette could be GDAL's doing and not the engine's.
    ASSERT_TRUE(lumora_test::fileExists(path("palette.clr")));
    std::unique_ptr<DataModel> model;
    lumora_test::Rows got = engineRows(image, &model);
    const auto* palette = dynamic_cast<const RgbPaletteModel*>(model.get());
    ASSERT_NE(palette, nullptr);
    // Four entries were given, but the palette covers the full range of an 8-bit index.
    ASSERT_EQ(palette->numEntries(), 256);
    RgbColor entries[4];
    palette->getEntries(0, 4, entries);
    // The k + 1 steps over the index in front of each colour: entry 1 is {1, 200, 10, 30} and must
    // give 200, 10 and 30.
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(entries[i].byte(k), colours[size_t(i)][size_t(k + 1)]) << i << " " << k;
    // With a palette model the rows carry indexes, not colours, so they equal the stored samples.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            EXPECT_EQ(got[size_t(r)][size_t(c)], sample(0, r, c));

    // A grey table: the samples pass through it.
    const std::vector<std::vector<int>> greys = {{0, 0, 0, 0}, {1, 50, 50, 50}, {2, 150, 150, 150}, {3, 250, 250, 250}};
    image = toEhdr(writeArray("curve", columns, rows, 1, "Byte", 1, sample, greys), "curve");
    got = engineRows(image, &model);
    EXPECT_EQ(model->dataModelType(), DataModel::KindGray);
    // Here the table has already been applied to the rows: row 1, column 1 stores 2 and must read
    // as 150.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            EXPECT_EQ(got[size_t(r)][size_t(c)], greys[sample(0, r, c)][1]);
    // Frame 1 is the band without the table. Row 1, column 0 stores 1 and must come back as 1,
    // where the main image gives 50.
    EXPECT_EQ(ourBand(image, 1, columns)[1][0], sample(0, 1, 0));
}

TEST_F(GeospotGdalTest, TheTestWritersLayoutsReadAsGdalReadsThem)
{
    struct Case {
        const char* name;
        SpotLayout layout;
        const char* more;
        bool composite;
    };
    // GDAL 3.6 reads band-sequential files as if their band gaps were 0 and
    // rows as if they had no padding; the layouts with those are held to
    // the arrays the writer stored (GeospotCodecTest) instead.
    auto layout = [](const char* name, int bands, int bits, int skip) {
        SpotLayout l;
        l.layout = name;
        l.columns = 11;
        l.rows = 7;
        l.bands = bands;
        l.bits = bits;
        l.skipBytes = skip;
        return l;
    };
    // composite marks the three-band 8-bit sets, whose frame 0 is an RGB image with the bands
    // after it. The other sets have no such frame, so their bands start at frame 0. Both kinds
    // need to stay covered, since the frame numbers below depend on this flag.
    const Case cases[] = {
        {"bip rgb", layout("BIP", 3, 8, 16), "", true},
        {"bip 321", layout("BIP", 3, 8, 0), "BAND_RGB 321\n", true},
        {"bip 16-bit", layout("BIP", 3, 16, 7), "PIXELTYPE SIGNEDINT\n", false},
        {"bsq rgb", layout("BSQ", 3, 8, 5), "", true},
        {"bsq 32-bit", layout("BSQ", 3, 32, 12), "", false},
        {"bsq float", layout("BSQ", 1, 32, 3), "PIXELTYPE FLOAT\n", false},
        {"bil 16-bit", layout("BIL", 3, 16, 9), "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SpotLayout& l = c.layout;
        // ULXMAP and ULYMAP give the centre of the upper-left pixel, not its corner. With 2 by 3
        // pixels the outer corner is (99, 201.5), and seven rows down the lower-left corner is
        // (99, 180.5), which is the point compared below.
        const std::string image =
            writeSetFor("set", l, std::string("ULXMAP 100\nULYMAP 200\nXDIM 2\nYDIM 3\n") + c.more);

        const std::string json = lumora_test::commandOutput("gdalinfo -json " + quoted(image));
        const std::vector<double> size = lumora_test::gdalinfoNumbers(json, "size", 2);
        ASSERT_EQ(size.size(), 2u) << json;
        EXPECT_EQ(size[0], l.columns);
        EXPECT_EQ(size[1], l.rows);
        const std::vector<double> lowerLeft = lumora_test::gdalinfoNumbers(json, "lowerLeft", 2);
        ASSERT_EQ(lowerLeft.size(), 2u);
        std::unique_ptr<ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(image)));
        ASSERT_GT(file->numberOfFrames(), 0);
        std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
        // The property is handed over to the caller, so the unique_ptr takes it straight from the
        // cast.
        std::unique_ptr<FormatCodecCorrelation> correlation(dynamic_cast<FormatCodecCorrelation*>(
            frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty)));
        Point3d position;
        correlation->getPosition(position);
        EXPECT_NEAR(position.x, lowerLeft[0], 1e-9);
        EXPECT_NEAR(position.y, lowerLeft[1], 1e-9);

        // Skips the composite frame where there is one, so that b counts file bands on both sides
        // of the comparison.
        const int firstBand = c.composite ? 1 : 0;
        for (int b = 0; b < l.bands; ++b)
            EXPECT_EQ(ourBand(image, firstBand + b, size_t(l.columns * l.sampleBytes())),
                      gdalBand(image, b, l.columns, l.rows, l.bands, l.sampleBytes()))
                << "band " << b;
        if (c.composite) {
            // GDAL keeps the bands in file order; BAND_RGB 321 makes the first one blue.
            const bool blueFirst = std::string(c.more).find("321") != std::string::npos;
            const lumora_test::Rows rgb = lumora_test::cutRows(lumora_test::readRows(*frame), size_t(l.columns) * 4);
            const lumora_test::Rows first = gdalBand(image, 0, l.columns, l.rows, 3, 1);
            // Follows the file's first band into the composite: byte 0 of the pixel is red and
            // byte 2 is blue. For column 3 that is byte 12 in file order and byte 14 with BAND_RGB
            // 321.
            for (int r = 0; r < l.rows; ++r)
                for (int col = 0; col < l.columns; ++col)
                    EXPECT_EQ(rgb[size_t(r)][size_t(col * 4 + (blueFirst ? 2 : 0))], first[size_t(r)][size_t(col)]);
        }
    }
}

TEST_F(GeospotGdalTest, WorldFilesAndKeywordProjectionFilesAgreeWithGdalinfo)
{
    SpotLayout l;
    l.columns = 8;
    l.rows = 6;
    struct Case {
        const char* name;
        const char* worldFile;
        const char* world;
    };
    // A world file lists the x size, the two rotation terms, the y size, and then the centre of
    // the upper-left pixel. "north up" therefore has its left edge at 1000.25 - 1.25 = 999 and its
    // top at 5000.75 + 1.25 = 5002. "turned" has the cosine and sine of 30 degrees, so its pixels
    // are 1 by 1. Both the .blw and the .wld extension are covered.
    const Case cases[] = {
        {"north up", "north up.blw", "2.5\n0\n0\n-2.5\n1000.25\n5000.75\n"},
        {"rotated", "rotated.blw", "2\n0.5\n0.5\n-2\n100\n200\n"},
        {"turned", "turned.wld", "0.8660254037844386\n0.5\n0.5\n-0.8660254037844386\n-20\n40\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = writeSetFor(c.name, l);
        // The world file must share the image's base name and be in place before either reader
        // opens the set. This header has no map keywords of its own, so the position has to come
        // from the world file.
        fixture(c.worldFile, Bytes(c.world, c.world + std::strlen(c.world)));
        const std::string json = lumora_test::commandOutput("gdalinfo -json " + quoted(image));
        std::unique_ptr<ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(image)));
        std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
        std::unique_ptr<FormatCodecCorrelation> correlation(dynamic_cast<FormatCodecCorrelation*>(
            frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty)));
        ASSERT_NE(correlation, nullptr);
        Point3d lowerLeft;
        Vector2d pixel;
        double rotation = 0;
        correlation->getPosition(lowerLeft);
        correlation->getPixelSize(pixel);
        correlation->getRotation(rotation);
        // The corners from the lower-left one along the turned edges.
        const double ex = std::cos(rotation), ey = std::sin(rotation);
        const double width = l.columns * pixel.x, height = l.rows * pixel.y;
        const double corners[4][2] = {
            {lowerLeft.x, lowerLeft.y},
            {lowerLeft.x + width * ex, lowerLeft.y + width * ey},
            {lowerLeft.x - height * ey, lowerLeft.y + height * ex},
            {lowerLeft.x + width * ex - height * ey, lowerLeft.y + width * ey + height * ex},
        };
        // The names are gdalinfo's JSON keys and must stay in the same order as the corners above.
        const char* names[4] = {"lowerLeft", "lowerRight", "upperLeft", "upperRight"};
        for (int i = 0; i < 4; ++i) {
            const std::vector<double> gdal = lumora_test::gdalinfoNumbers(json, names[i], 2);
            ASSERT_EQ(gdal.size(), 2u) << names[i];
            EXPECT_NEAR(corners[i][0], gdal[0], 1e-6) << names[i];
            EXPECT_NEAR(corners[i][1], gdal[1], 1e-6) << names[i];
        }
    }

    // A keyword projection file: gdalinfo finds UTM zone 33 on WGS 84, and so do we.
    const std::string image = writeSetFor("projected", l, "ULXMAP 500000\nULYMAP 4000000\nXDIM 30\nYDIM 30\n");
    const char* keywords =
        "Projection UTM\nZone 33\nDatum WGS84\nUnits METERS\nSpheroid WGS84\nXshift 0.0\n"
        "Yshift 0.0\nParameters\n";
    // The projection file is matched to the image by base name, so it has to be written before
    // gdalinfo and the codec look at the set.
    fixture("projected.prj", Bytes(keywords, keywords + std::strlen(keywords)));
    // The plain report is used here, not the JSON one, because the check is a text search in the
    // coordinate system's description.
    const std::string info = lumora_test::commandOutput("gdalinfo " + quoted(image));
    EXPECT_NE(info.find("UTM zone 33N"), std::string::npos) << info;
    EXPECT_NE(info.find("WGS"), std::string::npos) << info;
    std::unique_ptr<ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(image)));
    std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
    std::unique_ptr<FormatCodecCorrelation> correlation(
        dynamic_cast<FormatCodecCorrelation*>(frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty)));
    StringBuffer words;
    correlation->getCoordinateSystemText(words);
    // The engine's wording differs from GDAL's, which adds the N for north, so the two texts are
    // checked separately and not against each other.
    EXPECT_EQ(utf8Text(words), "WGS84 UTM zone 33");
    int unit = 0;
    correlation->getUnits(unit);
    EXPECT_EQ(unit, FormatCodecCorrelation::Metre);
}

TEST_F(GeospotGdalTest, GdalsPackedSamplesAreRecognisedButNotDecoded)
{
    // Values stay below 16 so that they fit the four bits asked for with NBITS=4.
    const SampleFunction sample = [](int, int r, int c) { return uint32_t((r + c) % 16); };
    const std::string image = toEhdr(writeArray("nibbles", 8, 4, 1, "Byte", 1, sample), "nibbles", "-co NBITS=4");
    // Makes sure GDAL really wrote packed samples, matching its column spacing in the header.
    // Without this, a GDAL that ignored the option would make the checks below test an ordinary
    // 8-bit file.
    ASSERT_NE(lumora_test::readText(path("nibbles.hdr")).find("NBITS          4"), std::string::npos);
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(image), nullptr), ImageFormatCodec::NotDecodable);
    // Starts as null so that the last check shows the search itself set it: the registry must name
    // this codec as the owner of the file even though the answer is NotDecodable.
    const ImageFormatCodec* codec = nullptr;
    EXPECT_EQ(FileReadDescriptor::isDecodableFile(fileSpec(image), codec), ImageFormatCodec::NotDecodable);
    EXPECT_NE(dynamic_cast<const GeospotFormatCodec*>(codec), nullptr);
}
