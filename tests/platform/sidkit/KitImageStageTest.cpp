// Image stages read scenes strip by strip into scene buffers: a synthetic
// reader whose pixels are a known function of band, position and level is
// read at several magnifications and strip heights, and its scenes exported
// packed and strided must equal that function.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/sidkit/KitImageReader.h"
#include "platform/sidkit/KitReferenceCountedObject.h"
#include "platform/sidkit/KitStatus.h"
#include "platform/sidkit/LTUtilException.h"

using namespace Sidkit;

namespace {

using Bytes = std::vector<unsigned char>;

// A value every sample type can hold, different for every band, pixel and level.
double sourceValue(KitDataType type, uint16_t band, uint32_t x, uint32_t y, int level)
{
    // Gives 0 to 250. One step in x, y, band or level shifts the sum by 31, 17, 101 or 7, none a
    // multiple of 251, so an error of one in any of them changes the value. Band 1, x 2, y 3,
    // level 1 gives 62 + 51 + 101 + 7 = 221.
    const double raw = double((x * 31 + y * 17 + band * 101 + uint32_t(level) * 7) % 251);
    // Each scale keeps the result inside its type: Sint8 spans -125 to 125, Uint16 reaches 62500,
    // Uint32 reaches 4000000000 and Sint32 spans plus and minus 1000000000. Float32 uses eighths,
    // which a float holds exactly, so exports can be compared byte for byte.
    switch (type) {
    case KitDataTypeSint8: return raw - 125;
    case KitDataTypeUint16: return raw * 250;
    case KitDataTypeSint16: return raw * 100 - 12500;
    case KitDataTypeUint32: return raw * 16000000;
    case KitDataTypeSint32: return raw * 8000000 - 1000000000;
    case KitDataTypeFloat32: return raw / 8 - 10;
    default: return raw;
    }
}

// Writes the value in the machine's own byte order. It copies with memcpy because the target may
// be unaligned, as in the strided layout, where samples lie five bytes apart.
void storeValue(KitDataType type, double value, unsigned char* out)
{
    switch (type) {
    case KitDataTypeUint8: *out = uint8_t(value); break;
    case KitDataTypeSint8: { const int8_t v = int8_t(value); std::memcpy(out, &v, 1); } break;
    case KitDataTypeUint16: { const uint16_t v = uint16_t(value); std::memcpy(out, &v, 2); } break;
    case KitDataTypeSint16: { const int16_t v = int16_t(value); std::memcpy(out, &v, 2); } break;
    case KitDataTypeUint32: { const uint32_t v = uint32_t(value); std::memcpy(out, &v, 4); } break;
    case KitDataTypeSint32: { const int32_t v = int32_t(value); std::memcpy(out, &v, 4); } break;
    case KitDataTypeFloat32: { const float v = float(value); std::memcpy(out, &v, 4); } break;
    default: break;
    }
}

// Turns a magnification into a number of halvings, rounded to the nearest: 1 gives 0, 0.5 gives 1,
// 0.25 gives 2, and 0.3 gives 2 because -log2(0.3) is about 1.74.
int levelOf(double magnification) { return int(std::floor(-std::log2(magnification) + 0.5)); }

// Computes its pixels from sourceValue instead of decoding a file. It counts the calls read()
// makes to decodeBegin, decodeStrip and decodeEnd, and can be told to fail at a chosen strip.
class SyntheticReader : public KitImageReader {
public:
    // The destroyed flag is optional. When given, it must outlive the reader, since the destructor
    // writes to it.
    SyntheticReader(uint32_t width, uint32_t height, const KitPixel& pixel, int levels, bool* destroyed = nullptr)
        : destroyed_(destroyed)
    {
        EXPECT_EQ(setDimensions(width, height), 0);
        EXPECT_EQ(setPixelProps(pixel), 0);
        // The smallest magnification is two to the power of -levels, so 2 levels allow 0.25 to 1
        // and 0 levels allow only 1.
        EXPECT_EQ(setMagnificationRange(std::ldexp(1.0, -levels), 1), 0);
    }

