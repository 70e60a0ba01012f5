// The FAST codec and its read file: answers, the header found from any
// header or band name, the resolver it keeps, band names that would leave
// the header's folder, frames and rows with sub-regions, and row offsets
// beyond 4 GB.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "codecs/geo/fast/FastDataSet.h"
#include "codecs/geo/fast/FastFormatCodec.h"
#include "codecs/geo/fast/FastReadFile.h"
#include "imbra/codec/CompanionFiles.h"
#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/codec/FormatCodecLibrary.h"
#include "imbra/codec/RowIterator.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataModel.h"
#include "tests/codecs/geo/GeoTestSupport.h"
#include "tests/codecs/geo/fast/FastTestWriter.h"
#include "tests/support/CodecRegistries.h"
#include "tests/support/RowReaders.h"
#include "tests/support/ScratchSessionTest.h"

using namespace Imbra;
using namespace lumora_test;
using namespace fast_test;
using namespace geo_test;

namespace {

// Answers names it was told, from anywhere, and records what it was asked.
class NameResolver : public CompanionFileResolverInterface {
public:
    // Filled before the resolver is used by the codec. A name that is not in it counts as not
    // found.
    std::map<std::string, std::string> paths;   // candidate name -> file
    // Every name asked for, in order, including those without an answer.
    std::vector<std::string> asked;

    bool resolveByExtension(const ImageFormatCodec*, const FileSpecifier&, const StringBuffer&, FileSpecifier&) override
    {
        // Refusing by extension means that a file can only be found through its full name.
        return false;
    }
    bool resolveByName(const ImageFormatCodec*, const FileSpecifier&, const FileSpecifier& candidate,
                       FileSpecifier& out) override
    {
        // Guards both the list and the lookup in case calls come from more than one thread. The
        // tests read the list without it, after the calls have returned.
        std::lock_guard<std::mutex> hold(lock_);
        const std::string name = pathOf(candidate);
        asked.push_back(name);
        const auto found = paths.find(name);
        if (found == paths.end())
            return false;
        out = fileSpec(found->second);
        return true;
    }

private:
    std::mutex lock_;
};

// Rows and columns include their last index. Each row has the full width of the product, with the
// region moved to the front: columns 4 to 10 fill the places 0 to 6, and 7 to 12 keep 0xEE, so a
// reader that writes past the region is caught. Rows at or below the end of the band file are 0.
Rows expectedRows(const FastProduct& product, int band, int firstRow, int firstColumn, int lastRow, int lastColumn)
{
    Rows rows;
    for (int row = firstRow; row <= lastRow; ++row) {
        std::vector<unsigned char> out(size_t(product.pixels), 0xEE);
        for (int column = firstColumn; column <= lastColumn; ++column)
            out[size_t(column - firstColumn)] = row < product.lines ? fastSample(band, column, row) : 0;
        rows.push_back(out);
    }
    return rows;
}

class FastReadTest : public ScratchSessionTest {
protected:
    std::string folderPath() const { return folder() + "/"; }
    // Probing changes the codec: the resolver given here, or null, becomes the one it keeps for
    // later opens.
    int detect(const std::string& file, CompanionFileResolverInterface* resolver = nullptr)
    {
        return codec_.isDecodableFile(fileSpec(file), resolver);
    }
    // Without a resolver, through the open that takes none.
    std::unique_ptr<ReadImageFileInterface> open(const std::string& file,
                                                 CompanionFileResolverInterface* resolver = nullptr)
    {
        // The two calls differ even without a resolver. The open with one argument uses the
        // resolver kept from the last probe, while passing null to the other would replace it, so
        // null must not simply be handed on.
        return std::unique_ptr<ReadImageFileInterface>(resolver ? codec_.newReadImageFile(fileSpec(file), resolver)
                                                                : codec_.newReadImageFile(fileSpec(file)));
    }

    // One codec serves a whole test, so the resolver it keeps carries over from call to call.
    FASTFormatCodec codec_;
};

} // namespace

