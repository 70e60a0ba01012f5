// The TIFF writer through the write descriptor: every model the codec
// writes, tiled and in strips, read back by libtiff and by the library's own
// reader; the tag table, row packing, strip and tile layouts, GeoTIFF keys
// and side files, and writes that fail or are stopped.

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <geotiff/geotiff.h>
#include <geotiff/xtiffio.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include "codecs/tiff/GeoTiffCorrelation.h"
#include "codecs/tiff/TiffFormatCodec.h"
#include "codecs/tiff/TiffProperty.h"
#include "codecs/tiff/TiffWriteFile.h"
#include "imbra/codec/CompanionFiles.h"
#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/codec/FileWriteDescriptor.h"
#include "imbra/codec/FormatCodecGeoCorrelation.h"
#include "imbra/codec/WorldFile.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/BitonalModel.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/ImagePixel.h"
#include "imbra/image/ProgressCallback.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel.h"
#include "imbra/image/RgbPaletteModel.h"
#include "tests/codecs/tiff/TiffStoredRows.h"
#include "tests/support/Commands.h"
#include "tests/support/FileBytes.h"
#include "tests/support/MemoryRows.h"
#include "tests/support/ScratchSessionTest.h"

using namespace Imbra;
using namespace lumora_test;
using TiffTesting::storedRows;

namespace {

// Pseudo-random bytes of one row in the model's layout, with bits past the
// used ones clear (so that what is written is what must come back).
std::vector<unsigned char> patternRow(const DataModel& model, int width, int row)
{
    // The full length of a library row, which may go past the last pixel; the bytes after
    // usedBytes stay zero.
    const int bytes = Imbra::rowBytes(width, model.dataType());
    std::vector<unsigned char> out(static_cast<size_t>(bytes), 0);
    // Rounded up to whole bytes: 37 bitonal pixels use (37 + 7) / 8 = 5.
    const int usedBytes = (width * bitsPerPixelOf(model.dataType()) + 7) / 8;
    // The seed depends on the row alone, so each row differs from the others and repeated calls
    // give the same bytes. The + 1 keeps row 0 from starting at zero.
    unsigned state = 2654435761u * static_cast<unsigned>(row + 1);
    for (int i = 0; i < usedBytes; ++i) {
        state = state * 1103515245u + 12345u;
        // Takes bits 16 to 23, since the low bits of such a generator repeat after short cycles.
        out[i] = static_cast<unsigned char>(state >> 16);
    }
    const int bitsUsed = model.bitsUsedPerPixel();
    // One byte a pixel, cut to the bits in use: 4 bits leave 0 to 15. The mask follows the bits,
    // not the number of colours, so an 8-bit index may lie past a palette of 16.
    if (model.dataModelType() == DataModel::KindPalette || model.dataModelType() == DataModel::KindGray) {
        for (int i = 0; i < width; ++i)
            out[i] = static_cast<unsigned char>(out[i] & ((1 << bitsUsed) - 1));
    } else if (model.dataModelType() == DataModel::KindRgb && bitsUsed == 24) {
        // The reader gives 24-bit pixels an opaque fourth byte.
        for (int i = 0; i < width; ++i)
            out[4 * i + 3] = 255;
    } else if (model.dataModelType() == DataModel::KindBitonal && width % 8) {
        // Pixels fill a byte from the high bit down. At width 37 the last byte has 5 pixels, so
        // the mask is 0xF8 and the low 3 bits are cleared.
        out[usedBytes - 1] = static_cast<unsigned char>(out[usedBytes - 1] & (0xFF << (8 - width % 8)));
    } else if (model.dataModelType() == DataModel::KindGeneric && model.dataType() == DataModel::SixteenBit &&
               bitsUsed < 16) {
        // The high byte of a value comes second. With 12 bits used, its mask is (1 << 4) - 1 = 15,
        // so values stay within 0 to 4095. The shift needs at least 8 used bits.
        for (int i = 0; i < width; ++i)
            out[2 * i + 1] = static_cast<unsigned char>(out[2 * i + 1] & ((1 << (bitsUsed - 8)) - 1));
    }
    return out;
}

// The rows follow from the arguments alone, so a test can ask for them twice, once to write and
// once to compare.
std::vector<std::vector<unsigned char>> patternRows(const DataModel& model, int width, int height)
{
    std::vector<std::vector<unsigned char>> rows;
    for (int r = 0; r < height; ++r)
        rows.push_back(patternRow(model, width, r));
    return rows;
}

// Organization: -1 none, 0 one strip, 1 tiles, 2 strips.
struct WriteRequest {
    // At -1 write() does not touch the organization property, and the writer's own default decides
    // the layout.
    int organization = -1;
    // Read only for organization 1, as stripRows is only for 2.
    int tileWidth = 0, tileHeight = 0;
    int stripRows = 0;
    // Runs after the organization is set and just before the rows are written; may be left empty.
    std::function<void(FileWriteDescriptor&)> moreProperties;
};

// Gives the tests a codec that is registered with the session, and write(), which takes rows
// through the whole write descriptor. A test that needs another order of properties, or the file
// object itself, builds its own.
class TiffWriteFileTest : public ScratchSessionTest {
protected:
    void SetUp() override
    {
        // The base set-up goes first, as the next line already uses the session. A fatal failure
        // in SetUp keeps the test body from running.
        ScratchSessionTest::SetUp();
        ASSERT_TRUE(theSession()->addCodec(&codec_));
    }

