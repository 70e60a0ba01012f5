/*
 * TIFF files with one separate plane per band are written with libtiff and read back through the
 * codec, which presents each band as a frame of its own. A PageSpec describes one page; writePage
 * fills separate planes from bandValue, and expectedValues recomputes the same formula, so a frame
 * taken from the wrong plane, row or page shows up as a value mismatch. Frames are numbered page
 * by page and band by band, counting only pages that qualify, whereas frameIndex gives the page.
 * The remaining tests change the layout to find out which pages qualify.
 */
#include <gtest/gtest.h>

#include <tiffio.h>

#include <memory>
#include <string>
#include <vector>

#include "codecs/tiff/MultiBandTiffFormatCodec.h"
#include "codecs/tiff/TiffFormatCodec.h"
#include "imbra/image/DataModel.h"
#include "tests/codecs/tiff/BitonalCodecTestSupport.h"

using namespace Imbra;
using namespace BitonalTesting;

namespace {

// Goes into the image description. It lists four bands even for pages of three samples, and the
// tests then still expect three frames.
const char kBandList[] = "{\n  bandList = \n    1 2 3 4\n}\n";

// The defaults describe a page that the codec accepts, so a test changes just the fields it is
// about.
struct PageSpec {
    int samples = 4;
    int bits = 16;
    int photometric = PHOTOMETRIC_RGB;
    int planar = PLANARCONFIG_SEPARATE;
    int compression = COMPRESSION_NONE;
    bool tiled = false;
    bool bandList = true;
    int rows = 9;
    int columns = 13;
    uint32_t subfileType = 0;
};

// The value of band b at a pixel: distinct for every band, row and column.
int bandValue(int band, int r, int c, int bits)
{
    // Band 1, row 2, column 3 gives 4001 + 194 + 39 = 4234, stored as 138 in 16 bits and as 218 in
    // 8 bits. The modulus 2048 keeps 16-bit samples within 11 bits, the depth that the first test
    // expects to be reported.
    const int v = band * 4001 + r * 97 + c * 13;
    return bits == 8 ? v % 251 : v % 2048;
}

void writePage(TIFF* tif, const PageSpec& p)
{
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.columns);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.rows);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, p.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, p.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, p.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, p.planar);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, p.compression);
    // RGB accounts for three samples, so the fourth has to be declared as an extra one.
    if (p.photometric == PHOTOMETRIC_RGB && p.samples == 4) {
        uint16_t extra = EXTRASAMPLE_UNSPECIFIED;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (p.bandList)
        TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, kBandList);
    if (p.subfileType)
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, p.subfileType);
    const int bytes = p.bits / 8;
    // A single 16 by 16 tile per sample covers the default page of 13 by 9. The tiles stay zero
    // because tiled pages are only used to check that they are refused.
    if (p.tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
        std::vector<unsigned char> tile(static_cast<size_t>(TIFFTileSize(tif)), 0);
        for (int s = 0; s < p.samples; ++s)
            TIFFWriteTile(tif, tile.data(), 0, 0, 0, static_cast<uint16_t>(s));
    } else if (p.planar == PLANARCONFIG_SEPARATE) {
        // Four rows per strip split the 9 default rows into strips of 4, 4 and 1, so reading a
        // band has to cross strip borders.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4);
        std::vector<unsigned char> line(static_cast<size_t>(p.columns * bytes));
        // Each plane is written completely, with its rows in order, before the next; the last
        // argument of TIFFWriteScanline selects the plane.
        for (int s = 0; s < p.samples; ++s)
            for (int r = 0; r < p.rows; ++r) {
                for (int c = 0; c < p.columns; ++c) {
                    const int v = bandValue(s, r, c, p.bits);
                    if (bytes == 1)
                        line[static_cast<size_t>(c)] = static_cast<unsigned char>(v);
                    else
                        reinterpret_cast<uint16_t*>(line.data())[c] = static_cast<uint16_t>(v);
                }
                TIFFWriteScanline(tif, line.data(), static_cast<uint32_t>(r), static_cast<uint16_t>(s));
            }
    } else {
        // Chunky pages hold zeros: the tests never compare their values.
        std::vector<unsigned char> line(static_cast<size_t>(p.columns * bytes * p.samples), 0);
        for (int r = 0; r < p.rows; ++r)
            TIFFWriteScanline(tif, line.data(), static_cast<uint32_t>(r), 0);
    }
    // Ends the page, so that the next writePage call on the same handle starts a new directory.
    TIFFWriteDirectory(tif);
}