TEST_F(FastReadTest, AnswersItsCodecQuestions)
{
    int major = -1, minor = -1, build = -1;
    codec_.codecVersion(major, minor, build);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(build, 106);
    EXPECT_EQ(codec_.capabilities(), ImageFormatCodec::ReadsFiles);
    EXPECT_TRUE(codec_.hasWeakSignature());
    EXPECT_TRUE(codec_.usesCompanionFiles());
    // Asked from 0 to 6 so that the kinds on both sides of the supported 2 to 4 are seen to be
    // refused.
    for (int kind = 0; kind <= 6; ++kind)
        EXPECT_EQ(codec_.supportsAccess(kind), kind >= 2 && kind <= 4) << kind;
    ASSERT_EQ(codec_.numberOfExtensions(), 1);
    StringBuffer extension;
    // An index beyond the only extension still gives that extension.
    codec_.extension(5, extension);
    EXPECT_EQ(utf8Text(extension), internalMessage(25103));
    EXPECT_EQ(codec_.newWriteImageFile(), nullptr);
    // The creation test: whether the file opens for reading.
    EXPECT_TRUE(codec_.canCreateFile(fileSpec(fixture("existing.fst", Bytes{1}))));
    EXPECT_FALSE(codec_.canCreateFile(fileSpec(path("missing.fst"))));

    StringBuffer name;
    for (int id = 0; id <= 28; ++id) {
        // 0, 2 and 28 have no name. 26 has one, although the property set in FastPropertyTest does
        // not contain it, so a name alone does not promise a value.
        const bool named = id == 1 || (id >= 3 && id <= 27);
        EXPECT_EQ(codec_.propertyName(id, name), named) << id;
        if (named) {
            EXPECT_TRUE(codec_.supportsProperty(FormatCodecPropertyInterface::CodecSpecificProperty, &name)) << id;
        }
    }
    codec_.propertyName(26, name);
    EXPECT_EQ(utf8Text(name), internalMessage(25228));
    const StringBuffer bandFileName = utf16Buffer(internalMessage(25246));
    // The band file's name is a member of each frame's set, but the codec does not list it among
    // its own properties. This goes with id 2 having no name above.
    EXPECT_FALSE(codec_.supportsProperty(FormatCodecPropertyInterface::CodecSpecificProperty, &bandFileName));
    EXPECT_TRUE(codec_.supportsProperty(FormatCodecPropertyInterface::CorrelationProperty, nullptr));
    EXPECT_TRUE(codec_.supportsProperty(FormatCodecPropertyInterface::SampleFormatProperty, nullptr));
    EXPECT_FALSE(codec_.supportsProperty(FormatCodecPropertyInterface::DensityProperty, nullptr));
}