    // Writes rows of the model; answers the write descriptor's result.
    int write(const std::string& file, const DataModel& model, int width,
              const std::vector<std::vector<unsigned char>>& rows, const WriteRequest& request = WriteRequest())
    {
        FileWriteDescriptor descriptor(&codec_);
        EXPECT_TRUE(descriptor.setFileSpecifier(fileSpec(file)));
        // The height is the number of rows, so the frame and the row provider cannot disagree
        // here.
        descriptor.createImageFrame(model, Size(width, static_cast<int>(rows.size())));
        if (request.organization >= 0) {
            // The property object belongs to this function: it is fetched, changed and handed back
            // through setProperty below.
            std::unique_ptr<FormatCodecPropertyInterface> property(
                descriptor.getProperty(FormatCodecPropertyInterface::DataOrganizationProperty));
            FormatCodecDataOrganization* organization = dynamic_cast<FormatCodecDataOrganization*>(property.get());
            EXPECT_NE(organization, nullptr);
            // A second check after EXPECT_NE, which does not stop the function; 0 is also what a
            // failed write answers.
            if (!organization)
                return 0;
            EXPECT_TRUE(organization->setOrganization(request.organization));
            // The qualified name calls the base class's setTileSize itself, with no virtual
            // dispatch to an override in the object's own class.
            if (request.organization == 1)
                organization->FormatCodecDataOrganization::setTileSize(request.tileWidth, request.tileHeight);
            if (request.organization == 2)
                organization->setStripRows(request.stripRows);
            EXPECT_TRUE(descriptor.setProperty(organization));
        }
        // Calling an empty std::function would throw, hence the test.
        if (request.moreProperties)
            request.moreProperties(descriptor);
        return descriptor.writeImageFrame(new MemoryRowProvider(model, width, rows));
    }

    TiffFormatCodec codec_{2};
};

// The stored layout of a library row: the writer's packing.
std::vector<unsigned char> storedForm(const DataModel& model, int width, const std::vector<unsigned char>& row)
{
    // Three cases: 24-bit RGB loses its fourth byte, 4-bit samples go two to a byte, and other
    // rows keep their bytes without the padding at the end.
    const int bits = model.bitsUsedPerPixel();
    if (model.dataModelType() == DataModel::KindRgb && bits == 24) {
        std::vector<unsigned char> out;
        // Keeps three of every four bytes, so 37 pixels shrink from 148 bytes to 111.
        for (int i = 0; i < width; ++i)
            out.insert(out.end(), row.begin() + 4 * i, row.begin() + 4 * i + 3);
        return out;
    }
    if ((model.dataModelType() == DataModel::KindPalette || model.dataModelType() == DataModel::KindGray) &&
        bits == 4) {
        // The first pixel of a pair goes to the high half: 1, 2, 3 becomes 0x12, 0x30. An odd
        // width leaves the last low half zero.
        std::vector<unsigned char> out(static_cast<size_t>((width + 1) / 2), 0);
        for (int i = 0; i < width; ++i)
            out[i / 2] = static_cast<unsigned char>(out[i / 2] | ((row[i] & 15) << (i % 2 ? 0 : 4)));
        return out;
    }
    const int bytes = (width * bitsPerPixelOf(model.dataType()) + 7) / 8;
    return std::vector<unsigned char>(row.begin(), row.begin() + bytes);
}

// Answers -1 both for a file that does not open and for a tag it lacks, so the tests write -1 for
// "not in the file". It suits only tags with a single 16-bit or 32-bit integer value.
int tagInt(const std::string& file, uint32_t tag)
{
    TIFF* tif = XTIFFOpen(file.c_str(), "r");
    if (!tif)
        return -1;
    uint32_t value32 = 0;
    uint16_t value16 = 0;
    int result = -1;
    const TIFFField* field = TIFFFieldWithTag(tif, tag);
    // libtiff writes through the pointer in the size registered for the tag. A LONG tag therefore
    // needs the 32-bit variable; with the 16-bit one it would write past its end.
    if (field && TIFFFieldDataType(field) == TIFF_LONG) {
        if (TIFFGetField(tif, tag, &value32))
            result = static_cast<int>(value32);
    } else if (TIFFGetField(tif, tag, &value16)) {
        result = value16;
    }
    XTIFFClose(tif);
    return result;
}

std::vector<RgbColor> sixteenColours()
{
    std::vector<RgbColor> colours;
    // The channels run differently, so swapped ones would show: entry 7 is (112, 143, 3), its blue
    // being 259 & 255.
    for (int i = 0; i < 16; ++i)
        colours.emplace_back(i * 16, 255 - i * 16, (i * 37) & 255);
    return colours;
}

} // namespace

