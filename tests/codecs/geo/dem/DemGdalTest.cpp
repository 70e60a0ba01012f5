// DEM files of GDAL's writer read through the engine, and DEM files of the
// codec's writer read by GDAL: the same elevations, size and extent both ways.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/geo/dem/DemFormatCodec.h"
#include "codecs/geo/dem/DemProperty.h"
#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/codec/FormatCodecGeoCorrelation.h"
#include "imbra/codec/FormatCodecLibrary.h"
#include "imbra/codec/WriteImageFile.h"
#include "imbra/image/RowProvider.h"
#include "tests/support/CodecRegistries.h"
#include "tests/support/Commands.h"
#include "tests/support/MemoryRows.h"
#include "tests/support/RowReaders.h"

using namespace Imbra;
using namespace lumora_test;

namespace {

// Builds small elevation grids, passes them through gdal_translate or the codec's own writer, and
// compares what the engine and GDAL's tools then say about the same file. In one direction a grid
// becomes ASCII text, a GeoTIFF and at last a DEM, which the engine reads while gdalinfo supplies
// the size and corners to compare with. In the other, the codec writes rows of floats, and both
// GDAL's ASCII export and the engine read them back. A void changes its form on the way: the
// engine shows it as the largest finite float, while an ASCII grid uses a whole number named in
// its header.
constexpr float kVoid = 3.4028235e38f;
constexpr int kNoData = -32767;

// A grid of whole elevations, north row first, and where it lies.
struct Grid {
    std::vector<std::vector<int>> rows;
    // The outer west and south edges of the raster, not the centres of its corner cells, in the
    // units of the coordinate system: metres or degrees here.
    double west, south, cell;
    int epsg;
};

// An ESRI ASCII grid of the values.
std::string asciiGrid(const Grid& g)
{
    // Seventeen significant digits carry a double through text unchanged. With the stream's
    // default of six, a cell size of 1/1200 and a northing of 4199985 would both be rounded, and
    // the corners would no longer match.
    std::ostringstream text;
    text.precision(17);
    // The column count comes from the first row, so the grid needs at least one row, and all its
    // rows must be equally long.
    text << "ncols " << g.rows[0].size() << "\nnrows " << g.rows.size() << "\nxllcorner " << g.west << "\nyllcorner "
         << g.south << "\ncellsize " << g.cell << "\nNODATA_value " << kNoData << "\n";
    for (const auto& row : g.rows) {
        for (int v : row)
            text << v << " ";
        text << "\n";
    }
    return text.str();
}

// The grid of an ASCII grid text.
Grid parseAsciiGrid(const std::string& text, double& noData)
{
    std::istringstream in(text);
    // The EPSG code stays 0, since the text of an ASCII grid names no coordinate system.
    Grid g{{}, 0, 0, 0, 0};
    int columns = 0, rows = 0;
    std::string key;
    // The header is taken as six pairs of key and value in any order. The elevations follow
    // without a mark of their own, so the count of pairs is what tells where they begin. A key
    // that does not appear leaves its value, noData included, as it was.
    for (int i = 0; i < 6 && in >> key; ++i) {
        if (key == "ncols")
            in >> columns;
        else if (key == "nrows")
            in >> rows;
        else if (key == "xllcorner")
            in >> g.west;
        else if (key == "yllcorner")
            in >> g.south;
        else if (key == "cellsize")
            in >> g.cell;
        else if (key == "NODATA_value")
            in >> noData;
    }
    for (int r = 0; r < rows; ++r) {
        g.rows.emplace_back();
        for (int c = 0; c < columns; ++c) {
            double v = 0;
            in >> v;
            // Read as a double first, so that a value printed with a decimal point is consumed
            // whole; the fraction is then cut off.
            g.rows.back().push_back(static_cast<int>(v));
        }
    }
    return g;
}

// The numbers after a label of gdalinfo's report.
std::string after(const std::string& text, const std::string& label)
{
    const size_t at = text.find(label);
    // An empty result makes the sscanf calls of gdalView match nothing, so their numbers stay zero
    // and the comparisons fail instead of the parsing.
    if (at == std::string::npos)
        return std::string();
    // On a last line without a line break, find gives npos and the length becomes huge; substr
    // then stops at the end of the text.
    return text.substr(at + label.size(), text.find('\n', at) - at - label.size());
}

// Size and corners as gdalinfo reports them (from its origin and pixel
// size, which it prints in full).
struct GdalView {
    int width = 0, height = 0;
    double lowerLeftX = 0, lowerLeftY = 0, upperRightX = 0, upperRightY = 0;
    double cellX = 0, cellY = 0;
};

// Turns gdalinfo's upper left origin and signed pixel size into the lower left and upper right
// corners that the codec's correlation is compared with.
GdalView gdalView(const std::string& file)
{
    const std::string info = commandOutput("gdalinfo '" + file + "'");
    GdalView v;
    double originX = 0, originY = 0, pixelX = 0, pixelY = 0;
    std::sscanf(after(info, "Size is ").c_str(), "%d, %d", &v.width, &v.height);
    std::sscanf(after(info, "Origin = (").c_str(), "%lf,%lf", &originX, &originY);
    std::sscanf(after(info, "Pixel Size = (").c_str(), "%lf,%lf", &pixelX, &pixelY);
    v.cellX = pixelX;
    // The pixel height of a north-up raster is negative in gdalinfo's report; the sign is turned
    // so that both cell sizes are positive.
    v.cellY = -pixelY;
    v.lowerLeftX = originX;
    // Adding the negative pixel height goes south. For the UTM grid, 4200135 + 5 * -30 gives
    // 4199985, its southern edge.
    v.lowerLeftY = originY + v.height * pixelY;
    v.upperRightX = originX + v.width * pixelX;
    v.upperRightY = originY;
    return v;
}

class DemGdalTest : public RegisteredCodecSessionTest {
protected:
    void SetUp() override
    {
        // The base class sets up first, since the skip below returns from this method. A skip in
        // SetUp also keeps the test body from running.
        RegisteredCodecSessionTest::SetUp();
        if (!haveTool("gdal_translate") || !haveTool("gdalinfo"))
            GTEST_SKIP() << "gdal_translate and gdalinfo (gdal-bin) are needed";
    }
    // GDAL's DEM of the grid, made from a GeoTIFF of it.
    std::string gdalDem(const Grid& g, const std::string& name)
    {
        writeText(path(name + ".asc"), asciiGrid(g));
        // The ASCII grid carries no coordinate system, so -a_srs assigns it here; the DEM made in
        // the next step takes its reference from this GeoTIFF.
        commandOutput("gdal_translate -q -of GTiff -ot Float32 -a_srs EPSG:" + std::to_string(g.epsg) + " '" +
                      path(name + ".asc") + "' '" + path(name + ".tif") + "'");
        commandOutput("gdal_translate -q -of USGSDEM '" + path(name + ".tif") + "' '" + path(name + ".dem") + "'");
        return path(name + ".dem");
    }
    // The elevations as the engine shows them, north row first.
    std::vector<std::vector<float>> engineRows(const std::string& file, Size& size)
    {
        // The size is filled in before the provider is asked for, so the caller has it even when
        // no provider comes and the rows are empty.
        FileReadDescriptor descriptor(fileSpec(file));
        descriptor.size(size);
        std::unique_ptr<RowProviderInterface> provider(descriptor.newScaledRowProvider(1.0, 0));
        std::vector<std::vector<float>> values;
        if (!provider)
            return values;
        for (const auto& row : readRows(*provider)) {
            values.emplace_back(static_cast<size_t>(size.width));
            // Copies exactly the image's width in floats from the start of the row, as the
            // provider's rows may be longer than that.
            std::memcpy(values.back().data(), row.data(), values.back().size() * sizeof(float));
        }
        return values;
    }
    static std::unique_ptr<FormatCodecGeoCorrelation> correlationOf(const std::string& file)
    {
        // Gives null when the file has no correlation or one of another type, which the caller has
        // to check. The result belongs to the caller and is used after this descriptor is gone.
        FileReadDescriptor descriptor(fileSpec(file));
        std::unique_ptr<FormatCodecPropertyInterface> property(
            descriptor.getProperty(FormatCodecPropertyInterface::CorrelationProperty));
        return std::unique_ptr<FormatCodecGeoCorrelation>(dynamic_cast<FormatCodecGeoCorrelation*>(property.release()));
    }
};

// The grids of the fixtures: voids and negative heights, in UTM on a grid of
// cell centres at whole spacings, and in geographic coordinates.
const Grid kUtmGrid{{{-12, 0, 7, 15}, {kNoData, 100, -400, 3}, {33, -1, 5, kNoData}, {1, 2, 3, 4}, {9, 8, 7, 6}},
                    299985,
                    4199985,
                    30,
                    26918};
// A cell of 1/1200 degree is 3 arc-seconds. The western edge of -77.5 degrees is -279000
// arc-seconds and the southern edge of 38.5 degrees is 138600, so the expected corners are whole
// numbers in the codec's units.
const Grid kGeographicGrid{
    {{1, 2, 3, 4, 5}, {-5, kNoData, 7, 8, 9}, {9, 10, 11, 120, -3000}}, -77.5, 38.5, 1.0 / 1200, 4326};

} // namespace