class MultiBandTiffTest : public BitonalCodecTest {
protected:
    std::string writeFile(const std::string& name, const std::vector<PageSpec>& pages)
    {
        TIFF* tif = TIFFOpen(path(name).c_str(), "w");
        // ASSERT_NE would not compile here, as it returns without a value and this function
        // returns a string.
        EXPECT_NE(tif, nullptr);
        for (const PageSpec& page : pages)
            writePage(tif, page);
        // Closing completes the file, which must happen before the codec opens it by name.
        TIFFClose(tif);
        return path(name);
    }

    // Every value of a frame's rows.
    std::vector<int> frameValues(ReadImageFileFrameInterface* frame)
    {
        int rows = 0, columns = 0;
        frame->dimensions(rows, columns);
        std::unique_ptr<RowIteratorInterface> it(frame->newRowIterator());
        std::vector<int> values;
        // Without an iterator the list stays empty, and the caller's comparison fails instead of
        // dereferencing null.
        if (!it)
            return values;
        DataBuffer row(it->rowBytes() + 16);
        const bool wide = frame->dataType() == DataModel::SixteenBit;
        // The iterator is driven in a fixed order: firstRow once, then getRow and nextRow for each
        // row, and finish at the end.
        it->firstRow();
        for (int r = 0; r < it->numberOfRows(); ++r) {
            it->getRow(row);
            // Stops at the column count, so any padding at the end of a row stays out of the
            // comparison.
            for (int c = 0; c < columns; ++c)
                values.push_back(wide ? reinterpret_cast<const uint16_t*>(row.data())[c] : row.data()[c]);
            it->nextRow();
        }
        it->finish();
        return values;
    }

    // Row by row from the top, the same order in which frameValues collects.
    std::vector<int> expectedValues(int band, const PageSpec& p)
    {
        std::vector<int> values;
        for (int r = 0; r < p.rows; ++r)
            for (int c = 0; c < p.columns; ++c)
                values.push_back(bandValue(band, r, c, p.bits));
        return values;
    }

    QBTiffFormatCodec codec_;
};

} // namespace

TEST_F(MultiBandTiffTest, FourSixteenBitBandsBecomeFourFrames)
{
    const PageSpec page;
    const std::string file = writeFile("bands.tif", {page});
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(file), nullptr), ImageFormatCodec::Decodable);
    TiffFormatCodec tiff(2);
    // The general TIFF codec has to decline the file, so that the two codecs do not both claim it.
    EXPECT_EQ(tiff.isDecodableFile(fileSpec(file), nullptr), ImageFormatCodec::NotThisFormat);

    std::unique_ptr<ReadImageFileInterface> read(codec_.newReadImageFile(fileSpec(file)));
    ASSERT_EQ(read->numberOfFrames(), 4);
    // Valid indices are 0 to 3; one past either end gives null instead of an exception.
    EXPECT_EQ(read->newFrame(4), nullptr);
    EXPECT_EQ(read->newFrame(-1), nullptr);
    for (int band = 0; band < 4; ++band) {
        std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(band));
        ASSERT_NE(frame, nullptr);
        // All four bands come from the first page, so the page index stays 0 while the frame
        // number rises.
        EXPECT_EQ(frame->frameIndex(), 0);
        EXPECT_EQ(frame->dataModelType(), DataModel::KindGeneric);
        EXPECT_EQ(frame->dataType(), DataModel::SixteenBit);
        // The depth follows the 11 bits in use, not the 16 bits of storage.
        EXPECT_EQ(frame->bitsUsedPerPixel(), 11);
        EXPECT_TRUE(frame->supportsReadMode(2));
        EXPECT_FALSE(frame->supportsReadMode(1));
        EXPECT_EQ(frameValues(frame.get()), expectedValues(band, page)) << "band " << band;
        std::unique_ptr<FormatCodecPropertySetIterator> set(frame->newPropertySetIterator());
        EXPECT_GT(set->count(), 0);
    }
}

TEST_F(MultiBandTiffTest, EightBitBandsReadTheirOwnPlane)
{
    PageSpec page;
    page.samples = 3;
    page.bits = 8;
    const std::string file = writeFile("grey.tif", {page});
    std::unique_ptr<ReadImageFileInterface> read(codec_.newReadImageFile(fileSpec(file)));
    ASSERT_EQ(read->numberOfFrames(), 3);
    std::unique_ptr<ReadImageFileFrameInterface> third(read->newFrame(2));
    // An 8-bit band counts as gray, unlike the 16-bit bands above, which are generic.
    EXPECT_EQ(third->dataModelType(), DataModel::KindGray);
    EXPECT_EQ(third->bitsUsedPerPixel(), 8);
    EXPECT_EQ(frameValues(third.get()), expectedValues(2, page));
}