// Each model is checked twice per layout: the stored bytes against storedForm(), then the
// library's reader against the rows first given. The first check would catch a packing error that
// writer and reader share.
TEST_F(TiffWriteFileTest, EveryWritableModelRoundTripsTiledAndInStrips)
{
    const std::vector<RgbColor> colours = sixteenColours();
    struct Case {
        const char* name;
        std::shared_ptr<DataModel> model;
    };
    const Case cases[] = {
        {"bitonal", std::make_shared<BitonalModel>()},
        {"gray", std::make_shared<RgbGrayModel>()},
        {"palette 8", std::make_shared<RgbPaletteModel>(8, 16, colours.data())},
        {"rgb", std::make_shared<RgbModel>(false, 1)},
        {"rgba", std::make_shared<RgbModel>(true, 1)},
        {"unsigned 16", std::make_shared<DataModel>(DataModel::UnsignedInteger, DataModel::SixteenBit, 16)},
        {"unsigned 16 of 12", std::make_shared<DataModel>(DataModel::UnsignedInteger, DataModel::SixteenBit, 12)},
        {"signed 16", std::make_shared<DataModel>(DataModel::SignedInteger, DataModel::SixteenBit, 16)},
        {"signed 32", std::make_shared<DataModel>(DataModel::SignedInteger, DataModel::ThirtyTwoBit, 32)},
        {"float 32", std::make_shared<DataModel>(DataModel::Float, DataModel::ThirtyTwoBit, 32)},
    };
    // With 16 x 16 tiles this gives 3 x 2 tiles, the last ones 5 columns wide and 5 rows high. The
    // width is also no multiple of 8, so bitonal rows end in a partial byte.
    const int width = 37, height = 21;
    for (const Case& c : cases) {
        ASSERT_TRUE(codec_.isCompatibleDataModel(*c.model, Size(width, height))) << c.name;
        for (int tiled = 0; tiled < 2; ++tiled) {
            SCOPED_TRACE(std::string(c.name) + (tiled ? " tiled" : " strips"));
            // The case's index, not its name, goes into the file name, and every run gets a file
            // of its own.
            const std::string file = path(std::string("model-") + std::to_string(&c - cases) + "-" +
                                          std::to_string(tiled) + ".tif");
            const auto rows = patternRows(*c.model, width, height);
            WriteRequest request;
            // The strip pass leaves the organization alone, so it tests the writer's default.
            request.organization = tiled ? 1 : -1;
            request.tileWidth = 16;
            request.tileHeight = 16;
            ASSERT_EQ(write(file, *c.model, width, rows, request), 1);

            // The tag is there only in a tiled file, so this shows that the request took effect.
            EXPECT_EQ(tagInt(file, TIFFTAG_TILEWIDTH), tiled ? 16 : -1);
            const auto stored = storedRows(file);
            ASSERT_EQ(stored.size(), rows.size());
            for (int r = 0; r < height; ++r)
                ASSERT_EQ(stored[r], storedForm(*c.model, width, rows[r])) << "row " << r;

            // The library's own reader gives back the library rows (its
            // tiled rows are those of 1-bit, 8-bit and RGB images).
            if (tiled && c.model->dataModelType() == DataModel::KindGeneric)
                continue;
            FileReadDescriptor reader(fileSpec(file), &codec_);
            Size size;
            reader.size(size);
            EXPECT_EQ(size.width, width);
            EXPECT_EQ(size.height, height);
            ASSERT_NE(reader.dataModel(), nullptr);
            EXPECT_EQ(reader.dataModel()->dataType(), c.model->dataType());
            EXPECT_EQ(reader.dataModel()->sampleFormat(), c.model->sampleFormat());
            std::unique_ptr<RowProviderInterface> back(reader.newRowProvider());
            ASSERT_NE(back, nullptr);
            // Sized by the provider that fills it, whose rows may be longer than the pixels need.
            DataBuffer row(back->rowBytes());
            // Only bytes that hold pixels are compared: 5 for bitonal, 74 for 16-bit data, 148 for
            // RGB.
            const size_t used = static_cast<size_t>((width * bitsPerPixelOf(c.model->dataType()) + 7) / 8);
            for (int r = 0; r < height; ++r) {
                // Every call moves on by one row, so the loop must read them all in order.
                back->getNextRow(row);
                ASSERT_EQ(std::vector<unsigned char>(row.data(), row.data() + used),
                          std::vector<unsigned char>(rows[r].begin(), rows[r].begin() + used))
                    << "row " << r;
            }
        }
    }
}

// Rows of images composed from tiles carry whatever their buffer held past
// the last pixel; the file holds those bits clear, in strips and in tiles.
TEST_F(TiffWriteFileTest, BitsPastTheLastPixelOfBitonalRowsAreWrittenClear)
{
    BitonalModel bitonal;
    // 45 pixels fill five bytes and 5 bits of the sixth. The low 3 bits are set here on purpose
    // and must come back clear, as 0xF8.
    const std::vector<std::vector<unsigned char>> rows(7, std::vector<unsigned char>(6, 0xFF));
    WriteRequest tiles;
    tiles.organization = 1;
    // Three tiles of 16 cover 48 columns, so the last tile also holds the 3 columns past the
    // image.
    tiles.tileWidth = tiles.tileHeight = 16;
    for (const WriteRequest& request : {WriteRequest(), tiles}) {
        SCOPED_TRACE(request.organization);
        ASSERT_EQ(write(path("padded.tif"), bitonal, 45, rows, request), 1);
        const auto stored = storedRows(path("padded.tif"));
        ASSERT_EQ(stored.size(), 7u);
        for (const auto& row : stored)
            EXPECT_EQ(std::vector<unsigned char>(row.begin(), row.begin() + 6),
                      std::vector<unsigned char>({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF8}));
    }
}

TEST_F(TiffWriteFileTest, TheTagTableFollowsTheModel)
{
    const std::vector<RgbColor> colours = sixteenColours();
    struct Case {
        const char* name;
        std::shared_ptr<DataModel> model;
        // A minSample or maxSample of -1 means that the tag must be missing. Only the 12-bit data
        // carries them: 0 and (1 << 12) - 1 = 4095, while its samples are stored in 16 bits.
        int photometric, samples, bitsPerSample, minSample, maxSample;
    };
    const Case cases[] = {
        {"bitonal", std::make_shared<BitonalModel>(), PHOTOMETRIC_MINISWHITE, 1, 1, -1, -1},
        {"gray", std::make_shared<RgbGrayModel>(), PHOTOMETRIC_MINISBLACK, 1, 8, -1, -1},
        {"palette 4", std::make_shared<RgbPaletteModel>(4, 16, colours.data()), PHOTOMETRIC_PALETTE, 1, 4, -1, -1},
        {"rgb", std::make_shared<RgbModel>(false, 1), PHOTOMETRIC_RGB, 3, 8, -1, -1},
        {"rgba", std::make_shared<RgbModel>(true, 1), PHOTOMETRIC_RGB, 4, 8, -1, -1},
        {"data 12 of 16", std::make_shared<DataModel>(DataModel::UnsignedInteger, DataModel::SixteenBit, 12),
         PHOTOMETRIC_MINISBLACK, 1, 16, 0, 4095},
    };
    for (const Case& c : cases) {
        for (int tiled = 0; tiled < 2; ++tiled) {
            SCOPED_TRACE(std::string(c.name) + (tiled ? " tiled" : ""));
            const std::string file = path("tags.tif");
            WriteRequest request;
            request.organization = tiled ? 1 : -1;
            // Both tile sides exceed the 7 x 3 image, so the tiled file is a single, partly filled
            // tile.
            request.tileWidth = request.tileHeight = 16;
            ASSERT_EQ(write(file, *c.model, 7, patternRows(*c.model, 7, 3), request), 1);
            EXPECT_EQ(tagInt(file, TIFFTAG_PHOTOMETRIC), c.photometric);
            EXPECT_EQ(tagInt(file, TIFFTAG_SAMPLESPERPIXEL), c.samples);
            EXPECT_EQ(tagInt(file, TIFFTAG_BITSPERSAMPLE), c.bitsPerSample);
            EXPECT_EQ(tagInt(file, TIFFTAG_PLANARCONFIG), PLANARCONFIG_CONTIG);
            EXPECT_EQ(tagInt(file, TIFFTAG_MINSAMPLEVALUE), c.minSample);
            EXPECT_EQ(tagInt(file, TIFFTAG_MAXSAMPLEVALUE), c.maxSample);
        }
    }

    // A 4-bit gray row of 7 columns: 4 bytes, the seventh value in the high
    // half of the last.
    DataModel gray4(DataModel::KindGray, DataModel::UnsignedInteger, DataModel::EightBit, 4);
    // The eighth byte lies past the last column and must not reach the file.
    const std::vector<std::vector<unsigned char>> rows = {{1, 2, 3, 4, 5, 6, 7, 0}};
    ASSERT_EQ(write(path("gray4.tif"), gray4, 7, rows), 1);
    EXPECT_EQ(tagInt(path("gray4.tif"), TIFFTAG_BITSPERSAMPLE), 4);
    EXPECT_EQ(storedRows(path("gray4.tif"))[0], (std::vector<unsigned char>{0x12, 0x34, 0x56, 0x70}));
}