TEST_F(DemGdalTest, GdalDemsReadAsTheirGrids)
{
    for (const Grid* grid : {&kUtmGrid, &kGeographicGrid}) {
        const bool geographic = grid->epsg == 4326;
        const std::string file = gdalDem(*grid, geographic ? "geographic" : "utm");
        // Compares pointers: detection has to give the very codec object that the library holds
        // under the DEM key.
        EXPECT_EQ(detected(file), InternalFormatCodecLibrary::codecByKey(InternalFormatCodecLibrary::DemKey));
        Size size;
        const std::vector<std::vector<float>> rows = engineRows(file, size);
        const GdalView gdal = gdalView(file);
        EXPECT_EQ(size.width, gdal.width) << file;
        EXPECT_EQ(size.height, gdal.height) << file;
        // Stops the test on a wrong row count, because the loops below index the grid with the
        // engine's row numbers.
        ASSERT_EQ(rows.size(), grid->rows.size()) << file;
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c) {
                const int want = grid->rows[r][c];
                // Exact comparison is sound, as whole numbers of this size have exact floats. The
                // grid's -32767 must come back as the engine's own void value.
                EXPECT_EQ(rows[r][c], want == kNoData ? kVoid : float(want)) << file << " row " << r << " column " << c;
            }

        // Corners as gdalinfo gives them, in arc-seconds for geographic files.
        const std::unique_ptr<FormatCodecGeoCorrelation> correlation = correlationOf(file);
        ASSERT_NE(correlation, nullptr) << file;
        // gdalinfo reports degrees and the correlation arc-seconds, so -77.5 is compared as
        // -279000. UTM metres are compared as they are.
        const double unit = geographic ? 3600 : 1;
        Point3d position;
        Vector2d pixel;
        correlation->getPosition(position);
        correlation->getPixelSize(pixel);
        EXPECT_NEAR(position.x, gdal.lowerLeftX * unit, 1e-6) << file;
        EXPECT_NEAR(position.y, gdal.lowerLeftY * unit, 1e-6) << file;
        // The position is the lower left corner and the pixel size is positive upwards, so adding
        // the whole extent must reach the opposite corner: 299985 + 4 * 30 = 300105 for the UTM
        // grid.
        EXPECT_NEAR(position.x + size.width * pixel.x, gdal.upperRightX * unit, 1e-6) << file;
        EXPECT_NEAR(position.y + size.height * pixel.y, gdal.upperRightY * unit, 1e-6) << file;
        int units = 0, epsg = 0;
        correlation->getUnits(units);
        EXPECT_EQ(units, geographic ? FormatCodecCorrelation::ArcSecond : FormatCodecCorrelation::Metre);
        correlation->getHorizontalCoordinateSystem(epsg);
        EXPECT_EQ(epsg, grid->epsg) << file;
    }
}

