/*
 * Checks which properties the PNG codec reports for a frame and what values they carry. A typical
 * test describes a small image, adds the chunks it needs in the `chunks` callback with libpng's
 * setters, opens the written file and asks its one frame for properties. There are three ways to
 * ask: by identifier, by name, and by walking the property set. They can give different answers
 * for one image, so the tests pin them separately. A property kept from getProperty is owned by
 * the test, and its concrete type is checked with dynamic_cast before its values are read.
 */
#include "tests/codecs/picture/PngTestSupport.h"

#include <cstring>

#include "codecs/picture/png/PngProperty.h"
#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/image/DataModel.h"

using namespace PngTesting;
using Imbra::FormatCodecPropertyInterface;
using Imbra::FormatCodecTransparency;

namespace {

// A 4 x 2 image of the given type. Types other than RGB and RGB with alpha count as one channel,
// which fits plain grey and palette images. No test here reads the rows back, so their content
// only has to be valid.
PngFixture smallImage(int colorType, int bitDepth)
{
    PngFixture image;
    image.width = 4;
    image.height = 2;
    image.colorType = colorType;
    image.bitDepth = bitDepth;
    const int channels = colorType == PNG_COLOR_TYPE_RGB ? 3 : colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 1;
    // The row length rounds up to whole bytes: 4 pixels of 2 bits take 1 byte, and 4 RGB pixels of
    // 8 bits take 12.
    image.rows.assign(2, std::vector<unsigned char>(static_cast<size_t>((4 * channels * bitDepth + 7) / 8), 0x21));
    // The palette is filled to the full range of the bit depth, so no index in the rows can lie
    // beyond it; 2 bits give 4 entries.
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        image.palette.assign(static_cast<size_t>(1 << bitDepth), png_color{5, 6, 7});
    return image;
}

// The result of propertyName is dropped, so pass only a kind it accepts; 0 and 16 are accepted,
// while -1 and 17 lie outside the range.
Imbra::StringBuffer kindName(int kind)
{
    Imbra::StringBuffer name;
    PngFormatCodec::propertyName(kind, name);
    return name;
}

// Every property of the frame's set, as clones.
std::vector<std::unique_ptr<FormatCodecPropertyInterface>> propertiesOf(Imbra::ReadImageFileFrameInterface& frame)
{
    std::unique_ptr<Imbra::FormatCodecPropertySetIterator> set(frame.newPropertySetIterator());
    std::vector<std::unique_ptr<FormatCodecPropertyInterface>> out;
    // The iterator is destroyed when the function returns, so each property is cloned for the
    // caller to own. The vector keeps the order of the set, which the test of the fixed order
    // relies on.
    for (set->start(); !set->isDone(); set->next())
        out.emplace_back(set->current()->clone());
    return out;
}

// A null property or one of another class gives a marker string, so a failed lookup shows up as a
// readable mismatch instead of a crash.
std::string textOf(const FormatCodecPropertyInterface* property)
{
    const PngText* text = dynamic_cast<const PngText*>(property);
    if (!text)
        return "<not a text>";
    Imbra::StringBuffer value;
    text->getValue(value);
    EXPECT_EQ(value.characterType(), Imbra::StringBuffer::AnsiText);
    // The bytes are read as a C string, which relies on the terminator that the value carries at
    // its end.
    return std::string(reinterpret_cast<const char*>(value.data()));
}

} // namespace

