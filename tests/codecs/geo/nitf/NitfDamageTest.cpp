// Hostile and damaged NITF files: header lengths past the end, huge band,
// table and block counts, extension records of the wrong length, and every
// prefix and byte change of small files of each compression. Each is read
// to its last row or refused with the library's exception; the sanitizers
// watch for the rest.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codecs/geo/nitf/NITFDataSet.h"
#include "codecs/geo/nitf/NITFExtensions.h"
#include "codecs/geo/nitf/NITFFileHeader.h"
#include "codecs/geo/nitf/NITFImageHeader.h"
#include "tests/codecs/geo/nitf/NitfTestSupport.h"
#include "tests/support/DamagedFiles.h"

using namespace nitf_test;

namespace {

class NitfDamageTest : public NitfTest {
protected:
    // The bytes with `text` written over the field `name` of the first image.
    static Bytes withField(const NitfWritten& written, const std::string& name, const std::string& text,
                           Bytes bytes = {})
    {
        if (bytes.empty())
            bytes = written.bytes;
        std::memcpy(bytes.data() + written.imageFields[0].at(name), text.data(), text.size());
        return bytes;
    }
    int readAll(const Bytes& bytes, const std::string& what)
    {
        return lumora_test::readOrRefuse(codec_, fixture("damaged.ntf", bytes), what);
    }
};

TEST_F(NitfDamageTest, HostileCountsAndLengths)
{
    NitfFile file;
    file.images.push_back(patternImage(16, 16, 1, 8, 'B', 8, 8));
    file.images[0].bands[0].luts = {Bytes(4, 1)};
    file.images[0].irep = "MONO";
    file.images[0].udid = tre("USE00A", std::string(107, '0'));
    const NitfWritten written = file.write();
    file.images[0].extendedBandCount = true;
    const NitfWritten extended = file.write();

    struct Case {
        const char* name;
        Bytes bytes;
        bool framed;     // whether the image still gives a frame
    };
    Bytes headerPastTheEnd = written.bytes;
    std::memcpy(headerPastTheEnd.data() + written.headerFields.at("HL"), "999999", 6);
    Bytes imagePastTheEnd = written.bytes;
    std::memcpy(imagePastTheEnd.data() + written.headerFields.at("LISH0"), "999999", 6);
    Bytes dataPastTheEnd = written.bytes;
    std::memcpy(dataPastTheEnd.data() + written.headerFields.at("LI0"), "9999999999", 10);
    Bytes manyImages = written.bytes;
    std::memcpy(manyImages.data() + written.headerFields.at("NUMI"), "999", 3);
    Bytes negative = written.bytes;
    std::memcpy(negative.data() + written.headerFields.at("LI0"), "-000000001", 10);
    const std::vector<Case> cases = {
        {"HL past the end", headerPastTheEnd, false},
        {"subheader past the end", imagePastTheEnd, false},
        {"data past the end", dataPastTheEnd, true},
        {"999 images in the table", manyImages, false},
        {"negative data length", negative, false},
        {"huge XBANDS", withField(extended, "XBANDS", "99999"), false},
        {"NBANDS of 9", withField(written, "NBANDS", "9"), false},
        {"huge NELUT", withField(written, "NELUT0", "99999"), false},
        {"huge block counts", withField(written, "NBPR", "9999"), false},
        {"huge blocks", withField(written, "NPPBV", "9999", withField(written, "NPPBH", "9999")), true},
        {"zero blocks", withField(written, "NBPC", "0000"), false},
        {"blank block width", withField(written, "NPPBH", "    "), false}, // only 0000 is one block across
        {"extension longer than its area", withField(written, "UDIDLDATA", "USE00A99999"), true},
        {"extension area longer than the subheader", withField(written, "UDIDL", "99999"), true},
        {"bad image mode", withField(written, "IMODE", "X"), false},
    };
    for (const Case& c : cases) {
        const std::string name = fixture("hostile.ntf", c.bytes);
        NITFDataSet dataSet(fileSpec(name));
        EXPECT_EQ(dataSet.frameCount() > 0, c.framed) << c.name;
        for (int frame = 0; frame < dataSet.frameCount(); ++frame) {
            dataSet.getUSE00A(frame);
            NITFRPC00B model;
            dataSet.getRPC00B(frame, model);
        }
        readAll(c.bytes, c.name);
    }
}

TEST_F(NitfDamageTest, BlockTablesNeedTheirData)
{
    // NBPR x NBPC x NBANDS entries cannot outnumber the bytes of the segment.
    NitfImage image = patternImage(8, 8, 1, 8, 'B', 8, 8);
    image.rows = image.columns = 99999999;
    image.nbpr = image.nbpc = 9999;
    image.nppbh = image.nppbv = 9999;
    NitfFile file;
    file.images.push_back(image);
    EXPECT_EQ(NITFDataSet(fileSpec(fixture("blocks.ntf", file))).frameCount(), 0);

    // A masked image whose mask does not fit its data keeps its blocks missing.
    NitfImage masked = patternImage(16, 16, 1, 8, 'B', 8, 8);
    masked.ic = "NM";
    masked.data = maskedData(splitBlocks(masked.data, 64), {});
    masked.data.resize(20);
    file.images = {masked};
    NITFDataSet dataSet(fileSpec(fixture("mask.ntf", file)));
    ASSERT_EQ(dataSet.frameCount(), 1);
    EXPECT_EQ(dataSet.imageHeader(0)->blockOffset(1, 1, 0), -1);
    EXPECT_EQ(frameRows(path("mask.ntf"))[9], Bytes(16, 0));

    // The JPEG block scan stops at the end of the segment: a start of image
    // in the next segment is not the second block.
    NitfImage jpeg;
    jpeg.rows = 16;
    jpeg.columns = 32;
    jpeg.nbpr = 2;
    jpeg.nppbh = jpeg.nppbv = 16;
    jpeg.ic = "C3";
    jpeg.data = jpegStream(16, 16, 1, Bytes(256, 77));
    NitfImage next = patternImage(8, 8, 1, 8, 'B', 8, 8);
    next.data = jpegStream(8, 8, 1, Bytes(64, 5));
    file.images = {jpeg, next};
    NITFDataSet scanned(fileSpec(fixture("scan.ntf", file)));
    ASSERT_GE(scanned.frameCount(), 1);
    EXPECT_GE(scanned.imageHeader(0)->blockOffset(0, 0, 0), 0);
    EXPECT_EQ(scanned.imageHeader(0)->blockOffset(1, 0, 0), -1);
    const Rows rows = frameRows(path("scan.ntf"));
    ASSERT_EQ(rows.size(), 16u);
    EXPECT_EQ(Bytes(rows[4].begin() + 16, rows[4].end()), Bytes(16, 0));
}

// Small files of each kind, damaged byte by byte and cut at every length.
TEST_F(NitfDamageTest, EveryPrefixAndByteOfSmallFiles)
{
    std::vector<std::pair<std::string, NitfWritten>> samples;
    NitfFile file;
    file.images.push_back(patternImage(6, 5, 2, 16, 'P', 4, 4));
    file.texts.push_back(NitfText());
    samples.emplace_back("uncompressed", file.write());

    NitfImage jpeg;
    jpeg.rows = jpeg.columns = 8;
    jpeg.ic = "C3";
    jpeg.comrat = "00.2";
    jpeg.data = jpegStream(8, 8, 1, Bytes(64, 100));
    file = NitfFile();
    file.images.push_back(jpeg);
    samples.emplace_back("JPEG", file.write());

    NitfImage masked = patternImage(4, 4, 1, 12, 'B', 2, 2);
    masked.ic = "NM";
    BlockMask mask;
    mask.missing = {false, true, false, false};
    mask.padBits = 12;
    mask.padValue = 0xABC;
    masked.data = maskedData(splitBlocks(masked.data, 6), mask);
    file = NitfFile();
    file.version20 = true;
    file.images.push_back(masked);
    samples.emplace_back("masked 12-bit NITF 2.0", file.write());

    // Every byte of the headers and subheaders, and every seventh one of the
    // pixel data after them.
    for (const auto& sample : samples) {
        const Bytes& bytes = sample.second.bytes;
        const size_t data = sample.second.imageData[0] + 16;
        for (size_t cut = 0; cut <= bytes.size(); cut += cut < data ? 1 : 7)
            readAll(Bytes(bytes.begin(), bytes.begin() + long(cut)), sample.first + " cut at " + std::to_string(cut));
        for (size_t at = 340; at < bytes.size(); at += at < data ? 1 : 7)
            for (int value : {0x00, int('9')}) {
                Bytes damaged = bytes;
                damaged[at] = static_cast<unsigned char>(value);
                readAll(damaged, sample.first + " byte " + std::to_string(at));
            }
    }

    // The RPF file's location section and tables, damaged in their numbers.
    const Bytes rpf = rpfVQFile([](int row, int column) { return (row + column) % 4096; });
    for (size_t at = 340; at < 1400 && at < rpf.size(); at += 3) {
        Bytes damaged = rpf;
        damaged[at] = 0xFF;
        readAll(damaged, "RPF byte " + std::to_string(at));
    }
}

} // namespace