// A model with 16 colours is written at 8 and at 4 bits. The map's length follows the bits, so at
// 8 bits 240 entries have no colour and must be zero.
TEST_F(TiffWriteFileTest, TheColourMapHasAnEntryForEverySampleValue)
{
    const std::vector<RgbColor> colours = sixteenColours();
    struct Case {
        int bitsUsed;
        size_t entries;
    };
    for (const Case& c : {Case{8, 256}, Case{4, 16}}) {
        SCOPED_TRACE(c.bitsUsed);
        RgbPaletteModel model(c.bitsUsed, 16, colours.data());
        const std::string file = path("palette.tif");
        ASSERT_EQ(write(file, model, 5, patternRows(model, 5, 2)), 1);
        TIFF* tif = XTIFFOpen(file.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        // libtiff sets these to arrays it owns, valid only while the file is open, so they are
        // compared before the close.
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        uint16_t bits = 0;
        TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue));
        // TIFFGetField does not tell the length of the arrays; it is 2 to the power of the bits.
        // This confirms the length that the loop below relies on.
        EXPECT_EQ(static_cast<size_t>(1) << bits, c.entries);
        for (size_t i = 0; i < c.entries; ++i) {
            const bool given = i < 16;
            // The map has 16-bit values: level 16 is stored as 16 x 257 = 4112.
            EXPECT_EQ(red[i], given ? colours[i].byte(0) * 257 : 0) << i;
            EXPECT_EQ(green[i], given ? colours[i].byte(1) * 257 : 0) << i;
            EXPECT_EQ(blue[i], given ? colours[i].byte(2) * 257 : 0) << i;
        }
        XTIFFClose(tif);
    }
}

// Each 8-bit level is stored as level x 257, so that readers that divide by
// 257 and readers that take the high byte read the same colours.
TEST_F(TiffWriteFileTest, ColourMapValuesAreTheLevelsTimes257)
{
    const struct {
        int level;
        uint16_t stored;
    } cases[] = {{0, 0}, {1, 257}, {128, 32896}, {255, 65535}};
    std::vector<RgbColor> colours;
    // Green runs the other way. As (255 - n) x 257 = 65535 - n x 257, level 1 gives a green of 254
    // x 257 = 65278, which is 65535 - 257.
    for (const auto& c : cases)
        colours.emplace_back(c.level, 255 - c.level, c.level);
    RgbPaletteModel model(8, static_cast<int>(colours.size()), colours.data());
    const std::string file = path("levels.tif");
    ASSERT_EQ(write(file, model, 4, patternRows(model, 4, 1)), 1);
    TIFF* tif = XTIFFOpen(file.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue));
    for (size_t i = 0; i < colours.size(); ++i) {
        EXPECT_EQ(red[i], cases[i].stored) << "level " << cases[i].level;
        EXPECT_EQ(green[i], 65535 - cases[i].stored) << "level " << 255 - cases[i].level;
        EXPECT_EQ(blue[i], cases[i].stored) << "level " << cases[i].level;
    }
    XTIFFClose(tif);

    // Read back by this codec, the colours are the levels given.
    std::unique_ptr<ReadImageFileInterface> read(codec_.newReadImageFile(fileSpec(file)));
    ASSERT_TRUE(read);
    std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(0));
    ASSERT_TRUE(frame);
    // Room for 256 colours of three bytes, the most an 8-bit palette can have, whatever size the
    // frame reports.
    std::vector<unsigned char> rgb(3 * 256);
    frame->getPalette(frame->paletteSize(), rgb.data());
    for (size_t i = 0; i < colours.size(); ++i)
        EXPECT_EQ(std::vector<unsigned char>(rgb.begin() + 3 * i, rgb.begin() + 3 * i + 3),
                  (std::vector<unsigned char>{static_cast<unsigned char>(cases[i].level),
                                              static_cast<unsigned char>(255 - cases[i].level),
                                              static_cast<unsigned char>(cases[i].level)}));
}