TEST_F(FastReadTest, FindsTheHeaderFromAnyBandOrHeaderName)
{
    // The files hold just a word: findHeaderFile works from names and existence and leaves the
    // content to the probe.
    const std::string dir = folderPath();
    for (const char* suffix : {"HRF", "HTM", "HPN"})
        writeText(dir + "L71020030_" + suffix + ".FST", "header");
    // The ending after the scene's name picks the kind of header: B10 and B70 lead to HRF, B61 and
    // B62 to HTM, B80 to HPN. The extension of the probed name plays no part, so .TIF or none will
    // do. A kind of -1 marks the row whose header is not to be looked at.
    struct Case {
        const char* name;
        const char* header;   // empty: none
        int kind;
    } cases[] = {
        {"L71020030_B10.FST", "L71020030_HRF.FST", FASTDataSet::HRF},
        {"L71020030_B70.TIF", "L71020030_HRF.FST", FASTDataSet::HRF},
        {"L71020030_B61.FST", "L71020030_HTM.FST", FASTDataSet::HTM},
        {"L71020030_B62", "L71020030_HTM.FST", FASTDataSet::HTM},
        {"L71020030_B80.FST", "L71020030_HPN.FST", FASTDataSet::HPN},
        {"L71020030_MTL.TXT", "L71020030_HPN.FST", FASTDataSet::HPN},
        {"L71020030_HRF.FST", "L71020030_HRF.FST", FASTDataSet::HRF},
        {"L72020030_B10.FST", "L71020030_HRF.FST", FASTDataSet::HRF},   // the second try swaps 1 and 2
        {"L71020030_b10.FST", "", 0},    // names are compared as they stand
        {"L71020030_B63.FST", "", 0},
        {"L73020030_B10.FST", "", 0},
        {"_B10.FST", "L71020030_HRF.FST", -1},   // too short: no header, checked below
        {"B10.FST", "", 0},
        {"L71020030-B10.FST", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileSpecifier header;
        // Reset for each case, so a kind left over from the case before cannot pass for a result.
        int kind = -1;
        const bool found = codec_.findHeaderFile(fileSpec(dir + c.name), header, kind, nullptr);
        if (c.kind < 0) {
            EXPECT_FALSE(found);
            continue;
        }
        EXPECT_EQ(found, *c.header != '\0');
        if (found) {
            EXPECT_EQ(pathOf(header), dir + c.header);
            EXPECT_EQ(kind, c.kind);
        }
    }

    // The header's extension in any letter case; its name as it stands.
    std::rename((dir + "L71020030_HRF.FST").c_str(), (dir + "L71020030_HRF.fst").c_str());
    FileSpecifier header;
    int kind = -1;
    ASSERT_TRUE(codec_.findHeaderFile(fileSpec(dir + "L71020030_B20.FST"), header, kind, nullptr));
    EXPECT_EQ(pathOf(header), dir + "L71020030_HRF.fst");
    std::rename((dir + "L71020030_HRF.fst").c_str(), (dir + "L71020030_hrf.FST").c_str());
    // The HTM and HPN headers are still there, so this also shows that a band does not fall back
    // to a header of another kind.
    EXPECT_FALSE(codec_.findHeaderFile(fileSpec(dir + "L71020030_B20.FST"), header, kind, nullptr));
    // A storage description is no file to probe.
    EXPECT_FALSE(codec_.findHeaderFile(FileSpecifier(utf16Buffer(dir + "L71020030_B61.FST"),
                                                     FileSpecifier::StorageDescription),
                                       header, kind, nullptr));
}

TEST_F(FastReadTest, ProbesAndOpensAProductFromItsHeaderOrABand)
{
    FastProduct product;
    const std::string header = writeFastProduct(folderPath(), product);
    const std::vector<FastBand> bands = bandsOf(product);
    EXPECT_EQ(detect(header), ImageFormatCodec::Decodable);
    EXPECT_EQ(detect(folderPath() + bands[2].fileName), ImageFormatCodec::Decodable);
    EXPECT_EQ(codec_.isDecodableFile(FileSpecifier(utf16Buffer(header), FileSpecifier::StorageDescription), nullptr),
              ImageFormatCodec::NotThisFormat);
    EXPECT_EQ(detect(path("L71020030_B40.FST")), ImageFormatCodec::NotThisFormat);   // no such file to probe

    std::unique_ptr<ReadImageFileInterface> file = open(folderPath() + bands[1].fileName);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->formatCodec(), &codec_);
    // The file reports the path it was opened with, here a band, and not the header found from it.
    EXPECT_EQ(pathOf(file->fileSpecifier()), folderPath() + bands[1].fileName);
    ASSERT_EQ(file->numberOfFrames(), 3);
    // The header is file 0 and the found bands follow, so band index n is file n + 1. An index
    // outside 0 to 3 gives an empty path.
    EXPECT_EQ(file->numberOfFiles(), 4);
    EXPECT_EQ(pathOf(file->getFile(0)), header);
    EXPECT_EQ(pathOf(file->getFile(3)), folderPath() + bands[2].fileName);
    EXPECT_TRUE(file->getFile(4).path().isEmpty());
    EXPECT_TRUE(file->getFile(-1).path().isEmpty());
    EXPECT_EQ(file->newFrame(3), nullptr);
    EXPECT_EQ(file->newFrame(-1), nullptr);

    for (int band = 0; band < 3; ++band) {
        SCOPED_TRACE(band);
        std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(band));
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->frameIndex(), band);
        int rows = 0, columns = 0;
        frame->dimensions(rows, columns);
        EXPECT_EQ(rows, 7);
        EXPECT_EQ(columns, 13);
        EXPECT_EQ(frame->dataModelType(), DataModel::KindGray);
        EXPECT_EQ(frame->dataType(), DataModel::EightBit);
        EXPECT_EQ(frame->bitsUsedPerPixel(), 8);
        EXPECT_EQ(frame->sampleFormat(), DataModel::UnsignedInteger);
        EXPECT_EQ(frame->paletteSize(), 0);
        EXPECT_TRUE(frame->supportsReadMode(ReadImageFileFrameInterface::SubRegionRows));
        EXPECT_FALSE(frame->supportsReadMode(ReadImageFileFrameInterface::SubSampledRows));
        EXPECT_EQ(readRows(*frame), expectedRows(product, band, 0, 0, 6, 12));
        EXPECT_EQ(regionRows(*frame, 2, 4, 5, 10), expectedRows(product, band, 2, 4, 5, 10));
        // Limits outside the image are pulled in: row -5 becomes 0, and both columns of 99999
        // become 12, which leaves one column of four rows.
        EXPECT_EQ(regionRows(*frame, -5, 99999, 3, 99999), expectedRows(product, band, 0, 12, 3, 12));
    }

    // Reopening reads the same; a band file deleted since makes only its frame null.
    std::unique_ptr<ReadImageFileInterface> again(codec_.reopenReadImageFile(*file));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->numberOfFrames(), 3);
    // A frame opens its band file when it is asked for, not when the product is opened. Removing
    // the second band's file therefore makes frame 1 null and file 2 empty, while frame 2 keeps
    // its index and still opens.
    ASSERT_EQ(std::remove((folderPath() + bands[1].fileName).c_str()), 0);
    EXPECT_EQ(std::unique_ptr<ReadImageFileFrameInterface>(file->newFrame(1)), nullptr);
    EXPECT_TRUE(file->getFile(2).path().isEmpty());
    EXPECT_NE(std::unique_ptr<ReadImageFileFrameInterface>(file->newFrame(2)), nullptr);
}