    // Rounds up, so a partly covered pixel at the edge still counts: 37 x 23 becomes 19 x 12 at
    // level 1 and 10 x 6 at level 2.
    int dimensionsAtMagnification(double magnification, uint32_t& w, uint32_t& h) const override
    {
        const int level = levelOf(magnification);
        w = (width() + (1u << level) - 1) >> level;
        h = (height() + (1u << level) - 1) >> level;
        return 0;
    }

    // A strip index counted from 0 within one read; -1 matches none.
    int failAtStrip = -1;
    // Selects an exception instead of a status, and has an effect only when failAtStrip is
    // reached.
    bool throwAtStrip = false;
    // The begins and ends add up over all reads, while strips starts again in decodeBegin and
    // tells about the latest read.
    int begins = 0, strips = 0, ends = 0;
    // Adds up over all reads and is not cleared, so a test must look at it after its first read.
    std::vector<uint32_t> stripRows;

protected:
    // Being protected, it keeps the object off the stack and away from a plain delete; its life
    // ends through its references.
    ~SyntheticReader() override
    {
        if (destroyed_)
            *destroyed_ = true;
    }

    int decodeBegin(const KitScene& scene) override
    {
        ++begins;
        strips = 0;
        // The level is worked out once here, and decodeStrip uses it for every strip of the read.
        level_ = levelOf(scene.magnification());
        return 0;
    }

    int decodeStrip(KitSceneBuffer& strip, const KitScene& stripScene) override
    {
        // Fails before counting, so strips holds the number of strips really filled.
        if (strips == failAtStrip) {
            if (throwAtStrip)
                throw LTUtilException(4242);
            return 777;
        }
        ++strips;
        // The strip's position is in pixels of the reduced image, the same coordinates sourceValue
        // takes together with the level.
        const uint32_t x0 = uint32_t(stripScene.x()), y0 = uint32_t(stripScene.y());
        const uint32_t columns = uint32_t(stripScene.width()), rows = uint32_t(stripScene.height());
        stripRows.push_back(rows);
        const KitPixel& pixel = pixelProps();
        // Collects all rows of band 0, then all rows of band 1 and so on, the order
        // importBandSequential expects.
        Bytes samples;
        for (uint16_t band = 0; band < pixel.bands(); ++band) {
            const KitDataType type = pixel.sample(band).dataType();
            const int bytes = kitBytesPerSample(type);
            for (uint32_t y = 0; y < rows; ++y)
                for (uint32_t x = 0; x < columns; ++x) {
                    // Four bytes hold the widest type storeValue writes; only the sample's own
                    // size is appended below.
                    unsigned char value[4];
                    storeValue(type, sourceValue(type, band, x0 + x, y0 + y, level_), value);
                    samples.insert(samples.end(), value, value + bytes);
                }
        }
        return strip.importBandSequential(samples.data(), columns, rows);
    }

    int decodeEnd() override
    {
        ++ends;
        return 0;
    }

private:
    bool* destroyed_;
    int level_ = 0;
};

// Puts the new reader under a reference at once, so that it is destroyed when the last reference
// goes.
KitReference<SyntheticReader> reader(uint32_t width, uint32_t height, const KitPixel& pixel, int levels)
{
    return KitReference<SyntheticReader>(new SyntheticReader(width, height, pixel, levels));
}

// Bands of 1, 2 and 4 bytes give a packed pixel of 7 bytes with samples at offsets 0, 1 and 3, so
// a layout that assumes one size for all bands fails.
KitPixel mixedPixel()
{
    KitPixel pixel(KitColorSpaceMultispectral, 3, KitDataTypeUint8);
    pixel.sample(1) = KitSample(KitDataTypeSint16);
    pixel.sample(2) = KitSample(KitDataTypeFloat32);
    return pixel;
}

// The bytes a strided export of the scene must give; untouched bytes stay filler.
Bytes expectedExport(const KitPixel& pixel, uint32_t x0, uint32_t y0, uint32_t columns, uint32_t rows, int level,
                     size_t pixelStride, size_t rowStride, const std::vector<size_t>& offsets, unsigned char filler)
{
    // Each row takes its full stride, so the gap after the last row is also expected to hold
    // filler.
    Bytes out(rowStride * rows, filler);
    for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0; x < columns; ++x)
            for (uint16_t band = 0; band < pixel.bands(); ++band) {
                const KitDataType type = pixel.sample(band).dataType();
                // With a sample stride of 5 and a pixel stride of 18, band 1 of pixel 2 lands at 2
                // * 18 + 5 = 41 bytes into its row.
                storeValue(type, sourceValue(type, band, x0 + x, y0 + y, level),
                           out.data() + y * rowStride + x * pixelStride + offsets[band]);
            }
    return out;
}

} // namespace