TEST_F(MultiBandTiffTest, DetectionAndTheReadFileAgreeOnTheBandPages)
{
    // The first page is ordinary chunky RGB and adds no frames. Frames 0 to 2 are therefore the
    // bands of the second page, and frame 1 reports page index 1.
    PageSpec rgb;
    rgb.samples = 3;
    rgb.bits = 8;
    rgb.planar = PLANARCONFIG_CONTIG;
    rgb.bandList = false;
    PageSpec bands;
    bands.samples = 3;
    const std::string file = writeFile("second.tif", {rgb, bands});
    ASSERT_EQ(codec_.isDecodableFile(fileSpec(file), nullptr), ImageFormatCodec::Decodable);
    std::unique_ptr<ReadImageFileInterface> read(codec_.newReadImageFile(fileSpec(file)));
    ASSERT_EQ(read->numberOfFrames(), 3);
    std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(1));
    EXPECT_EQ(frame->frameIndex(), 1);
    EXPECT_EQ(frameValues(frame.get()), expectedValues(1, bands));
}

TEST_F(MultiBandTiffTest, OtherLayoutsAreNotBandPages)
{
    struct Case { const char* name; PageSpec page; } cases[] = {
        {"LZW", PageSpec()}, {"tiled", PageSpec()}, {"chunky", PageSpec()}, {"no band list", PageSpec()},
        {"two samples", PageSpec()}, {"grey photometric", PageSpec()},
    };
    // Each case departs from the accepted default in one respect. The two-sample case also changes
    // the photometric, because RGB needs at least three samples.
    cases[0].page.compression = COMPRESSION_LZW;
    cases[1].page.tiled = true;
    cases[2].page.planar = PLANARCONFIG_CONTIG;
    cases[3].page.bandList = false;
    cases[4].page.samples = 2;
    cases[4].page.photometric = PHOTOMETRIC_MINISBLACK;
    cases[5].page.photometric = PHOTOMETRIC_MINISBLACK;
    for (const Case& c : cases) {
        const std::string file = writeFile("other.tif", {c.page});
        EXPECT_EQ(codec_.isDecodableFile(fileSpec(file), nullptr), ImageFormatCodec::NotThisFormat) << c.name;
        // Opening a refused file still succeeds and yields an object without frames, so detection
        // and reading agree.
        std::unique_ptr<ReadImageFileInterface> read(codec_.newReadImageFile(fileSpec(file)));
        EXPECT_EQ(read->numberOfFrames(), 0) << c.name;
    }
    // A hundred bytes of 7 have no TIFF header, yet opening must again give an empty file object.
    writeBytes(path("junk.tif"), std::vector<unsigned char>(100, 7));
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(path("junk.tif")), nullptr), ImageFormatCodec::NotThisFormat);
    std::unique_ptr<ReadImageFileInterface> read(codec_.newReadImageFile(fileSpec(path("junk.tif"))));
    EXPECT_EQ(read->numberOfFrames(), 0);
    EXPECT_EQ(read->newFrame(0), nullptr);
}

TEST_F(MultiBandTiffTest, ReducedBandPagesAreFramesAndTellTheirAssociation)
{
    PageSpec full;
    full.samples = 3;
    PageSpec reduced = full;
    reduced.subfileType = FILETYPE_REDUCEDIMAGE;
    // Fewer rows than the full page, so using the wrong page's size changes the number of values
    // read.
    reduced.rows = 5;
    // A file whose only page is a reduced one still counts as decodable.
    const std::string file = writeFile("reduced.tif", {reduced});
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(file), nullptr), ImageFormatCodec::Decodable);
    writeFile("both.tif", {full, reduced});
    std::unique_ptr<ReadImageFileInterface> read(codec_.newReadImageFile(fileSpec(path("both.tif"))));
    ASSERT_EQ(read->numberOfFrames(), 6);
    // Three bands on each of two pages make six frames: 0 to 2 are the full page, 3 to 5 the
    // reduced one. The two indices take one frame from each page.
    for (int index : {0, 5}) {
        std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(index));
        std::unique_ptr<FormatCodecPropertyInterface> property(
            frame->getProperty(FormatCodecPropertyInterface::AssociationProperty));
        // The cast gives null both for a missing property and for one of another type, so the next
        // check covers both.
        const FormatCodecAssociation* association = dynamic_cast<const FormatCodecAssociation*>(property.get());
        ASSERT_NE(association, nullptr);
        EXPECT_EQ(association->associationType(), index == 0 ? 3 : 0);
    }
    // Frame 4 is band 1 of the reduced page, since 4 - 3 = 1.
    std::unique_ptr<ReadImageFileFrameInterface> small(read->newFrame(4));
    EXPECT_EQ(frameValues(small.get()), expectedValues(1, reduced));
}