TEST_F(PngTest, TransparencyReadsAsTheTableOrKeyOfItsColourType)
{
    PngFixture palette = smallImage(PNG_COLOR_TYPE_PALETTE, 8);
    palette.chunks = [](png_structp png, png_infop info) {
        // Only three of the 256 palette entries get an alpha value; the table read below must
        // still cover all 256.
        png_byte alpha[3] = {0, 100, 200};
        png_set_tRNS(png, info, alpha, 3, nullptr);
    };
    std::unique_ptr<Imbra::ReadImageFileInterface> file = open("palette.png", palette);
    std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(file->newFrame(0));
    std::unique_ptr<FormatCodecPropertyInterface> property(frame->getProperty(FormatCodecPropertyInterface::TransparencyProperty));
    const FormatCodecTransparency* transparency = dynamic_cast<FormatCodecTransparency*>(property.get());
    ASSERT_NE(transparency, nullptr);
    EXPECT_EQ(transparency->type(), FormatCodecTransparency::PaletteAlpha);
    unsigned char table[256];
    ASSERT_TRUE(transparency->getPaletteAlpha(table));
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[1], 100);
    EXPECT_EQ(table[2], 200);
    // Entries beyond those the chunk lists count as opaque.
    for (int i = 3; i < 256; ++i)
        ASSERT_EQ(table[i], 255) << i;

    // A 16-bit level goes where its rows put it: level 5000 is sample 19.
    PngFixture grey = smallImage(PNG_COLOR_TYPE_GRAY, 16);
    // 5000 is 0x1388, and its high byte 0x13 is 19. The table has one entry for each delivered
    // sample, so the stored levels 4864 to 5119, which all become 19, share the transparent entry.
    grey.chunks = [](png_structp png, png_infop info) {
        png_color_16 level{};
        level.gray = 5000;
        png_set_tRNS(png, info, nullptr, 0, &level);
    };
    // Assigning `file` destroys the previous file object while the previous frame still exists, so
    // a frame must at least remain deletable after its file is gone.
    file = open("grey16.png", grey);
    frame.reset(file->newFrame(0));
    property.reset(frame->getProperty(FormatCodecPropertyInterface::TransparencyProperty));
    transparency = dynamic_cast<FormatCodecTransparency*>(property.get());
    ASSERT_NE(transparency, nullptr);
    EXPECT_EQ(transparency->type(), FormatCodecTransparency::GrayAlpha);
    ASSERT_TRUE(transparency->getGrayAlpha(table));
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(table[i], i == 19 ? 0 : 255) << i;

    PngFixture rgb = smallImage(PNG_COLOR_TYPE_RGB, 8);
    // An RGB image names a single transparent colour instead of a table, so the property changes
    // to key values: one key of 24 bits, delivered as red, green and blue bytes.
    rgb.chunks = [](png_structp png, png_infop info) {
        png_color_16 key{};
        key.red = 10;
        key.green = 20;
        key.blue = 30;
        png_set_tRNS(png, info, nullptr, 0, &key);
    };
    file = open("rgb.png", rgb);
    frame.reset(file->newFrame(0));
    property.reset(frame->getProperty(FormatCodecPropertyInterface::TransparencyProperty));
    transparency = dynamic_cast<FormatCodecTransparency*>(property.get());
    ASSERT_NE(transparency, nullptr);
    EXPECT_EQ(transparency->type(), FormatCodecTransparency::KeyValues);
    EXPECT_EQ(transparency->numberOfKeys(), 1);
    EXPECT_EQ(transparency->keyBits(), 24);
    unsigned char key[3] = {};
    ASSERT_TRUE(transparency->getKeys24(key));
    EXPECT_EQ(key[0], 10);
    EXPECT_EQ(key[1], 20);
    EXPECT_EQ(key[2], 30);

    // Alpha in the data, and no transparency at all.
    file = open("rgba.png", smallImage(PNG_COLOR_TYPE_RGB_ALPHA, 8));
    frame.reset(file->newFrame(0));
    property.reset(frame->getProperty(FormatCodecPropertyInterface::TransparencyProperty));
    transparency = dynamic_cast<FormatCodecTransparency*>(property.get());
    ASSERT_NE(transparency, nullptr);
    // An image with an alpha channel still has a transparency property, of type NoTransparency,
    // while the opaque RGB image below has no property at all. Callers have to tell the null
    // pointer from this type.
    EXPECT_EQ(transparency->type(), FormatCodecTransparency::NoTransparency);
    file = open("opaque.png", smallImage(PNG_COLOR_TYPE_RGB, 8));
    frame.reset(file->newFrame(0));
    EXPECT_EQ(frame->getProperty(FormatCodecPropertyInterface::TransparencyProperty), nullptr);
}