TEST(KitImageStage, ScenesReadInStripsAtEveryMagnificationEqualTheSourceInEveryLayout)
{
    const KitPixel pixels[] = {
        KitPixel(KitColorSpaceRGB, 3, KitDataTypeUint8),
        KitPixel(KitColorSpaceGrayscale, 1, KitDataTypeSint16),
        KitPixel(KitColorSpaceMultispectral, 5, KitDataTypeUint32),
        KitPixel(KitColorSpaceCMYK, 4, KitDataTypeSint8),
        mixedPixel(),
    };
    for (const KitPixel& pixel : pixels) {
        // Neither 37 nor 23 divides by two, so both reduced sizes depend on rounding up.
        KitReference<SyntheticReader> stage = reader(37, 23, pixel, 2);
        for (double magnification : {1.0, 0.5, 0.25}) {
            const int level = levelOf(magnification);
            uint32_t width, height;
            ASSERT_EQ(stage->dimensionsAtMagnification(magnification, width, height), 0);
            // The whole image at this magnification, and an inner rectangle.
            const uint32_t scenes[2][4] = {{0, 0, width, height}, {1, 2, width - 2, height - 3}};
            // At 0.25 the image is 10 x 6 and the inner scene 8 x 3 from 1, 2. It touches no
            // border, so an ignored offset would show.
            for (const auto& scene : scenes) {
                // One row at a time, strips that may leave a shorter last one, and a height above
                // every scene here, which gives a single strip.
                for (uint32_t stripHeight : {1u, 4u, 64u}) {
                    stage->setStripHeight(stripHeight);
                    // A buffer wider and taller than the scene: only its first
                    // columns and rows are filled.
                    KitSceneBuffer buffer(pixel, scene[2] + 3, scene[3] + 2);
                    ASSERT_EQ(stage->read(KitScene(scene[0], scene[1], scene[2], scene[3], magnification), buffer), 0);
                    // Counts a partial last strip as a whole one: 23 rows in strips of 4 give (23
                    // + 3) / 4 = 6.
                    EXPECT_EQ(stage->strips, int((scene[3] + stripHeight - 1) / stripHeight));

                    // The scene is read again into a buffer of exactly its size, since the exports
                    // below are sized for the scene without spare columns or rows.
                    KitSceneBuffer exact(pixel, scene[2], scene[3]);
                    ASSERT_EQ(stage->read(KitScene(scene[0], scene[1], scene[2], scene[3], magnification), exact), 0);
                    std::vector<size_t> packedOffsets;
                    size_t pixelBytes = 0;
                    for (uint16_t band = 0; band < pixel.bands(); ++band) {
                        packedOffsets.push_back(pixelBytes);
                        pixelBytes += size_t(pixel.sample(band).bytes());
                    }
                    // A packed export has no gaps, so the filler must be overwritten everywhere.
                    Bytes packed(pixelBytes * scene[2] * scene[3], 0xEE);
                    exact.exportBandInterleaved(packed.data());
                    EXPECT_EQ(packed, expectedExport(pixel, scene[0], scene[1], scene[2], scene[3], level, pixelBytes,
                                                     pixelBytes * scene[2], packedOffsets, 0xEE))
                        << pixel.bands() << " bands at " << magnification << ", strips of " << stripHeight;

                    // Strided: room between samples, pixels and rows.
                    const size_t sampleStride = 5, pixelStride = sampleStride * pixel.bands() + 3;
                    const size_t rowStride = pixelStride * scene[2] + 7;
                    std::vector<size_t> stridedOffsets;
                    for (uint16_t band = 0; band < pixel.bands(); ++band)
                        stridedOffsets.push_back(band * sampleStride);
                    Bytes strided(rowStride * scene[3], 0xEE);
                    exact.exportBandInterleaved(strided.data(), pixelStride, rowStride, sampleStride);
                    EXPECT_EQ(strided, expectedExport(pixel, scene[0], scene[1], scene[2], scene[3], level,
                                                      pixelStride, rowStride, stridedOffsets, 0xEE));
                }
            }
        }
        // Every decodeBegin must have been matched by a decodeEnd.
        EXPECT_EQ(stage->begins, stage->ends);
    }
}