// Float elevations through the codec's writer: GDAL reads them as their
// whole counts, over the same extent, and the codec reads them back equal.
TEST_F(DemGdalTest, WrittenDemsReadInGdalAndBack)
{
    // North row first. The fractions have both signs to tell cutting from rounding down: -7.5 must
    // become -7 and -400.25 must become -400. The largest float and NaN are two ways to write a
    // void.
    const std::vector<std::vector<float>> written = {
        {12.75f, 0, -7.5f, kVoid}, {100, -400.25f, 3, 1}, {33, -1, 5, std::nanf("")}};
    for (const bool geographic : {false, true}) {
        const std::string file = path(geographic ? "ours-geographic.dem" : "ours-utm.dem");
        const DemFormatCodec& codec = *static_cast<const DemFormatCodec*>(
            InternalFormatCodecLibrary::codecByKey(InternalFormatCodecLibrary::DemKey));
        std::unique_ptr<WriteImageFileInterface> out(codec.newWriteImageFile());
        ASSERT_TRUE(out->setFileSpecifier(fileSpec(file)));
        std::unique_ptr<WriteImageFileFrameInterface> frame(out->newFrame());
        frame->setDataModelType(DataModel::KindGeneric);
        frame->setBitsPerPixel(32);
        // Rows come first, then columns: three rows of four elevations, as in the table above.
        frame->setDimensions(3, 4);
        std::unique_ptr<FormatCodecPropertyInterface> offered(
            frame->newProperty(FormatCodecPropertyInterface::CorrelationProperty));
        // The frame offers an empty property of the codec's own type to fill in. The pointer is a
        // view into the object that offered owns, so it stays valid until the end of this pass.
        auto* correlation = dynamic_cast<DemCorrelation*>(offered.get());
        ASSERT_NE(correlation, nullptr);
        if (geographic) {
            // Written in degrees here, though a geographic DEM reads back in arc-seconds; the
            // writer has to convert.
            correlation->setUnits(FormatCodecCorrelation::Degree);
            correlation->setPosition(Point3d(-77.5, 38.5, 0.0));
            correlation->setPixelSize(Vector2d(1.0 / 1200, 1.0 / 1200));
            correlation->setHorizontalCoordinateSystem(4326);
        } else {
            correlation->setPosition(Point3d(299985.0, 4199985.0, 0.0));
            correlation->setPixelSize(Vector2d(30.0, 30.0));
            correlation->setHorizontalCoordinateSystem(32618);
        }
        correlation->setCitation(AsciiStringBuffer("ROUND TRIP"));
        ASSERT_TRUE(frame->setProperty(correlation));
        // The writer takes rows of raw bytes, so the four floats of a row are copied bit for bit
        // into 16 bytes.
        Rows bytes;
        for (const auto& row : written) {
            bytes.emplace_back(row.size() * 4);
            std::memcpy(bytes.back().data(), row.data(), bytes.back().size());
        }
        MemoryRowIterator rows(bytes, 4);
        // The writer object still exists when gdalinfo opens the file below, so this call must
        // leave a complete file on disk.
        ASSERT_EQ(out->writeFrame(frame.get(), &rows), 1);

        const GdalView gdal = gdalView(file);
        const double west = geographic ? -77.5 : 299985, south = geographic ? 38.5 : 4199985;
        const double cell = geographic ? 1.0 / 1200 : 30;
        EXPECT_EQ(gdal.width, 4) << file;
        EXPECT_EQ(gdal.height, 3) << file;
        // Tolerances are fractions of a cell, so that one rule serves both cases. A fixed 1e-6
        // would be tiny against 30 metres but more than a thousandth of a cell of 1/1200 degree.
        EXPECT_NEAR(gdal.cellY, cell, cell * 1e-9) << file;
        EXPECT_NEAR(gdal.lowerLeftX, west, cell * 1e-6) << file;
        EXPECT_NEAR(gdal.lowerLeftY, south, cell * 1e-6) << file;
        EXPECT_NEAR(gdal.upperRightX, west + 4 * cell, cell * 1e-6) << file;
        EXPECT_NEAR(gdal.upperRightY, south + 3 * cell, cell * 1e-6) << file;

        commandOutput("gdal_translate -q -of AAIGrid '" + file + "' '" + file + ".asc'");
        // GDAL names its void value in the exported header; taking it from there keeps the test
        // free of an assumption about the number.
        double noData = 0;
        const Grid back = parseAsciiGrid(readText(file + ".asc"), noData);
        ASSERT_EQ(back.rows.size(), 3u) << file;
        Size size;
        const std::vector<std::vector<float>> ours = engineRows(file, size);
        ASSERT_EQ(ours.size(), 3u);
        for (size_t r = 0; r < 3; ++r)
            for (size_t c = 0; c < 4; ++c) {
                const float v = written[r][c];
                const bool isVoid = v == kVoid || std::isnan(v);
                // Both readers must show the fraction cut towards zero, so 12.75 gives 12. They
                // differ in voids: GDAL's export has its NODATA number, the engine the largest
                // float.
                EXPECT_EQ(back.rows[r][c], isVoid ? int(noData) : int(std::trunc(v))) << file << " " << r << " " << c;
                EXPECT_EQ(ours[r][c], isVoid ? kVoid : std::trunc(v)) << file << " " << r << " " << c;
            }
    }
}