TEST_F(PngTest, DensityIsPerCentimetreForMetreUnitsAndRawOtherwise)
{
    // PNG counts pixels per metre, so 2835 becomes 2835 / 100 = 28.35 per centimetre with unit 1.
    // With an unknown unit the numbers 3 and 7 only give an aspect ratio and pass through unscaled
    // with unit 0. One zero value is enough to drop the property, although the other is 7.
    const struct {
        png_uint_32 x, y;
        int unit;
        bool present;
        double expectedX, expectedY;
        int expectedUnit;
    } cases[] = {
        {2835, 2835, PNG_RESOLUTION_METER, true, 28.35, 28.35, 1},
        {3, 7, PNG_RESOLUTION_UNKNOWN, true, 3, 7, 0},
        {0, 7, PNG_RESOLUTION_METER, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        PngFixture image = smallImage(PNG_COLOR_TYPE_GRAY, 8);
        // The callback captures the case by reference, which works because the fixture holding it
        // lives no longer than this turn of the loop.
        image.chunks = [&](png_structp png, png_infop info) { png_set_pHYs(png, info, c.x, c.y, c.unit); };
        std::unique_ptr<Imbra::ReadImageFileInterface> file = open("density.png", image);
        std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(file->newFrame(0));
        std::unique_ptr<FormatCodecPropertyInterface> property(frame->getProperty(FormatCodecPropertyInterface::DensityProperty));
        const PngDensity* density = dynamic_cast<PngDensity*>(property.get());
        if (!c.present) {
            EXPECT_EQ(density, nullptr);
            continue;
        }
        ASSERT_NE(density, nullptr);
        double x = 0, y = 0;
        // Starts outside the expected values 0 and 1, so a getUnit that leaves it untouched fails
        // the check.
        int unit = -1;
        density->getDensity(x, y);
        density->getUnit(unit);
        EXPECT_DOUBLE_EQ(x, c.expectedX);
        EXPECT_DOUBLE_EQ(y, c.expectedY);
        EXPECT_EQ(unit, c.expectedUnit);
        // The same property by its name.
        std::unique_ptr<FormatCodecPropertyInterface> byName(frame->getProperty(*density->name()));
        EXPECT_NE(dynamic_cast<PngDensity*>(byName.get()), nullptr);
    }
}

TEST_F(PngTest, TextsTakeTheTypeOfTheirKeyword)
{
    PngFixture image = smallImage(PNG_COLOR_TYPE_GRAY, 8);
    image.chunks = [](png_structp png, png_infop info) {
        png_text texts[5] = {};
        const char* keys[5] = {"Author", "Warning", "Foo", "Title", "Comment"};
        const char* values[5] = {"A. Writer", "Hot", "bar", "The title", "international"};
        // Covers the plain, the compressed and the international form. "Hot" must come back as
        // readable text although it is stored compressed.
        const int compression[5] = {PNG_TEXT_COMPRESSION_NONE, PNG_TEXT_COMPRESSION_zTXt, PNG_TEXT_COMPRESSION_NONE,
                                    PNG_TEXT_COMPRESSION_NONE, PNG_ITXT_COMPRESSION_NONE};
        // png_text wants pointers to non-const characters, hence the casts. png_set_text copies
        // the strings, so these local arrays may go away when the callback returns.
        for (int i = 0; i < 5; ++i) {
            texts[i].compression = compression[i];
            texts[i].key = const_cast<char*>(keys[i]);
            texts[i].text = const_cast<char*>(values[i]);
        }
        png_set_text(png, info, texts, 5);
    };
    std::unique_ptr<Imbra::ReadImageFileInterface> file = open("texts.png", image);
    std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(file->newFrame(0));
    std::vector<std::unique_ptr<FormatCodecPropertyInterface>> properties = propertiesOf(*frame);
    // These pointers borrow from `properties`, which has to stay alive as long as they are used.
    std::vector<const PngText*> texts;
    for (const auto& p : properties)
        if (const PngText* text = dynamic_cast<const PngText*>(p.get()))
            texts.push_back(text);
    // The iTXt chunk is passed over.
    ASSERT_EQ(texts.size(), 4u);
    // "Author" and "Warning" have types of their own, and their kinds lie five above the type: 1
    // gives 6, 7 gives 12. "Title" is treated like the unknown "Foo": type 0 and kind 15.
    const struct {
        int type, kind;
        const char* value;
    } expected[] = {{1, 6, "A. Writer"}, {7, 12, "Hot"}, {0, 15, "bar"}, {0, 15, "The title"}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(texts[i]->textType(), expected[i].type);
        EXPECT_EQ(texts[i]->kind(), expected[i].kind);
        EXPECT_EQ(textOf(texts[i]), expected[i].value);
        Imbra::StringBuffer value;
        texts[i]->getValue(value);
        // The length counts the terminator, so "Hot" has length 4, and maximumLength reports the
        // same number.
        EXPECT_EQ(value.length(), static_cast<int>(std::strlen(expected[i].value)) + 1);
        EXPECT_EQ(texts[i]->maximumLength(), value.length());
    }

    std::unique_ptr<FormatCodecPropertyInterface> byName(frame->getProperty(kindName(6)));
    EXPECT_EQ(textOf(byName.get()), "A. Writer");
    byName.reset(frame->getProperty(kindName(12)));
    EXPECT_EQ(textOf(byName.get()), "Hot");
    // Kind 15 looks for the keyword "Title" itself.
    byName.reset(frame->getProperty(kindName(15)));
    // "Foo" has kind 15 too and comes earlier in the file, so returning the first text of that
    // kind would give "bar" here.
    EXPECT_EQ(textOf(byName.get()), "The title");
    // No text in this file has kind 7, and a lookup without a match gives null.
    EXPECT_EQ(frame->getProperty(kindName(7)), nullptr);
}

TEST_F(PngTest, ChunksBecomePropertiesInTheirFixedOrder)
{
    // With 4 bits a level is scaled by 255 / 15 = 17 to reach a byte; the transparency and
    // background checks below depend on this.
    PngFixture image = smallImage(PNG_COLOR_TYPE_GRAY, 4);
    image.interlaced = true;
    image.chunks = [](png_structp png, png_infop info) {
        png_color_16 level{};
        level.gray = 15;
        png_set_tRNS(png, info, nullptr, 0, &level);
        png_set_gAMA(png, info, 0.45455);
        png_set_pHYs(png, info, 100, 200, PNG_RESOLUTION_UNKNOWN);
        png_color_16 background{};
        background.gray = 5;
        png_set_bKGD(png, info, &background);
        png_set_sRGB(png, info, PNG_sRGB_INTENT_SATURATION);
        png_set_sCAL(png, info, PNG_SCALE_METER, 0.25, 0.5);
        png_set_oFFs(png, info, 12, 34, PNG_OFFSET_MICROMETER);
        png_color_8 bits{};
        bits.gray = 3;
        png_set_sBIT(png, info, &bits);
    };
    std::unique_ptr<Imbra::ReadImageFileInterface> file = open("chunks.png", image);
    std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(file->newFrame(0));
    std::vector<std::unique_ptr<FormatCodecPropertyInterface>> p = propertiesOf(*frame);
    // Eight chunks are set, and the ninth property comes from the interlacing flag of the header.
    ASSERT_EQ(p.size(), 9u);

    const FormatCodecTransparency* transparency = dynamic_cast<PngTransparency*>(p[0].get());
    ASSERT_NE(transparency, nullptr);
    unsigned char table[256];
    ASSERT_TRUE(transparency->getGrayAlpha(table));
    EXPECT_EQ(table[255], 0);   // level 15 of 4 bits is delivered as 255

    const PngGamma* gamma = dynamic_cast<PngGamma*>(p[1].get());
    ASSERT_NE(gamma, nullptr);
    double value = 0;
    gamma->getValue(value);
    // The gAMA chunk stores the value times 100000 as an integer, so the tolerance equals one step
    // of the stored number.
    EXPECT_NEAR(value, 0.45455, 1e-5);

    const PngDensity* density = dynamic_cast<PngDensity*>(p[2].get());
    ASSERT_NE(density, nullptr);
    double x = 0, y = 0;
    density->getDensity(x, y);
    // The unit is unknown, so the values arrive unscaled, not divided by 100.
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 200);

    const PngBackground* background = dynamic_cast<PngBackground*>(p[3].get());
    ASSERT_NE(background, nullptr);
    Imbra::ImagePixel pixel(0);
    int extra = -1;
    background->getColor(pixel, extra);
    EXPECT_EQ(pixel.pixelType(), Imbra::DataModel::Gray);
    EXPECT_EQ(pixel.value()[0], 85);   // level 5 of 4 bits, scaled like the rows
    EXPECT_EQ(background->usage(), Imbra::FormatCodecColorProperty::BackgroundColor);

    const PngSRGB* srgb = dynamic_cast<PngSRGB*>(p[4].get());
    ASSERT_NE(srgb, nullptr);
    EXPECT_EQ(srgb->choice(), PNG_sRGB_INTENT_SATURATION);
    EXPECT_EQ(srgb->intent(), PNG_sRGB_INTENT_SATURATION);
    // The count covers the four rendering intents PNG defines, not something stored in the file;
    // the chunk itself holds just the chosen one.
    EXPECT_EQ(srgb->count(), 4);

    const PngScale* scale = dynamic_cast<PngScale*>(p[5].get());
    ASSERT_NE(scale, nullptr);
    double width = 0, height = 0;
    int unit = -1;
    scale->getScale(width, height, unit);
    EXPECT_DOUBLE_EQ(width, 0.25);
    EXPECT_DOUBLE_EQ(height, 0.5);
    EXPECT_EQ(unit, 1);

    const PngPageOffset* offset = dynamic_cast<PngPageOffset*>(p[6].get());
    ASSERT_NE(offset, nullptr);
    int ox = 0, oy = 0;
    offset->getOffset(ox, oy, unit);
    EXPECT_EQ(ox, 12);
    EXPECT_EQ(oy, 34);
    EXPECT_EQ(unit, 1);

    const PngGraySignificantBits* bits = dynamic_cast<PngGraySignificantBits*>(p[7].get());
    ASSERT_NE(bits, nullptr);
    // The sBIT value 3 wins over the image's bit depth of 4, which would be reported if the chunk
    // were absent.
    EXPECT_EQ(bits->value(), 3);

    // Interlacing takes the last place in the set, after the properties made from chunks.
    const PngInterlacing* interlacing = dynamic_cast<PngInterlacing*>(p[8].get());
    ASSERT_NE(interlacing, nullptr);
    bool interlaced = false;
    interlacing->getValue(interlaced);
    EXPECT_TRUE(interlaced);

    // By name: kinds 0 to 3 and 5 answer their chunk; interlacing never does.
    const struct {
        int kind;
        bool found;
    } names[] = {{0, true}, {1, true}, {2, true}, {3, true}, {4, false}, {5, true}, {16, false}};
    // Kind 4 is the histogram, which this image does not have. Kind 16 fails by name although
    // interlacing is present in the set above.
    for (const auto& n : names) {
        std::unique_ptr<FormatCodecPropertyInterface> byName(frame->getProperty(kindName(n.kind)));
        EXPECT_EQ(byName != nullptr, n.found) << n.kind;
    }
}

