/*
 * Checks PSD documents in three ways: written and read back, put together byte by byte to reach
 * one structure at a time, and damaged. For the hand-made files, assemble() joins the sections in
 * file order, save() stores them and openDocument() opens the result. Opening parses the
 * structure, while pixels are decoded later by readLayerChannel() and readCompositeImage() into
 * buffers the test supplies. Damage to the structure therefore shows as a document that does not
 * open, and cut or unknown pixel data only when they are read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/picture/psd/PsdChannelCoding.h"
#include "codecs/picture/psd/PsdDocument.h"
#include "tests/codecs/picture/PsdTestSupport.h"
#include "tests/support/DamagedFiles.h"

using namespace PsdTesting;

namespace {

using DocumentPtr = std::unique_ptr<PsdDocument, void (*)(PsdDocument*)>;

// The pointer calls PsdDocument::close() on the document when it goes out of scope. After a failed
// open it is null, tests as false, and the deleter is not called.
DocumentPtr openDocument(const std::string& path)
{
    return DocumentPtr(PsdDocument::open(fileSpec(path), false), &PsdDocument::close);
}

// A file put together from its sections: header, no colour mode data, the
// resources, the layer and mask section and the composite data.
Bytes assemble(const PsdBytes& header, const PsdBytes& resources, const PsdBytes& layerSection, const Bytes& composite)
{
    // Works on a copy, so the caller's header stays as it was. The resources and the layer section
    // carry their lengths in front; the composite has none and runs to the end of the file.
    PsdBytes file = header;
    file.u32(0).lengthPrefixed(resources).lengthPrefixed(layerSection).add(composite);
    return file.bytes;
}

// A layer and mask section: the layer information (count, records,
// channel data), an empty global mask and the given tagged blocks.
PsdBytes layerSection(int count, const std::vector<LayerRecordBytes>& records, const Bytes& channelData,
                      const Bytes& blocks = {})
{
    PsdBytes info;
    // The count is written as given and not taken from the records, so a test can announce -2 for
    // two records or 30000 for one.
    info.u16(count);
    for (const LayerRecordBytes& record : records)
        info.add(record.bytes());
    info.add(channelData);
    PsdBytes section;
    // The layer information gets its own length inside the section, and the 0 is the length of the
    // empty global mask.
    section.lengthPrefixed(info).u32(0).add(blocks);
    return section;
}

// A raw 8-bit grey composite of the given samples.
Bytes rawComposite(const Bytes& samples)
{
    PsdBytes b;
    b.u16(0).add(samples);
    return b.bytes;
}

// Makes a record with the single channel 0. Its length is 2 for the compression word plus one byte
// per pixel, so a rectangle of one row and two columns announces 4 bytes. The data given to the
// test file must have the same length, or the channels after it start in the wrong place.
LayerRecordBytes greyLayer(int top, int left, int bottom, int right, const std::string& name)
{
    LayerRecordBytes record;
    record.top = top;
    record.left = left;
    record.bottom = bottom;
    record.right = right;
    record.name = name;
    record.channels = {{0, uint32_t(2 + (bottom - top) * (right - left))}};
    return record;
}

// Starts with compression word 0 for raw, so two samples make the 4 bytes that greyLayer()
// announces for them.
Bytes rawChannel(const Bytes& samples)
{
    PsdBytes b;
    b.u16(0).add(samples);
    return b.bytes;
}

class PsdDocumentTest : public PsdSessionTest {
protected:
    // position is the place in the record's channel list, not the channel id: in a layer with
    // alpha, position 0 is the channel with id -1.
    Bytes plane(const DocumentPtr& document, int layer, int position)
    {
        const PsdLayerRecord* record = document->layer(layer);
        const int bytes = document->info().header.bytesPerSample();
        Bytes out(size_t(record->pixelCount * bytes));
        EXPECT_TRUE(document->readLayerChannel(layer, position, out.data(), int64_t(out.size())));
        return out;
    }
    // Reads the composite into one buffer of four planes laid end to end and cuts it into separate
    // ones. The buffer has room for four planes even when the file has fewer channels, since the
    // reader also fills the planes behind them.
    std::vector<Bytes> composite(const DocumentPtr& document)
    {
        const PsdHeader& header = document->info().header;
        const size_t planeBytes = size_t(header.rows) * header.columns * size_t(header.bytesPerSample());
        Bytes buffer(planeBytes * 4);
        EXPECT_TRUE(document->readCompositeImage(int(header.rows), int(header.columns), buffer.data(),
                                                 int64_t(buffer.size())));
        std::vector<Bytes> planes;
        for (int p = 0; p < 4; ++p)
            planes.emplace_back(buffer.begin() + long(p * planeBytes), buffer.begin() + long((p + 1) * planeBytes));
        return planes;
    }
};

// Describes a 12-row, 17-column document with two layers. Each plane is made with a different last
// argument, so that planes put in the wrong place can be told apart.
DocumentSpec twoLayerSpec(int depth, int compression)
{
    DocumentSpec spec{12, 17, depth, compression, {}, {}};
    for (int p = 0; p < 3; ++p)
        spec.composite.push_back(patternPlane(17, 12, depth, p));
    // Top 1, left 2, bottom 8 and right 13 make 7 rows of 11 pixels. The first of its four planes
    // is the alpha.
    LayerSpec withAlpha{1, 2, 8, 13, "Layer 1", compression, {}};
    for (int c = 0; c < 4; ++c)
        withAlpha.planes.push_back(patternPlane(11, 7, depth, 10 + c));
    // Reaches past the image on two sides, with top -2 above it and right 20 beyond column 17. The
    // layer has to keep its full 6 rows of 15 pixels and must not be clipped to the document.
    LayerSpec opaque{-2, 5, 4, 20, "top", compression, {}};
    for (int c = 0; c < 3; ++c)
        opaque.planes.push_back(patternPlane(15, 6, depth, 20 + c));
    spec.layers = {withAlpha, opaque};
    return spec;
}

// Runs both depths through all four compressions, because prediction and byte order depend on the
// sample size as well as on the coding.
TEST_F(PsdDocumentTest, WrittenDocumentsReadBackWhole)
{
    for (int depth : {8, 16})
        for (int compression : {0, 1, 2, 3}) {
            SCOPED_TRACE("depth " + std::to_string(depth) + " compression " + std::to_string(compression));
            const DocumentSpec spec = twoLayerSpec(depth, compression);
            const std::string file = path("written.psd");
            ASSERT_TRUE(writeDocument(file, spec));
            DocumentPtr document = openDocument(file);
            ASSERT_TRUE(document);
            const PsdDocumentInfo& info = document->info();
            EXPECT_EQ(info.header.rows, 12u);
            EXPECT_EQ(info.header.columns, 17u);
            EXPECT_EQ(info.header.depth, depth);
            EXPECT_EQ(info.header.mode, PsdHeader::Rgb);
            EXPECT_FLOAT_EQ(info.horizontalResolution(), 72.0f);
            EXPECT_FLOAT_EQ(info.verticalResolution(), 72.0f);
            ASSERT_EQ(info.layerCount, 2);
            ASSERT_EQ(document->numberOfLayerRecords(), 2);
            // An index past the last record gives null, not an error.
            EXPECT_EQ(document->layer(2), nullptr);

            const PsdLayerRecord* first = document->layer(0);
            EXPECT_EQ(first->name, "Layer 1");
            EXPECT_EQ(first->width, 11);
            EXPECT_EQ(first->height, 7);
            ASSERT_EQ(first->channels.size(), 4u);
            // A layer with alpha stores it first, as id -1, followed by colours 0 to 2; the planes
            // of the spec are in the same order.
            EXPECT_EQ(first->channels[0].id, -1);
            EXPECT_EQ(first->channels[3].id, 2);
            const PsdLayerRecord* second = document->layer(1);
            EXPECT_EQ(second->name, "top");
            EXPECT_EQ(second->top, -2);
            EXPECT_EQ(second->channels.size(), 3u);

            for (int layer = 0; layer < 2; ++layer)
                for (size_t c = 0; c < spec.layers[size_t(layer)].planes.size(); ++c)
                    EXPECT_EQ(plane(document, layer, int(c)), spec.layers[size_t(layer)].planes[c])
                        << "layer " << layer << " channel " << c;
            const std::vector<Bytes> planes = composite(document);
            for (int p = 0; p < 3; ++p)
                EXPECT_EQ(planes[size_t(p)], spec.composite[size_t(p)]) << "plane " << p;
            // The document has three colour channels, so the fourth plane comes from the reader,
            // filled with 255 for opaque.
            EXPECT_EQ(planes[3], Bytes(planes[3].size(), 255));
        }
}

// Has another program read the written files, which catches a misreading of the format that this
// codec's own reader would share. The macro in front deals with machines that lack ImageMagick.
TEST_F(PsdDocumentTest, WrittenDocumentsOpenInImageMagick)
{
    PSD_REQUIRE_IMAGEMAGICK();
    for (int depth : {8, 16})
        for (int compression : {0, 1, 2, 3}) {
            SCOPED_TRACE("depth " + std::to_string(depth) + " compression " + std::to_string(compression));
            const DocumentSpec spec = twoLayerSpec(depth, compression);
            const std::string file = path("magick.psd");
            ASSERT_TRUE(writeDocument(file, spec));
            Bytes out;
            ASSERT_TRUE(commandOutput("identify -format '%wx%h%X%Y\\n' '" + file + "'", out));
            // The composite comes first, then the layers. Each line has columns before rows and
            // left before top, the reverse of the order in the spec: the first layer's 1, 2, 8, 13
            // reads 11x7+2+1.
            EXPECT_EQ(std::string(out.begin(), out.end()), "17x12+0+0\n11x7+2+1\n15x6+5-2\n");
            // Raw output with the low byte first, so that the 16-bit samples can be compared with
            // the planes byte by byte.
            const std::string samples = " -depth " + std::to_string(depth) + " -endian LSB ";
            // The first layer: red, green, blue from ids 0 to 2 and its alpha.
            ASSERT_TRUE(commandOutput("convert '" + file + "[1]'" + samples + "rgba:-", out));
            const LayerSpec& layer = spec.layers[0];
            const size_t bytes = size_t(depth / 8);
            ASSERT_EQ(out.size(), 11u * 7 * 4 * bytes);
            // The program gives red, green, blue, alpha for each of the 11 * 7 = 77 pixels, while
            // the spec's planes start with alpha. (c + 1) % 4 maps red (0) to plane 1 and alpha
            // (3) to plane 0.
            for (size_t n = 0; n < 77; ++n)
                for (size_t c = 0; c < 4; ++c)
                    ASSERT_TRUE(std::equal(out.begin() + long((4 * n + c) * bytes),
                                           out.begin() + long((4 * n + c + 1) * bytes),
                                           layer.planes[(c + 1) % 4].begin() + long(n * bytes)))
                        << n << " " << c;
            // Index 0 is the composite. It has no alpha, so three samples per pixel are requested
            // and the planes are used in their own order.
            ASSERT_TRUE(commandOutput("convert '" + file + "[0]'" + samples + "rgb:-", out));
            ASSERT_EQ(out.size(), 17u * 12 * 3 * bytes);
            for (size_t n = 0; n < 17 * 12; ++n)
                for (size_t c = 0; c < 3; ++c)
                    ASSERT_TRUE(std::equal(out.begin() + long((3 * n + c) * bytes),
                                           out.begin() + long((3 * n + c + 1) * bytes),
                                           spec.composite[c].begin() + long(n * bytes)))
                        << n << " " << c;
        }
}

TEST_F(PsdDocumentTest, ALayerSectionOfLengthZeroLeavesTheCompositeRightBehind)
{
    PsdBytes empty;
    const Bytes file = assemble(PsdBytes::header(1, 2, 2, 8, 1), PsdBytes(), empty, rawComposite({1, 2, 3, 4}));
    DocumentPtr document = openDocument(save(file));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->info().layerCount, 0);
    Bytes buffer(16);
    ASSERT_TRUE(document->readCompositeImage(2, 2, buffer.data(), 16));
    // The one grey plane is followed by the opaque plane and then by zeros in the two planes that
    // are left. The opaque plane thus sits right behind the last channel and not at a fixed place.
    EXPECT_EQ(buffer, (Bytes{1, 2, 3, 4, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(PsdDocumentTest, RecordsAreReadFromTheirOwnBytes)
{
    // Names of length 3 and 0 take 4 bytes each; an "lsct" block of 16
    // bytes is consumed whole; a negative count stands for its absolute value.
    LayerRecordBytes named = greyLayer(0, 0, 1, 2, "abc");
    PsdBytes divider;
    // Four fields of four bytes make the 16. If the reader took fewer, the next record would start
    // inside this block.
    divider.u32(1).text("8BIM").text("norm").u32(0);
    named.blocks = taggedBlock("lsct", divider.bytes);
    LayerRecordBytes unnamed = greyLayer(1, 1, 2, 2, "");
    PsdBytes id;
    id.u32(77);
    unnamed.blocks = taggedBlock("lyid", id.bytes);
    PsdBytes data;
    // The first channel takes 4 bytes and the second 3, so the 9 is found only if the position
    // moves on by the announced length.
    data.add(rawChannel({5, 6})).add(rawChannel({9}));
    const Bytes file = assemble(PsdBytes::header(1, 2, 2, 8, 1), PsdBytes(),
                                layerSection(-2, {named, unnamed}, data.bytes), rawComposite({0, 0, 0, 0}));
    DocumentPtr document = openDocument(save(file));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->info().layerCount, 2);
    ASSERT_EQ(document->numberOfLayerRecords(), 2);
    EXPECT_EQ(document->layer(0)->name, "abc");
    EXPECT_EQ(document->layer(0)->sectionDividerType, 1u);
    EXPECT_EQ(document->layer(0)->sectionBlendKey, PsdBlendMode::key("norm"));
    EXPECT_EQ(document->layer(1)->name, "");
    EXPECT_EQ(document->layer(1)->layerId, 77u);
    EXPECT_EQ(document->layer(1)->left, 1);
    Bytes one(2), two(1);
    ASSERT_TRUE(document->readLayerChannel(0, 0, one.data(), 2));
    ASSERT_TRUE(document->readLayerChannel(1, 0, two.data(), 1));
    EXPECT_EQ(one, (Bytes{5, 6}));
    EXPECT_EQ(two, (Bytes{9}));
    // These three reads fail for different reasons: no channel at position 1, no layer 2, and a
    // buffer with no room.
    EXPECT_FALSE(document->readLayerChannel(1, 1, two.data(), 1));
    EXPECT_FALSE(document->readLayerChannel(2, 0, two.data(), 1));
    EXPECT_FALSE(document->readLayerChannel(0, 0, two.data(), 0));
}

TEST_F(PsdDocumentTest, AUnicodeNameReplacesThePascalName)
{
    LayerRecordBytes record = greyLayer(0, 0, 1, 1, "plain");
    PsdBytes unicode;
    unicode.u32(3).u16(0x00DC).u16('n').u16(0x00EF).u16(0); // "Ünï" and the pad of an odd count
    record.blocks = taggedBlock("luni", unicode.bytes);
    LayerRecordBytes shortName = greyLayer(0, 0, 1, 1, "kept");
    PsdBytes cut;
    // Nine units would need 18 bytes, but two are there. The block is then ignored and the Pascal
    // name stays, without making the document fail.
    cut.u32(9).u16('x'); // announces more units than the block holds
    shortName.blocks = taggedBlock("luni", cut.bytes);
    PsdBytes data;
    data.add(rawChannel({1})).add(rawChannel({2}));
    const Bytes file = assemble(PsdBytes::header(1, 1, 1, 8, 1), PsdBytes(),
                                layerSection(2, {record, shortName}, data.bytes), rawComposite({0}));
    DocumentPtr document = openDocument(save(file));
    ASSERT_TRUE(document);
    // The name is kept as UTF-8: the unit 0x00DC becomes the two bytes C3 9C.
    EXPECT_EQ(document->layer(0)->name, "\xC3\x9Cn\xC3\xAF");
    EXPECT_EQ(document->layer(1)->name, "kept");
}

// Builds four resource blocks in a row, of which the later ones are found only if names, lengths
// and padding of the earlier ones are counted correctly.
TEST_F(PsdDocumentTest, ResolutionAndVersionResourcesAreParsed)
{
    PsdBytes resources;
    // The resolutions are fixed-point numbers with 16 bits for the fraction: 0x0048 is 72 and
    // 0x0096 is 150. The zero word after the id is the empty name with its padding.
    resources.text("8BIM").u16(1005).u16(0).u32(16).u32(0x00480000).u16(1).u16(1).u32(0x00960000).u16(1).u16(2);
    // The name takes a length byte and three letters, an even total, so it needs no padding.
    resources.text("8BIM").u16(1024).u8(3).text("abc").u32(2).u16(5);
    PsdBytes version;
    version.u32(1).u8(1).u32(2).u16('P').u16('s').u32(0).u32(1);
    // The version data come to 4 + 1 + 4 + 4 + 4 + 4 = 21 bytes. The closing zero pads them to an
    // even length and is not part of the length written in front.
    resources.text("8BIM").u16(1057).u16(0).lengthPrefixed(version).u8(0);
    resources.text("8BIM").u16(4000).u16(0).u32(3).u8(7).u8(8).u8(9).u8(0);
    const Bytes file = assemble(PsdBytes::header(1, 1, 1, 8, 1), resources, PsdBytes(), rawComposite({0}));
    DocumentPtr document = openDocument(save(file));
    ASSERT_TRUE(document);
    const PsdDocumentInfo& info = document->info();
    EXPECT_FLOAT_EQ(info.horizontalResolution(), 72.0f);
    EXPECT_FLOAT_EQ(info.verticalResolution(), 150.0f);
    ASSERT_TRUE(info.layerState);
    EXPECT_EQ(*info.layerState, 5);
    EXPECT_EQ(info.writerName, u"Ps");
    EXPECT_EQ(info.fileVersion, 1u);
    ASSERT_EQ(info.resources.size(), 4u);
    EXPECT_EQ(info.resources[1].name, "abc");
    EXPECT_EQ(info.resources[3].size, 4u); // rounded up to even
    EXPECT_EQ(info.resources[3].data, (Bytes{7, 8, 9, 0}));
    // The resolution block has been parsed into fields and its raw bytes are not kept, unlike
    // those of block 4000 above.
    EXPECT_TRUE(info.resources[0].data.empty());

    PsdDocumentInfo none;
    // Without a resolution resource the answer is 0, not a default such as 72.
    EXPECT_EQ(none.horizontalResolution(), 0.0f);
}

TEST_F(PsdDocumentTest, CompositeDecodesEveryCompression)
{
    // Three 2 x 3 planes: PackBits streams per plane, zip over all planes.
    const Bytes red = {1, 1, 1, 2, 3, 4}, green = {9, 9, 9, 9, 9, 9}, blue = {0, 5, 0, 5, 0, 5};
    PsdBytes packBits;
    packBits.u16(1).repeat(2 * 2 * 3, 0); // the per-row counts, not needed
    // 254 repeats 1 three times and 2 copies the next three bytes; 251 repeats 9 six times; 5
    // copies six bytes. The green run crosses from one row of three into the next, so the decoder
    // must not assume that a run ends with its row.
    packBits.add({254, 1, 2, 2, 3, 4}).add({251, 9}).add({5, 0, 5, 0, 5, 0, 5});
    Bytes all = red;
    all.insert(all.end(), green.begin(), green.end());
    all.insert(all.end(), blue.begin(), blue.end());
    PsdBytes zip;
    zip.u16(2).add(PsdChannelCoding::deflateBytes(all.data(), all.size()));
    Bytes predictedPlanes = all;
    // Prediction restarts at every row of three samples across the joined planes, and the result
    // is then deflated as one stream.
    PsdChannelCoding::applyPrediction(predictedPlanes.data(), predictedPlanes.size(), 3, 1);
    PsdBytes predicted;
    predicted.u16(3).add(PsdChannelCoding::deflateBytes(predictedPlanes.data(), predictedPlanes.size()));
    PsdBytes raw;
    raw.u16(0).add(all);
    for (const PsdBytes* data : {&raw, &packBits, &zip, &predicted}) {
        const Bytes file = assemble(PsdBytes::header(3, 2, 3, 8, 3), PsdBytes(), PsdBytes(), data->bytes);
        DocumentPtr document = openDocument(save(file));
        ASSERT_TRUE(document);
        const std::vector<Bytes> planes = composite(document);
        EXPECT_EQ(planes[0], red);
        EXPECT_EQ(planes[1], green);
        EXPECT_EQ(planes[2], blue);
        EXPECT_EQ(planes[3], Bytes(6, 255));
    }
    PsdBytes unknown;
    unknown.u16(7).add(all);
    DocumentPtr document = openDocument(save(assemble(PsdBytes::header(3, 2, 3, 8, 3), PsdBytes(), PsdBytes(),
                                                      unknown.bytes)));
    ASSERT_TRUE(document);
    Bytes buffer(24);
    // An unknown compression does not keep the document from opening, because the word is judged
    // only when the composite is read.
    EXPECT_FALSE(document->readCompositeImage(2, 3, buffer.data(), 24));
}

// Rows are decoded plane by plane from their own places in the file: a cut
// anywhere leaves every plane what its data held, the intact samples up to
// some place and 0 behind it, whatever the compression.
TEST_F(PsdDocumentTest, ACutCompositeKeepsWhatItsDataHold)
{
    const int rows = 9, columns = 13;
    std::vector<Bytes> planes;
    Bytes all;
    for (int p = 0; p < 3; ++p) {
        planes.push_back(patternPlane(columns, rows, 8, p));
        all.insert(all.end(), planes.back().begin(), planes.back().end());
    }
    PsdBytes raw;
    raw.u16(0).add(all);
    PsdBytes zip;
    zip.u16(2).add(PsdChannelCoding::deflateBytes(all.data(), all.size()));
    PsdBytes packBits;
    // Two bytes for each of the 9 * 3 = 27 rows, all 0, as the decoder gets along without the
    // counts.
    packBits.u16(1).repeat(size_t(rows) * 3 * 2, 0);
    for (const Bytes& plane : planes)
        for (int y = 0; y < rows; ++y) {
            // Far more than needed: 13 samples of plain literal take 14 bytes with their header.
            unsigned char row[64];
            const int length = PsdChannelCoding::packBitsEncode(plane.data() + y * columns, columns, row, 64);
            ASSERT_GT(length, 0);
            packBits.add(Bytes(row, row + length));
        }
    const struct {
        const char* name;
        const PsdBytes* data;
    } cases[] = {{"raw", &raw}, {"PackBits", &packBits}, {"zip", &zip}};
    for (const auto& c : cases) {
        const Bytes whole = assemble(PsdBytes::header(3, rows, columns, 8, 3), PsdBytes(), PsdBytes(), c.data->bytes);
        // The composite is the last section, so its start follows from the two sizes.
        const size_t compositeStart = whole.size() - c.data->bytes.size();
        std::vector<size_t> cuts;
        // Starting two bytes in keeps the compression word whole. Steps of 7 do not divide the 13
        // columns, so the cuts fall at varying places within a row.
        for (size_t cut = compositeStart + 2; cut < whole.size(); cut += 7)
            cuts.push_back(cut);
        // The uncut file serves as a control for the comparison below.
        cuts.push_back(whole.size());
        for (size_t cut : cuts) {
            SCOPED_TRACE(std::string(c.name) + " cut at " + std::to_string(cut));
            DocumentPtr document = openDocument(save(Bytes(whole.begin(), whole.begin() + long(cut))));
            ASSERT_TRUE(document);
            Bytes buffer(size_t(rows) * columns * 4);
            // The result is not checked, since the test is about what the buffer holds after a
            // cut.
            document->readCompositeImage(rows, columns, buffer.data(), int64_t(buffer.size()));
            for (int p = 0; p < 3; ++p) {
                const auto begin = buffer.begin() + long(p * rows * columns);
                const Bytes plane(begin, begin + rows * columns);
                // Counts the leading samples that agree with the original; everything behind them
                // must be 0. A sample that was 0 anyway may count as kept, which does no harm.
                size_t kept = 0;
                while (kept < plane.size() && plane[kept] == planes[size_t(p)][kept])
                    ++kept;
                EXPECT_EQ(Bytes(plane.begin() + long(kept), plane.end()), Bytes(plane.size() - kept, 0)) << "plane " << p;
                // A buffer of zeros alone would satisfy the comparison above, so the uncut file
                // must also keep every sample.
                if (cut == whole.size()) {
                    EXPECT_EQ(kept, plane.size()) << "plane " << p;
                }
            }
        }
    }
}

// The file stores samples with the high byte first, and callers get them as native numbers. Layer
// channels and the composite are read by separate calls, so both are checked.
TEST_F(PsdDocumentTest, SixteenBitSamplesEndInHostOrder)
{
    LayerRecordBytes record;
    record.bottom = 1;
    record.right = 2;
    PsdBytes packed;
    // Compression 1, a row count of 5 bytes, and then header 3, which copies four bytes.
    packed.u16(1).u16(5).add({3, 0x12, 0x34, 0xAB, 0xCD}); // one row of two samples
    record.channels = {{0, uint32_t(packed.bytes.size())}};
    PsdBytes composite;
    composite.u16(0).add({0x01, 0x02, 0xFF, 0x00});
    const Bytes file = assemble(PsdBytes::header(1, 1, 2, 16, 1), PsdBytes(),
                                layerSection(1, {record}, packed.bytes), composite.bytes);
    DocumentPtr document = openDocument(save(file));
    ASSERT_TRUE(document);
    uint16_t samples[2];
    ASSERT_TRUE(document->readLayerChannel(0, 0, reinterpret_cast<unsigned char*>(samples), 4));
    EXPECT_EQ(samples[0], 0x1234);
    EXPECT_EQ(samples[1], 0xABCD);
    // Four planes of two samples each, so index 2 is the first sample of the second plane.
    uint16_t planes[8];
    ASSERT_TRUE(document->readCompositeImage(1, 2, reinterpret_cast<unsigned char*>(planes), 16));
    EXPECT_EQ(planes[0], 0x0102);
    EXPECT_EQ(planes[1], 0xFF00);
    EXPECT_EQ(planes[2], 0xFFFF); // the opaque plane after the one channel
}

TEST_F(PsdDocumentTest, AnEmptyLayerWithoutPixelDataIsKept)
{
    // Group dividers have empty rectangles and channels of only their
    // compression word.
    LayerRecordBytes divider;
    // A length of 2 covers the compression word and no samples. With an empty rectangle this is
    // valid, whereas an empty rectangle that announces more is refused in the test below.
    divider.channels = {{0, 2}, {-1, 2}};
    PsdBytes data;
    data.u16(0).u16(0);
    const Bytes file = assemble(PsdBytes::header(1, 1, 1, 8, 1), PsdBytes(), layerSection(1, {divider}, data.bytes),
                                rawComposite({7}));
    DocumentPtr document = openDocument(save(file));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->layer(0)->pixelCount, 0);
}

// Starts from a file that opens and breaks one thing per case, so that a refusal can be put down
// to that one change. The checks happen while opening, before any pixel buffer is needed.
TEST_F(PsdDocumentTest, DamagedStructuresGiveNoDocument)
{
    const Bytes composite = rawComposite({1, 2, 3, 4});
    auto withLayer = [&](LayerRecordBytes record, const Bytes& data) {
        return assemble(PsdBytes::header(1, 2, 2, 8, 1), PsdBytes(), layerSection(1, {record}, data), composite);
    };
    const LayerRecordBytes good = greyLayer(0, 0, 2, 2, "g");
    const Bytes goodData = rawChannel({1, 2, 3, 4});
    // Without this control, a mistake in the helper would make the layer cases pass for the wrong
    // reason.
    ASSERT_TRUE(openDocument(save(withLayer(good, goodData))));

    struct Case {
        const char* what;
        Bytes file;
    };
    std::vector<Case> cases;
    {
        PsdBytes b = PsdBytes::header(1, 2, 2, 8, 1);
        // The length field ends at byte 30, and 30 + 0xFFFFFFF0 would wrap to 14 in 32 bits and
        // seem to lie inside the file. The sum needs a wider type.
        b.u32(0xFFFFFFF0u);
        cases.push_back({"colour mode data past the end", b.bytes});
    }
    {
        PsdBytes b = PsdBytes::header(1, 2, 2, 8, 1);
        b.u32(0).u32(1000).text("8BIM");
        cases.push_back({"resource section past the end", b.bytes});
    }
    {
        PsdBytes resources;
        // The block announces about 2 GB inside a section that ends right after its header.
        resources.text("8BIM").u16(4000).u16(0).u32(0x7FFFFFF0);
        cases.push_back({"resource block past its section",
                         assemble(PsdBytes::header(1, 2, 2, 8, 1), resources, PsdBytes(), composite)});
    }
    {
        PsdBytes b = PsdBytes::header(1, 2, 2, 8, 1);
        b.u32(0).u32(0).u32(0x10000000).u32(0);
        cases.push_back({"layer section past the end", b.bytes});
    }
    {
        PsdBytes section;
        // The whole section has six bytes, while the layer information in it claims 256.
        section.u32(0x100).u16(1);
        cases.push_back({"layer information past its section",
                         assemble(PsdBytes::header(1, 2, 2, 8, 1), PsdBytes(), section, composite)});
    }
    LayerRecordBytes inverted = good;
    inverted.bottom = -1;
    cases.push_back({"inverted rectangle", withLayer(inverted, goodData)});
    LayerRecordBytes emptyWithData = good;
    // Left and right are now equal, so there are no pixels, yet the channel still announces 6
    // bytes.
    emptyWithData.right = 0;
    cases.push_back({"empty rectangle with pixel data", withLayer(emptyWithData, goodData)});
    LayerRecordBytes huge = good;
    // The width would be 4294967295, which does not fit into a signed 32-bit number, so the
    // subtraction has to be done in a wider type.
    huge.left = INT32_MIN;
    huge.right = INT32_MAX;
    cases.push_back({"rectangle wider than can be addressed", withLayer(huge, goodData)});
    LayerRecordBytes longChannel = good;
    longChannel.channels = {{0, 0x7FFFFFFF}};
    cases.push_back({"channel data past the section", withLayer(longChannel, goodData)});
    LayerRecordBytes manyChannels = good;
    manyChannels.channels.assign(2000, {0, 6});
    {
        Bytes file = withLayer(manyChannels, goodData);
        cases.push_back({"channel list past the layer information", file});
    }
    {
        Bytes data = goodData;
        LayerRecordBytes countless = good;
        // 30000 records are announced and one is present, so reading must stop at the end of the
        // layer information and not trust the count.
        cases.push_back({"more records than the layer information holds",
                         assemble(PsdBytes::header(1, 2, 2, 8, 1), PsdBytes(),
                                  layerSection(30000, {countless}, data), composite)});
    }
    LayerRecordBytes longBlock = good;
    longBlock.blocks = taggedBlock("abcd", {1, 2});
    // Signature and key take the first eight bytes of the block, and byte 11 is the lowest byte of
    // the big-endian length. The change turns 2 into 96.
    longBlock.blocks[11] = 0x60; // a length past the record
    cases.push_back({"tagged block past its record", withLayer(longBlock, goodData)});
    // Sets channels, rows and columns to 0 in turn.
    for (const auto& sizes : std::vector<std::vector<int>>{{0, 2, 2}, {1, 0, 2}, {1, 2, 0}})
        cases.push_back({"a zero size", assemble(PsdBytes::header(sizes[0], uint32_t(sizes[1]), uint32_t(sizes[2]), 8, 1),
                                                 PsdBytes(), PsdBytes(), composite)});
    cases.push_back({"rows beyond what an image can have",
                     assemble(PsdBytes::header(1, 0x80000000u, 2, 8, 1), PsdBytes(), PsdBytes(), composite)});
    // The last argument of header() is the version, which the other cases leave at its default.
    cases.push_back({"version 2", assemble(PsdBytes::header(1, 2, 2, 8, 1, 2), PsdBytes(), PsdBytes(), composite)});
    // Ends where the length of the colour mode data should follow.
    cases.push_back({"only a header", PsdBytes::header(1, 2, 2, 8, 1).bytes});

    for (const Case& c : cases)
        EXPECT_FALSE(openDocument(save(c.file))) << c.what;
}

// Feeds many damaged copies of one small document to the reader. Whether a copy opens, and what it
// decodes to, is left open; the test fails only on a crash, an exception that gets out, or a
// sanitizer report.
TEST_F(PsdDocumentTest, CutAndAlteredFilesAreReadSafely)
{
    const std::string file = path("small.psd");
    // Kept tiny because every damaged copy is opened and decoded. The layers use compressions 1
    // and 3, so both PackBits and zip with prediction are covered.
    DocumentSpec spec{3, 4, 8, 1, {}, {}};
    for (int p = 0; p < 3; ++p)
        spec.composite.push_back(patternPlane(4, 3, 8, p));
    spec.layers.push_back({0, 1, 2, 4, "a", 1, {}});
    spec.layers.push_back({1, 0, 3, 2, "b", 3, {}});
    for (int k = 0; k < 4; ++k)
        spec.layers[0].planes.push_back(patternPlane(3, 2, 8, k));
    for (int k = 0; k < 3; ++k)
        spec.layers[1].planes.push_back(patternPlane(2, 2, 8, k));
    ASSERT_TRUE(writeDocument(file, spec));
    const Bytes whole = lumora_test::readBytes(file);

    // Decodes whatever opens: ASan and UBSan watch every read and write.
    auto exercise = [&](const Bytes& bytes) {
        // Saved under its own name, so that the undamaged file is not overwritten.
        DocumentPtr document = openDocument(save(bytes, "probe.psd"));
        if (!document)
            return;
        const PsdHeader& header = document->info().header;
        // Multiplied in 64 bits, because altered sizes could wrap a 32-bit product to a small
        // number and slip under the limit.
        if (uint64_t(header.rows) * header.columns > 4096)
            return; // an altered size: the codec's memory checks are tested elsewhere
        // An altered depth may give 0 bytes per sample, and the minimum of 1 still leaves the
        // buffer room.
        Bytes buffer(size_t(header.rows) * header.columns * 4 * size_t(std::max(1, header.bytesPerSample())));
        document->readCompositeImage(int(header.rows), int(header.columns), buffer.data(), int64_t(buffer.size()));
        for (int layer = 0; layer < document->numberOfLayerRecords(); ++layer) {
            const PsdLayerRecord* record = document->layer(layer);
            if (record->pixelCount > 4096)
                continue;
            // Two bytes per pixel suit either depth, and the extra byte keeps the buffer from
            // being empty for a layer without pixels.
            Bytes planeBuffer(size_t(record->pixelCount) * 2 + 1);
            for (int channel = 0; channel < int(record->channels.size()); ++channel)
                document->readLayerChannel(layer, channel, planeBuffer.data(), int64_t(planeBuffer.size()));
        }
    };
    // The three values are the bytes with no bits, all bits and only the top bit set, which push
    // length and size fields towards their extremes.
    for (const Bytes& copy : lumora_test::damagedCopies(whole, {0x00, 0xFF, 0x80}))
        exercise(copy);
}

} // namespace