TEST_F(FastReadTest, ProductsThatAreNotReadableOpenNoFile)
{
    FastProduct product;
    const std::string header = writeFastProduct(folderPath(), product);
    // One band file of 5 bytes where 91 are needed. The probe tells the three states of this test
    // apart, while the open gives null for each.
    writeBytes(folderPath() + bandsOf(product)[0].fileName, Bytes(5, 1));
    EXPECT_EQ(detect(header), ImageFormatCodec::DamagedFile);
    EXPECT_EQ(open(header), nullptr);
    for (const FastBand& band : bandsOf(product))
        std::remove((folderPath() + band.fileName).c_str());
    EXPECT_EQ(detect(header), ImageFormatCodec::NotDecodable);
    EXPECT_EQ(open(header), nullptr);
    writeText(header, "not a header");
    EXPECT_EQ(detect(header), ImageFormatCodec::NotThisFormat);
    EXPECT_EQ(open(header), nullptr);
}

TEST_F(FastReadTest, FramesBeyondTheBandFileReadZeros)
{
    FastProduct product;
    // The header now promises 9 rows while its line count for the bands stays at 7. The size check
    // goes by the latter, so the files of 91 bytes are accepted, and rows 7 and 8 have to be
    // supplied as zeros and not read past the end of the file.
    product.frameLines = 9;   // two rows more than the band files hold
    const std::string header = writeFastProduct(folderPath(), product);
    std::unique_ptr<ReadImageFileInterface> file = open(header);
    ASSERT_NE(file, nullptr);
    std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
    ASSERT_NE(frame, nullptr);
    int rows = 0, columns = 0;
    frame->dimensions(rows, columns);
    EXPECT_EQ(rows, 9);
    EXPECT_EQ(readRows(*frame), expectedRows(product, 0, 0, 0, 8, 12));
}