TEST_F(PngTest, LowDepthGreyWithoutSbitReportsItsBitDepth)
{
    std::unique_ptr<Imbra::ReadImageFileInterface> file = open("grey2.png", smallImage(PNG_COLOR_TYPE_GRAY, 2));
    std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(file->newFrame(0));
    std::vector<std::unique_ptr<FormatCodecPropertyInterface>> p = propertiesOf(*frame);
    // The one property in the set is made from the bit depth itself, as the image has no chunk
    // that could supply it.
    ASSERT_EQ(p.size(), 1u);
    const PngGraySignificantBits* bits = dynamic_cast<PngGraySignificantBits*>(p[0].get());
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(bits->value(), 2);
    // By name only an sBIT chunk counts.
    EXPECT_EQ(frame->getProperty(kindName(5)), nullptr);

    file = open("grey8.png", smallImage(PNG_COLOR_TYPE_GRAY, 8));
    frame.reset(file->newFrame(0));
    // At 8 bits the stored depth equals the delivered one, and without extra chunks the set is
    // empty.
    EXPECT_TRUE(propertiesOf(*frame).empty());
}

TEST_F(PngTest, HistogramAnswersByNameWithoutEntries)
{
    PngFixture image = smallImage(PNG_COLOR_TYPE_PALETTE, 2);
    image.chunks = [](png_structp png, png_infop info) {
        // png_set_hIST takes one frequency for each palette entry, so the array must match the
        // palette: 2 bits give 4 entries.
        png_uint_16 frequencies[4] = {1, 2, 3, 4};
        png_set_hIST(png, info, frequencies);
    };
    std::unique_ptr<Imbra::ReadImageFileInterface> file = open("hist.png", image);
    std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(file->newFrame(0));
    std::unique_ptr<FormatCodecPropertyInterface> property(frame->getProperty(kindName(4)));
    const PngHistogram* histogram = dynamic_cast<PngHistogram*>(property.get());
    ASSERT_NE(histogram, nullptr);
    // The property shows only that the chunk exists: its count stays 0 and no entries are copied
    // out, although the file stores four.
    EXPECT_EQ(histogram->count(), 0);
    unsigned short entries[4] = {};
    EXPECT_EQ(histogram->getEntries(4, entries), 0);
}