TEST(KitImageStage, RefusesScenesItCannotGive)
{
    const KitPixel gray(KitColorSpaceGrayscale, 1, KitDataTypeUint8);
    KitReference<SyntheticReader> stage = reader(20, 10, gray, 1);
    KitSceneBuffer buffer(gray, 20, 10);
    // The allowed magnifications are 0.5 to 1. At 0.5 the image is 10 x 5, so a width of 11 lies
    // outside although it would fit at full size. The infinite and 1e300 widths must be refused
    // before they are turned into integers, which could not hold them.
    struct Case {
        KitScene scene;
        int status;
    } cases[] = {
        {KitScene(0, 0, 20, 10, 2), KitStatusMagnificationOutOfRange},
        {KitScene(0, 0, 5, 5, 0.25), KitStatusMagnificationOutOfRange},
        {KitScene(0, 0, 5, 5, NAN), KitStatusMagnificationOutOfRange},
        {KitScene(0, 0, 21, 10, 1), KitStatusSceneOutsideImage},
        {KitScene(-1, 0, 5, 5, 1), KitStatusSceneOutsideImage},
        {KitScene(0, 0, 11, 5, 0.5), KitStatusSceneOutsideImage},
        {KitScene(3, 3, 0, 5, 1), KitStatusSceneOutsideImage},
        {KitScene(0, 0, INFINITY, 5, 1), KitStatusSceneOutsideImage},
        {KitScene(0, 0, 1e300, 5, 1), KitStatusSceneOutsideImage},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stage->read(c.scene, buffer), c.status) << c.scene.x() << " " << c.scene.width();
    // One column too few for the scene is enough for a refusal.
    KitSceneBuffer small(gray, 19, 10);
    EXPECT_EQ(stage->read(KitScene(0, 0, 20, 10, 1), small), KitStatusSceneBufferMismatch);
    // The size fits here, but the sample type differs from the reader's.
    KitSceneBuffer other(KitPixel(KitColorSpaceGrayscale, 1, KitDataTypeUint16), 20, 10);
    EXPECT_EQ(stage->read(KitScene(0, 0, 20, 10, 1), other), KitStatusSceneBufferMismatch);
    // All the refusals came before decodeBegin, so there was no decoding to end.
    EXPECT_EQ(stage->begins, 0);
    // Half a pixel rounds up: x 0.5 and width 9.4 give columns 1 to 9.
    ASSERT_EQ(stage->read(KitScene(0.5, 0, 9.4, 10, 1), buffer), 0);
    // Column 1 gives 31 where column 0 would give 0, so the first sample tells whether the left
    // edge was rounded up.
    EXPECT_EQ(buffer.sampleRow(0, 0)[0], uint8_t(sourceValue(KitDataTypeUint8, 0, 1, 0, 0)));
}

TEST(KitImageStage, FailuresInterruptsAndProgressEndTheReadCleanly)
{
    const KitPixel gray(KitColorSpaceGrayscale, 1, KitDataTypeUint8);
    KitReference<SyntheticReader> stage = reader(8, 10, gray, 0);
    stage->setStripHeight(3);
    KitSceneBuffer buffer(gray, 8, 10);
    const KitScene whole(0, 0, 8, 10, 1);

    struct Progress : KitProgressDelegate {
        std::vector<double> told;
        void setProgress(double fraction) override { told.push_back(fraction); }
    } progress;
    stage->setProgressDelegate(&progress);
    ASSERT_EQ(stage->read(whole, buffer), 0);
    // Compared exactly, so each fraction must be the rows done divided by 10. Adding 0.3 three
    // times would give slightly less than 0.9.
    EXPECT_EQ(progress.told, (std::vector<double>{0.3, 0.6, 0.9, 1.0}));
    EXPECT_EQ(stage->stripRows, (std::vector<uint32_t>{3, 3, 3, 1}));

    stage->failAtStrip = 2;
    EXPECT_EQ(stage->read(whole, buffer), 777);
    // The failed read is the second one, and it still reached decodeEnd.
    EXPECT_EQ(stage->ends, 2);
    stage->throwAtStrip = true;
    // failAtStrip is still 2. The exception must not leave read(); its code comes back as the
    // status.
    EXPECT_EQ(stage->read(whole, buffer), 4242);
    EXPECT_EQ(stage->ends, 3);

    struct StopAfterTwo : KitInterruptDelegate {
        int asked = 0;
        // Says yes from the third question on. With two strips decoded by then, the question is
        // evidently put before each strip.
        bool isInterrupted() override { return ++asked > 2; }
    } stop;
    stage->failAtStrip = -1;
    stage->setInterruptDelegate(&stop);
    EXPECT_EQ(stage->read(whole, buffer), KitStatusInterrupted);
    EXPECT_EQ(stage->strips, 2);
    EXPECT_EQ(stage->ends, 4);
}