TEST_F(FastReadTest, BandNamesStayInsideTheHeadersFolder)
{
    // Files that the header names with folders in their names exist, but
    // outside the product's folder or below it: none is taken.
    const std::string product = folderPath() + "product/";
    const std::string below = product + "below/";
    ASSERT_EQ(::mkdir(product.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(below.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((product + "L71020030_B30.FST").c_str(), 0700), 0);   // a folder of a band's name
    FastProduct scene;
    scene.bands = {{'1', "../L71020030_B10.FST"}, {'2', "below/L71020030_B20.FST"}, {'3', "L71020030_B30.FST"}};
    const std::string header = product + headerFileName(scene);
    // The header is written alone and the band files are placed by hand, because the names in it
    // contain folders.
    writeBytes(header, fastHeaderBytes(scene));
    writeBytes(folderPath() + "L71020030_B10.FST", fastBandBytes(scene, 0));
    writeBytes(below + "L71020030_B20.FST", fastBandBytes(scene, 1));
    // Refused names count as missing files, so the answer is NotDecodable and not DamagedFile.
    EXPECT_EQ(detect(header), ImageFormatCodec::NotDecodable);
    FileSpecifier out;
    for (const FastBand& band : scene.bands)
        EXPECT_FALSE(codec_.findBandFile(band.fileName, fileSpec(header), out, nullptr)) << band.fileName;

    // Band names are found whatever the letter case of their extension.
    writeBytes(product + "L71020030_B30.fst", fastBandBytes(scene, 2));
    // The folder with the exact name must go before the search, so that the file with the
    // lower-case extension is the only match. One found band is then enough for Decodable,
    // although the other two names are still refused.
    ASSERT_EQ(::rmdir((product + "L71020030_B30.FST").c_str()), 0);
    ASSERT_TRUE(codec_.findBandFile("L71020030_B30.FST", fileSpec(header), out, nullptr));
    EXPECT_EQ(pathOf(out), product + "L71020030_B30.fst");
    EXPECT_EQ(detect(header), ImageFormatCodec::Decodable);
}

TEST_F(FastReadTest, TheResolverFindsTheHeaderAndTheBandsAndIsKeptForLaterOpens)
{
    // The product lies in another folder than the band file probed.
    const std::string elsewhere = folderPath() + "elsewhere/";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    FastProduct product;
    const std::string header = writeFastProduct(elsewhere, product);
    const std::vector<FastBand> bands = bandsOf(product);
    // A one-byte stub with a band's name and no header beside it. Its content does not matter,
    // since it only supplies the name from which the header is sought.
    const std::string probed = fixture(bands[0].fileName, Bytes{1});
    NameResolver resolver;
    resolver.paths[headerFileName(product)] = header;
    EXPECT_EQ(detect(probed), ImageFormatCodec::NotThisFormat);
    EXPECT_EQ(detect(probed, &resolver), ImageFormatCodec::Decodable);
    EXPECT_EQ(resolver.asked.front(), "L71020030_HRF.FST");   // a name, no folder
    // The codec keeps the bare pointer, so the resolver must live at least until another call
    // replaces it. The last lines of this test see to that before the local resolver goes.
    EXPECT_EQ(codec_.keptResolver(), &resolver);

    // Band names go to the resolver first; what it does not answer is found beside the header.
    resolver.asked.clear();
    const std::string moved = folderPath() + "moved.raw";
    // The new name has nothing in common with the band's, so only the resolver can lead to it.
    std::rename((elsewhere + bands[1].fileName).c_str(), moved.c_str());
    resolver.paths[bands[1].fileName] = moved;
    std::unique_ptr<ReadImageFileInterface> file = open(probed);   // the open without one: the kept one
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->numberOfFrames(), 3);
    EXPECT_EQ(pathOf(file->getFile(2)), moved);
    // This band is unknown to the resolver and is taken from the header's folder. The stub of the
    // same name beside the probed file is not used.
    EXPECT_EQ(pathOf(file->getFile(1)), elsewhere + bands[0].fileName);
    std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(1));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(readRows(*frame), expectedRows(product, 1, 0, 0, 6, 12));

    // A probe or an open given none replaces the kept one.
    EXPECT_EQ(detect(header), ImageFormatCodec::Decodable);   // band 2, now found nowhere, does not count
    EXPECT_EQ(codec_.keptResolver(), nullptr);
    const std::unique_ptr<ReadImageFileInterface> rest = open(header);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->numberOfFrames(), 2);
    // The resolver is kept again, so that the open below has something to replace.
    codec_.isDecodableFile(fileSpec(probed), &resolver);
    // Null passed outright means no resolver, unlike the open with one argument: the kept one is
    // dropped and the stub leads to no header.
    EXPECT_EQ(std::unique_ptr<ReadImageFileInterface>(codec_.newReadImageFile(fileSpec(probed), nullptr)), nullptr);
    EXPECT_EQ(codec_.keptResolver(), nullptr);
}