TEST_F(TiffWriteFileTest, StripsAndTilesAreLaidOutAsAsked)
{
    RgbGrayModel gray;
    struct Case {
        const char* name;
        int width, height;
        WriteRequest request;
        // Either the three strip numbers or the tile count applies; -1 fills the others, and a
        // positive tile count selects the tile checks below.
        int rowsPerStrip, strips, lastStripBytes, tiles;
    };
    WriteRequest none, oneStrip, strips, tiles;
    oneStrip.organization = 0;
    strips.organization = 2;
    strips.stripRows = 7;
    tiles.organization = 1;
    tiles.tileWidth = tiles.tileHeight = 128;
    // The pixels are one byte each. 481 rows in strips of 100 make five, the last with 81 rows of
    // 10 bytes = 810; 20 rows in strips of 7 leave 6 rows, 60 bytes. The first two cases fix the
    // height at which the default goes from one strip to several. 300 columns and rows need 3 x 3
    // tiles of 128.
    const Case cases[] = {
        {"480 rows", 10, 480, none, 480, 1, 4800, -1},
        {"481 rows", 10, 481, none, 100, 5, 810, -1},
        {"one strip", 10, 481, oneStrip, 481, 1, 4810, -1},
        {"strips of 7", 10, 20, strips, 7, 3, 60, -1},
        {"tiles", 300, 300, tiles, -1, -1, -1, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path("layout.tif");
        const auto rows = patternRows(gray, c.width, c.height);
        ASSERT_EQ(write(file, gray, c.width, rows, c.request), 1);
        TIFF* tif = XTIFFOpen(file.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        if (c.tiles > 0) {
            EXPECT_TRUE(TIFFIsTiled(tif));
            EXPECT_EQ(TIFFNumberOfTiles(tif), static_cast<uint32_t>(c.tiles));
            // The last tile holds rows 256 .. 299 and columns 256 .. 299;
            // the rest is zero.
            std::vector<unsigned char> tile(static_cast<size_t>(TIFFTileSize(tif)));
            // Tiles are numbered from 0 along each row of tiles, so the last of nine is 8.
            ASSERT_GT(TIFFReadEncodedTile(tif, 8, tile.data(), static_cast<tmsize_t>(tile.size())), 0);
            EXPECT_EQ(tile[0], rows[256][256]);
            // Inside this tile, row and column 299 are at 299 - 256 = 43.
            EXPECT_EQ(tile[43 * 128 + 43], rows[299][299]);
            // Column 44 would be image column 300, and row 44 below image row 300: both lie
            // outside and must be zero.
            EXPECT_EQ(tile[43 * 128 + 44], 0);
            EXPECT_EQ(tile[44 * 128], 0);
        } else {
            uint32_t rowsPerStrip = 0;
            TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
            EXPECT_EQ(rowsPerStrip, static_cast<uint32_t>(c.rowsPerStrip));
            EXPECT_EQ(TIFFNumberOfStrips(tif), static_cast<uint32_t>(c.strips));
            // The size as stored in the file. It equals rows times width only because these strips
            // are not compressed.
            EXPECT_EQ(TIFFGetStrileByteCount(tif, c.strips - 1), static_cast<uint64_t>(c.lastStripBytes));
        }
        XTIFFClose(tif);
        const auto stored = storedRows(file);
        for (int r = 0; r < c.height; ++r)
            ASSERT_EQ(stored[r], std::vector<unsigned char>(rows[r].begin(), rows[r].begin() + c.width)) << r;
    }

    // tiffinfo reports rectangular tiles as asked.
    WriteRequest wide;
    wide.organization = 1;
    // Unequal sides, so that a swapped width and length would show in the tiffinfo text.
    wide.tileWidth = 256;
    wide.tileHeight = 128;
    ASSERT_EQ(write(path("wide.tif"), gray, 300, patternRows(gray, 300, 200), wide), 1);
    const std::string info = commandOutput("tiffinfo '" + path("wide.tif") + "'");
    EXPECT_NE(info.find("Tile Width: 256 Tile Length: 128"), std::string::npos) << info;
}

// Builds its own descriptor because write() sets the organization before anything else, and here
// the compression has to be set before it.
TEST_F(TiffWriteFileTest, CompressionsChosenFromThePropertyRoundTrip)
{
    RgbModel rgb(false, 1);
    for (int kind : {TiffLzw, TiffPackBits, TiffDeflate}) {
        SCOPED_TRACE(kind);
        const std::string file = path("compressed.tif");
        const auto rows = patternRows(rgb, 33, 40);
        // The compression goes first: the organization reads it.
        {
            FileWriteDescriptor descriptor(&codec_);
            ASSERT_TRUE(descriptor.setFileSpecifier(fileSpec(file)));
            descriptor.createImageFrame(rgb, Size(33, 40));
            std::unique_ptr<FormatCodecPropertyInterface> property(
                descriptor.getProperty(FormatCodecPropertyInterface::CompressionProperty));
            TiffCompression* compression = dynamic_cast<TiffCompression*>(property.get());
            ASSERT_NE(compression, nullptr);
            int index = -1;
            // Finds the entry by its kind, so the test does not depend on the order of the list.
            // If none matches, index stays -1 and the check below ends the test.
            for (int i = 0; i < compression->count(); ++i) {
                const TiffCompressionType* member = dynamic_cast<const TiffCompressionType*>(compression->member(i));
                if (member && member->compressionKind() == kind)
                    index = i;
            }
            ASSERT_GE(index, 0);
            compression->setChoice(index);
            ASSERT_TRUE(descriptor.setProperty(compression));
            std::unique_ptr<FormatCodecPropertyInterface> organization(
                descriptor.getProperty(FormatCodecPropertyInterface::DataOrganizationProperty));
            FormatCodecDataOrganization* strips = dynamic_cast<FormatCodecDataOrganization*>(organization.get());
            ASSERT_NE(strips, nullptr);
            strips->setOrganization(2);
            // 40 rows make strips of 16, 16 and 8, so a short last strip is compressed as well.
            strips->setStripRows(16);
            ASSERT_TRUE(descriptor.setProperty(strips));
            ASSERT_EQ(descriptor.writeImageFrame(new MemoryRowProvider(rgb, 33, rows)), 1);
        }
        // Maps the library's kind to the value of libtiff's compression tag; deflate must be
        // written under the Adobe code.
        const int expected = kind == TiffLzw ? COMPRESSION_LZW : kind == TiffPackBits ? COMPRESSION_PACKBITS
                                                                                      : COMPRESSION_ADOBE_DEFLATE;
        EXPECT_EQ(tagInt(file, TIFFTAG_COMPRESSION), expected);
        const auto stored = storedRows(file);
        for (int r = 0; r < 40; ++r)
            ASSERT_EQ(stored[r], storedForm(rgb, 33, rows[r])) << r;
    }
}

TEST_F(TiffWriteFileTest, TransparencyWidensOnlyRgbWithTheAlphaByte)
{
    RgbModel rgb(false, 1);
    const auto rows = patternRows(rgb, 4, 2);
    WriteRequest request;
    bool taken = false;
    request.moreProperties = [&](FileWriteDescriptor& d) {
        TiffTransparency transparency;
        // write() does not report whether a property was accepted, so the lambda leaves the answer
        // in taken. Each later write with this request sets it anew.
        taken = d.setProperty(&transparency);
    };
    ASSERT_EQ(write(path("alpha.tif"), rgb, 4, rows, request), 1);
    EXPECT_TRUE(taken);
    // The model still has 24 bits a pixel; the fourth sample comes from the transparency property.
    EXPECT_EQ(tagInt(path("alpha.tif"), TIFFTAG_SAMPLESPERPIXEL), 4);
    const auto stored = storedRows(path("alpha.tif"));
    // 4 pixels of 4 bytes, with the fourth byte of each, 255 in these rows, now in the file.
    EXPECT_EQ(stored[1], std::vector<unsigned char>(rows[1].begin(), rows[1].begin() + 16));

    RgbGrayModel gray;
    ASSERT_EQ(write(path("gray-alpha.tif"), gray, 4, patternRows(gray, 4, 2), request), 1);
    // Gray refuses the property, yet the write succeeds and the file keeps one sample.
    EXPECT_FALSE(taken);
    EXPECT_EQ(tagInt(path("gray-alpha.tif"), TIFFTAG_SAMPLESPERPIXEL), 1);
}

// First come positions written as GeoTIFF keys and read back by the library, then the corners that
// gdalinfo works out, a position of unknown unit, and last a world file beside the image.
TEST_F(TiffWriteFileTest, GeoReferencesBecomeGeoTiffKeysOrSideFiles)
{
    RgbGrayModel gray;
    const int width = 100, height = 1000;
    const auto rows = patternRows(gray, width, height);
    struct Case {
        const char* name;
        double rotation;
        int unit, epsg;
        double sx, sy;
        bool keysWritten;
        // Cases that name no raster type get PixelIsArea.
        int rasterType = FormatCodecGeoCorrelation::PixelIsArea;
    };
    // The two foot cases share a coordinate system and differ only in the unit, which must come
    // back as given and not merged into one foot. Inches are refused, so that file must hold no
    // valid position.
    const Case cases[] = {
        {"north up utm", 0, FormatCodecCorrelation::Metre, 32610, 30, 30, true},
        {"rotated, unequal pixels", 0.5, FormatCodecCorrelation::Metre, 32610, 30, 20, true},
        {"north up, pixel is point", 0, FormatCodecCorrelation::Metre, 32610, 30, 20, true,
         FormatCodecGeoCorrelation::PixelIsPoint},
        {"rotated, pixel is point", 0.5, FormatCodecCorrelation::Metre, 32610, 30, 20, true,
         FormatCodecGeoCorrelation::PixelIsPoint},
        {"feet", 0, FormatCodecCorrelation::Foot, 2227, 2, 2, true},
        {"US survey feet", 0, FormatCodecCorrelation::UsSurveyFoot, 2227, 2, 2, true},
        {"degrees", 0, FormatCodecCorrelation::Degree, 4326, 0.001, 0.001, true},
        {"inches refused", 0, FormatCodecCorrelation::Inch, 0, 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path("geo.tif");
        bool taken = false;
        WriteRequest request;
        request.moreProperties = [&](FileWriteDescriptor& d) {
            std::unique_ptr<FormatCodecPropertyInterface> property(
                d.getProperty(FormatCodecPropertyInterface::CorrelationProperty));
            GeoTiffCorrelation* geo = dynamic_cast<GeoTiffCorrelation*>(property.get());
            // The fatal check leaves only this lambda. taken then stays false and the comparison
            // after the write fails in the cases that expect keys.
            ASSERT_NE(geo, nullptr);
            geo->setPosition(Point3d(5000, 60000, 0));
            geo->setPixelSize(Vector2d(c.sx, c.sy));
            geo->setRotation(c.rotation);
            geo->setUnits(c.unit);
            geo->setRasterType(c.rasterType);
            if (c.epsg)
                geo->setHorizontalCoordinateSystem(c.epsg);
            taken = d.setProperty(geo);
        };
        // The write succeeds even when the position was refused, since the image itself can still
        // be stored.
        ASSERT_EQ(write(file, gray, width, rows, request), 1);
        EXPECT_EQ(taken, c.keysWritten);

        TIFF* tif = XTIFFOpen(file.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        // The object is queried after the file is closed, so it must have taken its values from
        // the handle by then.
        std::unique_ptr<GeoTiffCorrelation> back(newGeoTiffCorrelation(tif, false));
        XTIFFClose(tif);
        ASSERT_NE(back, nullptr);
        // A file without keys still gives an object, but one that reports itself invalid.
        EXPECT_EQ(back->isValid(), c.keysWritten);
        if (!c.keysWritten)
            continue;
        Point3d position;
        Vector2d pixelSize;
        // A rotation of -1 and a code of 0 match no case that gets this far, so a getter that
        // leaves its argument alone is noticed.
        double rotation = -1;
        int unit = 0, code = 0;
        back->getPosition(position);
        back->getPixelSize(pixelSize);
        back->getRotation(rotation);
        back->getUnits(unit);
        back->getHorizontalCoordinateSystem(code);
        EXPECT_NEAR(position.x, 5000, 1e-6);
        EXPECT_NEAR(position.y, 60000, 1e-6);
        EXPECT_NEAR(pixelSize.x, c.sx, 1e-9);
        EXPECT_NEAR(pixelSize.y, c.sy, 1e-9);
        EXPECT_NEAR(rotation, c.rotation, 1e-9);
        EXPECT_EQ(unit, c.unit);
        EXPECT_EQ(code, c.epsg);
    }

    // gdalinfo sees the north-up corners: upper left (5000, 90000), whether
    // the keys tie pixel corners or pixel centres.
    for (int rasterType : {FormatCodecGeoCorrelation::PixelIsArea, FormatCodecGeoCorrelation::PixelIsPoint}) {
        SCOPED_TRACE(rasterType);
        WriteRequest northUp;
        northUp.moreProperties = [rasterType](FileWriteDescriptor& d) {
            std::unique_ptr<FormatCodecPropertyInterface> property(
                d.getProperty(FormatCodecPropertyInterface::CorrelationProperty));
            GeoTiffCorrelation* geo = dynamic_cast<GeoTiffCorrelation*>(property.get());
            // The position is the lower left corner of the image. With 1000 rows of 30 the top is
            // at 60000 + 30000 = 90000, and 100 columns put the right edge at 8000.
            geo->setPosition(Point3d(5000, 60000, 0));
            geo->setPixelSize(Vector2d(30, 30));
            geo->setHorizontalCoordinateSystem(32610);
            geo->setRasterType(rasterType);
            EXPECT_TRUE(d.setProperty(geo));
        };
        ASSERT_EQ(write(path("utm.tif"), gray, width, rows, northUp), 1);
        const std::string info = commandOutput("gdalinfo '" + path("utm.tif") + "'");
        // The corners must be the same for both raster types. An error of half a pixel would move
        // them by 15, to 5015 or 4985. The spaces are part of gdalinfo's fixed columns.
        EXPECT_NE(info.find("Upper Left  (    5000.000,   90000.000)"), std::string::npos) << info;
        EXPECT_NE(info.find("Lower Right (    8000.000,   60000.000)"), std::string::npos) << info;
        EXPECT_NE(info.find("UTM zone 10N"), std::string::npos) << info;
    }

    // A position of an unknown unit is written without a coordinate system.
    WriteRequest unknown;
    unknown.moreProperties = [](FileWriteDescriptor& d) {
        std::unique_ptr<FormatCodecPropertyInterface> property(
            d.getProperty(FormatCodecPropertyInterface::CorrelationProperty));
        GeoTiffCorrelation* geo = dynamic_cast<GeoTiffCorrelation*>(property.get());
        // The lower left corner again: 5 rows of 2 units put the top at 200 + 10 = 210.
        geo->setPosition(Point3d(100, 200, 0));
        geo->setPixelSize(Vector2d(2, 2));
        geo->setUnits(FormatCodecCorrelation::UnknownUnit);
        EXPECT_TRUE(d.setProperty(geo));
    };
    ASSERT_EQ(write(path("unknown.tif"), gray, 10, patternRows(gray, 10, 5), unknown), 1);
    const std::string unknownInfo = commandOutput("gdalinfo '" + path("unknown.tif") + "'");
    EXPECT_NE(unknownInfo.find("Upper Left  (     100.000,     210.000)"), std::string::npos) << unknownInfo;
    // npos is the wanted answer here: neither a projected nor a geographic system may appear in
    // the report.
    EXPECT_EQ(unknownInfo.find("PROJCRS"), std::string::npos) << unknownInfo;
    EXPECT_EQ(unknownInfo.find("GEOGCRS"), std::string::npos) << unknownInfo;

    // A world-file correlation is written beside the image, after it.
    WriteRequest world;
    world.moreProperties = [](FileWriteDescriptor& d) {
        std::unique_ptr<FormatCodecPropertySetIterator> set(d.newPropertySetIterator());
        // The loop looks for the world-file property by its type, because asking for
        // CorrelationProperty gives the GeoTIFF one, as the cases above show.
        for (set->start(); !set->isDone(); set->next()) {
            FormatCodecWorldCorrelation* external = dynamic_cast<FormatCodecWorldCorrelation*>(set->current());
            if (external) {
                external->setPosition(Point3d(100, 200, 0));
                external->setPixelSize(Vector2d(2, 2));
                EXPECT_TRUE(d.setProperty(external));
            }
        }
    };
    ASSERT_EQ(write(path("world.tif"), gray, 10, patternRows(gray, 10, 5), world), 1);
    // The image's name with its ending replaced by tfw.
    ASSERT_TRUE(fileExists(path("world.tfw")));
    const std::string worldInfo = commandOutput("gdalinfo '" + path("world.tif") + "'");
    // gdalinfo has to find the position through the side file: 100 + 10 x 2 = 120 on the right and
    // 200 + 5 x 2 = 210 at the top.
    EXPECT_NE(worldInfo.find("Upper Left  (     100.000,     210.000)"), std::string::npos) << worldInfo;
    EXPECT_NE(worldInfo.find("Lower Right (     120.000,     200.000)"), std::string::npos) << worldInfo;
}

TEST_F(TiffWriteFileTest, FailedOrUnfinishedWritesLeaveNoFileBehind)
{
    RgbGrayModel gray;
    // A write file given a file but no frame removes it.
    {
        TiffWriteFile file(&codec_);
        ASSERT_TRUE(file.setFileSpecifier(fileSpec(path("never.tif"))));
        // setFileSpecifier already creates the file, before there is any frame, so there is
        // something to remove when the object is destroyed at the end of this block.
        EXPECT_TRUE(fileExists(path("never.tif")));
        // A specifier that holds a storage description in place of a path is refused.
        EXPECT_FALSE(file.setFileSpecifier(FileSpecifier(utf16Buffer("<x/>"), FileSpecifier::StorageDescription)));
    }
    EXPECT_FALSE(fileExists(path("never.tif")));

    // A stop asked by the progress callback fails the write and removes the
    // file it created.
    struct Stop : ProgressCallbackInterface {
        // Answering false asks the writer to stop.
        bool reportProgress(int, int) override { return false; }
    } stop;
    theSession()->setProgressCallback(&stop);
    EXPECT_EQ(write(path("stopped.tif"), gray, 10, patternRows(gray, 10, 50)), 0);
    // Taken out at once, because stop is a local object and the writes further down must not be
    // stopped by it.
    theSession()->setProgressCallback(nullptr);
    EXPECT_FALSE(fileExists(path("stopped.tif")));

    // Rows that do not match the frame write nothing.
    {
        TiffWriteFile file(&codec_);
        ASSERT_TRUE(file.setFileSpecifier(fileSpec(path("mismatch.tif"))));
        std::unique_ptr<WriteImageFileFrameInterface> frame(file.newFrame());
        frame->setDataModelType(DataModel::KindGray);
        frame->setBitsPerPixel(8);
        frame->setBitsUsedPerPixel(8);
        // Height first, then width: the frame expects 5 rows of 10 pixels, while the provider
        // below has only 4.
        frame->setDimensions(5, 10);
        RowProviderToRowIterator rows(new MemoryRowProvider(gray, 10, patternRows(gray, 10, 4)));
        EXPECT_EQ(file.writeFrame(frame.get(), &rows), 0);
    }
    EXPECT_FALSE(fileExists(path("mismatch.tif")));

    // A device that refuses every byte: the failure is reported, and the
    // file that was there before is not removed.
    {
        TiffWriteFile file(&codec_);
        // On Linux, /dev/full can be opened but every write to it fails for lack of space. Where
        // it cannot be opened for writing, the block is skipped.
        if (file.setFileSpecifier(fileSpec("/dev/full"))) {
            std::unique_ptr<WriteImageFileFrameInterface> frame(file.newFrame());
            frame->setDataModelType(DataModel::KindGray);
            frame->setBitsPerPixel(8);
            frame->setBitsUsedPerPixel(8);
            frame->setDimensions(600, 1000);
            RowProviderToRowIterator rows(new MemoryRowProvider(gray, 1000, patternRows(gray, 1000, 600)));
            EXPECT_EQ(file.writeFrame(frame.get(), &rows), 0);
        }
    }
    // Clean-up after a failure may remove only what the writer created itself; a path that existed
    // before has to stay.
    EXPECT_TRUE(fileExists("/dev/full"));

    // A folder that does not exist cannot be written to.
    FileWriteDescriptor descriptor(&codec_);
    // The writer does not create the parent folder.
    EXPECT_FALSE(descriptor.setFileSpecifier(fileSpec(path("missing/folder.tif"))));
}

TEST_F(TiffWriteFileTest, AFileWrittenOverALongerOneHoldsTheNewImageAlone)
{
    RgbGrayModel gray;
    ASSERT_GT(write(path("fresh.tif"), gray, 10, patternRows(gray, 10, 20)), 0);
    // 200000 bytes are far more than the new image of 200 pixels needs, so an old tail left in
    // place would show in the size.
    writeText(path("over.tif"), std::string(200000, 'x'));
    ASSERT_GT(write(path("over.tif"), gray, 10, patternRows(gray, 10, 20)), 0);
    EXPECT_EQ(std::filesystem::file_size(path("over.tif")), std::filesystem::file_size(path("fresh.tif")));
    // Equal bytes also mean that the output depends on the image alone, not on the file's name or
    // on what it held before.
    EXPECT_EQ(readBytes(path("over.tif")), readBytes(path("fresh.tif")));
}

TEST_F(TiffWriteFileTest, EachFrameWrittenIsADirectoryOfItsOwn)
{
    RgbGrayModel gray;
    BitonalModel bitonal;
    {
        TiffWriteFile file(&codec_);
        ASSERT_TRUE(file.setFileSpecifier(fileSpec(path("pages.tif"))));
        // The pages differ in size and depth, so a directory that kept values from the page before
        // would be noticed.
        const struct {
            const DataModel* model;
            int width, height;
        } pages[] = {{&gray, 12, 7}, {&bitonal, 40, 9}};
        for (const auto& page : pages) {
            std::unique_ptr<WriteImageFileFrameInterface> frame(file.newFrame());
            ASSERT_NE(frame, nullptr);
            frame->setDataModelType(page.model->dataModelType());
            frame->setBitsPerPixel(bitsPerPixelOf(page.model->dataType()));
            frame->setBitsUsedPerPixel(page.model->bitsUsedPerPixel());
            // The height is the first argument, as in the frame set up by hand in the test of
            // failed writes.
            frame->setDimensions(page.height, page.width);
            RowProviderToRowIterator rows(new MemoryRowProvider(*page.model, page.width,
                                                         patternRows(*page.model, page.width, page.height)));
            // The answer is the number of the page just written, counted from 1: 1 for the gray
            // page and 2 for the bitonal one.
            EXPECT_EQ(file.writeFrame(frame.get(), &rows), static_cast<int>(&page - pages) + 1);
        }
    }
    // Opened only after the block above has destroyed the TiffWriteFile.
    TIFF* tif = XTIFFOpen(path("pages.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    EXPECT_EQ(TIFFNumberOfDirectories(tif), 2);
    // libtiff counts directories from 0, so 1 is the second page, 40 pixels wide with one bit a
    // sample.
    ASSERT_TRUE(TIFFSetDirectory(tif, 1));
    uint32_t width = 0;
    uint16_t bits = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    EXPECT_EQ(width, 40u);
    EXPECT_EQ(bits, 1);
    XTIFFClose(tif);
}