TEST_F(PngTest, WorldFileBecomesTheFramesCorrelation)
{
    // Written and opened in separate steps, so the same image can be opened once without and once
    // with a world file beside it.
    ASSERT_TRUE(writePng(path("geo.png"), smallImage(PNG_COLOR_TYPE_RGB, 8)));
    {
        // The scope closes this file and frame before the world file is written, so the second
        // opening starts afresh.
        std::unique_ptr<Imbra::ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(path("geo.png"))));
        std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(file->newFrame(0));
        EXPECT_EQ(frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty), nullptr);
    }
    // A world file has six lines: pixel width, two rotation terms, pixel height, then x and y of
    // the centre of the upper left pixel. Here a pixel covers 2 x 2 units, the height is negative
    // because rows run downwards, and the image starts at 1000, 5000.
    writeText(path("geo.pgw"), "2.0\n0.0\n0.0\n-2.0\n1000.0\n5000.0\n");
    std::unique_ptr<Imbra::ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(path("geo.png"))));
    std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(file->newFrame(0));
    std::unique_ptr<FormatCodecPropertyInterface> property(frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty));
    const Imbra::FormatCodecCorrelation* correlation = dynamic_cast<Imbra::FormatCodecCorrelation*>(property.get());
    ASSERT_NE(correlation, nullptr);
    EXPECT_TRUE(correlation->isValid());
    bool inSet = false;
    // The correlation must also turn up when the set is walked, not only when it is asked for by
    // identifier.
    for (const auto& p : propertiesOf(*frame))
        inSet = inSet || p->identifier() == FormatCodecPropertyInterface::CorrelationProperty;
    EXPECT_TRUE(inSet);
}