TEST_F(FastReadTest, ConcurrentProbesUseTheirOwnResolvers)
{
    // Two products in two folders; each thread's resolver knows only its own.
    std::vector<std::string> probed;
    std::vector<std::unique_ptr<NameResolver>> resolvers;
    for (const char* name : {"one/", "two/"}) {
        const std::string dir = folderPath() + name;
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        FastProduct product;
        product.pixels = name[0] == 'o' ? 13 : 17;
        const std::string header = writeFastProduct(dir, product);
        // The first three letters of the folder make the prefix, giving for example
        // one_L71020030_B10.FST and, derived from it, one_L71020030_HRF.FST. Each resolver knows
        // only the header name with its own prefix, so a thread that is served by the other's
        // resolver finds nothing and is counted as wrong.
        const std::string prefix = std::string(name, 3) + "_";
        probed.push_back(fixture(prefix + bandsOf(product)[0].fileName, Bytes{1}));
        // Held by pointer because a resolver contains a mutex and cannot be moved when the vector
        // grows.
        resolvers.emplace_back(new NameResolver());
        resolvers.back()->paths[prefix + headerFileName(product)] = header;
    }
    std::atomic<int> wrong(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            // Both threads use the same codec, and each call replaces the resolver it keeps. A
            // probe or open that read the kept one back, and not its own argument, would now and
            // then get the other thread's.
            for (int i = 0; i < 50; ++i) {
                // Failures are counted in an atomic and checked once after both threads are
                // joined.
                if (codec_.isDecodableFile(fileSpec(probed[size_t(t)]), resolvers[size_t(t)].get()) !=
                    ImageFormatCodec::Decodable)
                    ++wrong;
                std::unique_ptr<ReadImageFileInterface> file(
                    codec_.newReadImageFile(fileSpec(probed[size_t(t)]), resolvers[size_t(t)].get()));
                // All three bands must be found as well, since the band names go to the resolver
                // too and are then sought beside the header.
                if (!file || file->numberOfFrames() != 3)
                    ++wrong;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(FastReadTest, RowOffsetsBeyondFourGigabytesAreReachedExactly)
{
    // One band of 99,999 x 50,000 pixels (5 GB) in a sparse file whose last row holds a marker.
    FastProduct product;
    // 99,999 x 50,000 is 4,999,950,000 bytes, more than the 4,294,967,296 that 32 bits can count.
    product.pixels = 99999;
    product.lines = 50000;
    product.bands = {{'1', bandFileName(product.scene, '1')}};
    const std::string header = folderPath() + headerFileName(product);
    // Header and band are written separately, since building the band in memory would take 5 GB.
    writeBytes(header, fastHeaderBytes(product));
    const std::string band = folderPath() + product.bands[0].fileName;
    const int descriptor = ::open(band.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(descriptor, 0);
    // One factor is widened before the multiplication; as plain int the product would overflow.
    const off_t size = off_t(99999) * 50000;
    // Growing the empty file leaves a hole that reads as zeros and takes hardly any space where
    // sparse files are supported.
    ASSERT_EQ(::ftruncate(descriptor, size), 0);
    const unsigned char marker[2] = {0xAB, 0xCD};
    // size - 99999 is the start of row 49999, and 70000 the column in it: byte 4,999,920,001. An
    // offset cut to 32 bits would land in the hole and read zeros.
    ASSERT_EQ(::pwrite(descriptor, marker, 2, size - 99999 + 70000), 2);
    ::close(descriptor);
    ASSERT_EQ(detect(header), ImageFormatCodec::Decodable);
    std::unique_ptr<ReadImageFileInterface> file = open(header);
    ASSERT_NE(file, nullptr);
    std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
    ASSERT_NE(frame, nullptr);
    // Columns 69999 to 70002 take in one pixel on each side of the marker, so an offset wrong by a
    // single byte shows too.
    const Rows rows = regionRows(*frame, 49999, 69999, 49999, 70002);
    ASSERT_EQ(rows.size(), 1u);
    // The row is as wide as the frame, with the region in its first four bytes.
    EXPECT_EQ(std::vector<unsigned char>(rows[0].begin(), rows[0].begin() + 4),
              (std::vector<unsigned char>{0, 0xAB, 0xCD, 0}));
}

TEST_F(FastReadTest, TheBuiltInRegistryHoldsTheCodecAndDetectionFindsItLast)
{
    ASSERT_GT(InternalFormatCodecLibrary::numberOfCodecs(), 0);
    const int index = InternalFormatCodecLibrary::indexOfCodec(InternalFormatCodecLibrary::FASTKey);
    ASSERT_GE(index, 0);
    // The place in the registry is fixed on both sides, after one codec and before another. The
    // signature is weak, so the order in which codecs are asked matters.
    EXPECT_GT(index, InternalFormatCodecLibrary::indexOfCodec(InternalFormatCodecLibrary::QBTiffKey));
    EXPECT_LT(index, InternalFormatCodecLibrary::indexOfCodec(InternalFormatCodecLibrary::EXRKey));
    EXPECT_NE(dynamic_cast<FASTFormatCodec*>(InternalFormatCodecLibrary::loadFormatCodec(index)), nullptr);

    registerAllCodecs();
    FastProduct product;
    const std::string header = writeFastProduct(folderPath(), product);
    // Detection must reach this codec from the header and from a band file alike. The pointer
    // starts as null for each, and the cast of a null fails the check, so finding no codec cannot
    // pass.
    for (const std::string& file : {header, folderPath() + bandsOf(product)[2].fileName}) {
        const ImageFormatCodec* codec = nullptr;
        FileReadDescriptor::isDecodableFile(fileSpec(file), codec);
        EXPECT_NE(dynamic_cast<const FASTFormatCodec*>(codec), nullptr) << file;
    }
}