TEST(KitReferenceCountedObject, TheLastReleaseDestroys)
{
    bool destroyed = false;
    const KitPixel gray(KitColorSpaceGrayscale, 1, KitDataTypeUint8);
    auto* stage = new SyntheticReader(4, 4, gray, 0, &destroyed);
    {
        KitReference<SyntheticReader> first(stage);
        KitReference<SyntheticReader> second = first;
        // Copying a reference adds to the count and does not copy the reader.
        EXPECT_EQ(stage->referenceCount(), 2);
        first.reset();
        EXPECT_FALSE(destroyed);
    }
    // Checks the outside flag, because the stage pointer is no longer valid once the second
    // reference has gone.
    EXPECT_TRUE(destroyed);
}

TEST(KitImage, ImagePropertiesKeepTheirLayout)
{
    // The using declarations make these setters callable from the test, and the inherited
    // constructor keeps the reader's arguments.
    struct Probe : SyntheticReader {
        using SyntheticReader::SyntheticReader;
        using KitImage::setBackgroundPixel;
        using KitImage::setDynamicRange;
        using KitImage::setMagnificationRange;
        using KitImage::setNoDataPixel;
        using KitImage::setPixelProps;
    };
    const KitPixel rgb(KitColorSpaceRGB, 3, KitDataTypeUint16);
    KitReference<Probe> image(new Probe(4, 4, rgb, 0));
    // With no range set, the limits are those of the sample type, 0 to 65535 for Uint16.
    EXPECT_EQ(image->minimumSample().sample(0).value(), 0);
    EXPECT_EQ(image->maximumSample().sample(2).value(), 65535);
    KitPixel background = rgb;
    background.setAllValues(9);
    EXPECT_EQ(image->setBackgroundPixel(&background), 0);
    ASSERT_TRUE(image->backgroundPixel());
    EXPECT_EQ(*image->backgroundPixel(), background);
    EXPECT_EQ(image->setNoDataPixel(&background), 0);
    ASSERT_TRUE(image->noDataPixel());
    const KitPixel gray(KitColorSpaceGrayscale, 1, KitDataTypeUint16);
    // One band against the image's three is refused even though the sample type is the same.
    EXPECT_EQ(image->setBackgroundPixel(&gray), KitStatusPixelMismatch);
    KitPixel low = rgb, high = rgb;
    low.setAllValues(10);
    high.setAllValues(5);
    EXPECT_EQ(image->setDynamicRange(low, high), KitStatusInvalidImageProperty);
    // The same two pixels in the opposite order are accepted. The variable called high holds 5 and
    // so becomes the minimum.
    EXPECT_EQ(image->setDynamicRange(high, low), 0);
    EXPECT_EQ(image->minimumSample().sample(1).value(), 5);
    EXPECT_EQ(image->setMagnificationRange(0, 1), KitStatusInvalidImageProperty);
    // Refused although both ends are positive and in order.
    EXPECT_EQ(image->setMagnificationRange(0.5, 0.75), KitStatusInvalidImageProperty);
    // A new pixel layout drops the special pixels of the old one.
    EXPECT_EQ(image->setPixelProps(gray), 0);
    EXPECT_FALSE(image->backgroundPixel());
    EXPECT_FALSE(image->noDataPixel());
    EXPECT_EQ(image->setPixelProps(KitPixel()), KitStatusInvalidImageProperty);
}
