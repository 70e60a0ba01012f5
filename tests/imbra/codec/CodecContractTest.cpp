// What every registered codec promises through the codec interface, checked
// for each entry of both registries: a codec joins these checks by being
// registered. Its sample (see CodecSamples.h) adds the checks that need a
// file of its format; a codec without one gets the interface checks and a
// skip that says which sample is missing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "imbra/codec/DataStream.h"
#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/codec/FormatCodecLibrary.h"
#include "imbra/codec/ImageFormatCodec.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/WriteImageFile.h"
#include "imbra/core/IMBRAException.h"
#include "tests/imbra/codec/CodecSamples.h"
#include "tests/imbra/codec/RegisteredCodecs.h"
#include "tests/support/CodecRegistries.h"
#include "tests/support/DamagedFiles.h"
#include "tests/support/MemoryStream.h"
#include "tests/support/RowReaders.h"
#include "tests/support/ScratchSessionTest.h"

using namespace Imbra;
using namespace lumora_test;

namespace {

// Codecs whose stored pixels only approach the written ones.
bool isLossy(const RegisteredCodec& entry)
{
    return entry.registry == RegisteredCodec::Library && entry.key == ImbraFormatCodecLibrary::JfifKey;
}

constexpr int kLossyTolerance = 40;

// Round trips that codecs are known to fail, each passed over with a note:
// faults reported to their owners, and differences the codec's own rules keep
// (the BMP reader's test for gray palettes).
struct KnownFault {
    RegisteredCodec::Registry registry;
    int key;
    const char* model;
    const char* fault;
};

const KnownFault kKnownFaults[] = {
    {RegisteredCodec::Library, ImbraFormatCodecLibrary::BmpKey, "gray2",
     "stores its levels as a palette (0, 85, 170, 255), as other readers show them; its reader calls only a "
     "palette of entries (i, i, i) gray, so the file reads back as a palette image of the same colours"},
    {RegisteredCodec::Library, ImbraFormatCodecLibrary::BmpKey, "gray4",
     "stores its levels as a palette (0, 17, ..., 255), as other readers show them; its reader calls only a "
     "palette of entries (i, i, i) gray, so the file reads back as a palette image of the same colours"},
    {RegisteredCodec::Internal, InternalFormatCodecLibrary::DDSKey, "rgb5",
     "writes 5-bit RGB as its 1-5-5-5 format, which its reader delivers converted to 8-bit RGBA"},
};

// Codecs whose capabilities say otherwise than their write-file factory, as
// their Parts have them: whether each writes is what the factory gives.
struct CapabilityException {
    RegisteredCodec::Registry registry;
    int key;
    bool writes;
};

const CapabilityException kCapabilityExceptions[] = {
    {RegisteredCodec::Internal, InternalFormatCodecLibrary::PsdKey, false}, // answers 17, offers no write file
    {RegisteredCodec::Internal, InternalFormatCodecLibrary::DDSKey, true},  // answers 1, offers one
};

bool writesFiles(const RegisteredCodec& entry, const ImageFormatCodec& codec)
{
    for (const CapabilityException& exception : kCapabilityExceptions)
        if (exception.registry == entry.registry && exception.key == entry.key)
            return exception.writes;
    return codec.capabilities() & ImageFormatCodec::WritesFiles;
}

// Models that a format stores only approximately by its nature: their round
// trips compare sizes and models but not pixels.
const KnownFault kApproximateModels[] = {
    {RegisteredCodec::Internal, InternalFormatCodecLibrary::DemKey, "data32f",
     "stores elevations as whole counts of its elevation unit"},
};

// The note of a table for the codec writing the model; null when it has none.
template <size_t Count>
const char* noteFor(const KnownFault (&table)[Count], const RegisteredCodec& entry, const std::string& model)
{
    for (const KnownFault& known : table)
        if (known.registry == entry.registry && known.key == entry.key && model == known.model)
            return known.fault;
    return nullptr;
}

// Codecs whose creation probe answers a test of their own, as their Parts
// have it: the FAST codec answers whether the file opens for reading.
bool hasOwnCreationTest(const RegisteredCodec& entry)
{
    return entry.registry == RegisteredCodec::Internal && entry.key == InternalFormatCodecLibrary::FASTKey;
}

bool isAnswer(int answer) { return answer >= ImageFormatCodec::Decodable && answer <= ImageFormatCodec::DamagedFile; }

// The rows of a written file as the facade reads them: in displayed orientation.
bool readThroughDescriptor(ImageFormatCodec& codec, const std::string& path, std::unique_ptr<DataModel>& model,
                           Rows& rows, Size& size)
{
    FileReadDescriptor reader(fileSpec(path), &codec);
    if (!reader.dataModel())
        return false;
    model.reset(reader.dataModel()->clone());
    std::unique_ptr<RowProviderInterface> provider(reader.newScaledRowProvider(1.0, 0));
    if (!provider)
        return false;
    size = provider->size();
    rows = readRows(*provider);
    return true;
}

// The bits of each byte of a pixel that both models carry: a writer may
// store fewer than it was given (RGB with alpha stored as RGB, for one),
// when the model it reads back says so.
std::vector<unsigned char> carriedBits(const ModelCase& written, const DataModel& read, int pixelBytes)
{
    std::vector<unsigned char> mask(static_cast<size_t>(pixelBytes));
    for (int b = 0; b < pixelBytes; ++b)
        mask[static_cast<size_t>(b)] = written.mask[static_cast<size_t>(b) % written.mask.size()];
    for (const ModelCase& other : modelCases()) {
        if (other.mask.empty() || !(*other.make() == read))
            continue;
        for (int b = 0; b < pixelBytes; ++b)
            mask[static_cast<size_t>(b)] &= other.mask[static_cast<size_t>(b) % other.mask.size()];
        break;
    }
    return mask;
}

// Where the read pixels differ from the written ones beyond the tolerance,
// looking only at the bits both models carry; empty when they agree.
std::string pixelDifference(const ModelCase& c, const DataModel& model, const DataModel& readModel,
                            const Rows& written, const Rows& read, int width, int tolerance)
{
    const int pixelBytes = pixelBytesOf(model);
    const std::vector<unsigned char> carried = carriedBits(c, readModel, pixelBytes);
    for (size_t y = 0; y < written.size(); ++y) {
        for (int x = 0; x < width; ++x) {
            if (pixelBytes == 0) {
                const int mask = 0x80 >> (x % 8);
                if ((written[y][x / 8] & mask) != (read[y][x / 8] & mask))
                    return "bit " + std::to_string(x) + " of row " + std::to_string(y);
                continue;
            }
            for (int b = 0; b < pixelBytes; ++b) {
                const size_t at = static_cast<size_t>(x * pixelBytes + b);
                const int want = written[y][at] & carried[static_cast<size_t>(b)];
                const int got = read[y][at] & carried[static_cast<size_t>(b)];
                if (std::abs(want - got) > tolerance)
                    return "byte " + std::to_string(b) + " of pixel " + std::to_string(x) + " in row " +
                           std::to_string(y) + ": wrote " + std::to_string(want) + ", read " + std::to_string(got);
            }
        }
    }
    return std::string();
}

// The region's bits of a whole row (1-bit regions start on a byte, where
// every iterator's regions agree), bits past the region cleared.
std::vector<unsigned char> regionOf(const std::vector<unsigned char>& row, int first, int count, int bits)
{
    const size_t from = static_cast<size_t>(int64_t(first) * bits / 8);
    const size_t bytes = static_cast<size_t>((int64_t(count) * bits + 7) / 8);
    std::vector<unsigned char> cut(row.begin() + static_cast<long>(from),
                                   row.begin() + static_cast<long>(std::min(row.size(), from + bytes)));
    if (bits == 1 && count % 8 && !cut.empty())
        cut.back() &= static_cast<unsigned char>(0xFF << (8 - count % 8));
    return cut;
}

// Sub-regions hold the pixels of the whole rows: the lower half, the upper
// half and the lower half again. A frame whose regions decode whole rows
// reads them through one iterator (continuing, then starting again), as the
// paging system does; any other through an iterator each.
void expectRegionsOfWholeRows(ReadImageFileFrameInterface& frame, const Rows& whole, int rows, int columns,
                              const std::string& name)
{
    const int bits = bitsPerPixelOf(frame.dataType());
    const int first = std::min(bits == 1 ? 8 : 1, columns - 1);
    const int last = std::max(first, columns - 2);
    const int middle = rows / 2;
    auto* cost = dynamic_cast<RegionReadCostInterface*>(&frame);
    const bool oneIterator = cost && cost->decodesWholeRows();
    std::unique_ptr<RowIteratorInterface> kept;
    const int bands[3][2] = {{middle, rows - 1}, {0, std::max(0, middle - 1)}, {middle, rows - 1}};
    for (const auto& band : bands) {
        std::unique_ptr<RowIteratorInterface> own;
        if (!oneIterator || !kept)
            (oneIterator ? kept : own).reset(frame.newRowIterator());
        auto* region = dynamic_cast<SubRegionRowIteratorInterface*>(oneIterator ? kept.get() : own.get());
        ASSERT_NE(region, nullptr) << name;
        region->resetRegion();
        region->setRegionStart(band[0], first);
        region->setRegionEnd(band[1], last);
        const Rows got = readRows(*region);
        ASSERT_EQ(got.size(), static_cast<size_t>(band[1] - band[0] + 1)) << name;
        for (int y = band[0]; y <= band[1]; ++y) {
            const std::vector<unsigned char> want = regionOf(whole[static_cast<size_t>(y)], first, last - first + 1, bits);
            EXPECT_EQ(regionOf(got[static_cast<size_t>(y - band[0])], 0, last - first + 1, bits), want)
                << name << ": row " << y << " of the region from row " << band[0];
        }
    }
}

class CodecContractTest : public ScratchSessionTest, public ::testing::WithParamInterface<RegisteredCodec> {
protected:
    void SetUp() override
    {
        ScratchSessionTest::SetUp();
        codec_ = GetParam().codec();
        ASSERT_NE(codec_, nullptr) << GetParam() << " is in its registry's table but has no codec";
        name_ = formatNameOf(GetParam());
    }
    bool writes() const { return writesFiles(GetParam(), *codec_); }
    const ImageFormatCodecStreamingInterface* streaming() const
    {
        return dynamic_cast<const ImageFormatCodecStreamingInterface*>(codec_);
    }
    // The answer to detection; an exception of the library counts as "not this format".
    int detect(const FileSpecifier& file, const std::string& what)
    {
        int answer = ImageFormatCodec::NotThisFormat;
        refusedCleanly([&] { answer = codec_->isDecodableFile(file, nullptr); }, name_ + " detecting " + what);
        return answer;
    }
    // The codec's sample; false when it has none, which fails a writer.
    bool sample(CodecSample& out)
    {
        if (findSample(GetParam(), folder(), out))
            return true;
        if (writes())
            ADD_FAILURE() << name_ << " writes files but could not write a sample of its own";
        return false;
    }
    std::string missingSample() const
    {
        return name_ + " has no sample: commit one as tests/data/codec-samples/" + GetParam().label() + "." +
               firstExtension(*codec_);
    }

    ImageFormatCodec* codec_ = nullptr;
    std::string name_;
};

} // namespace

TEST(CodecRegistries, EveryEntryHasACodecAndADistinctName)
{
    const std::vector<RegisteredCodec> entries = registeredCodecs();
    int library = 0, internal = 0;
    std::set<std::string> names;
    for (const RegisteredCodec& entry : entries) {
        (entry.registry == RegisteredCodec::Library ? library : internal)++;
        ASSERT_NE(entry.codec(), nullptr) << entry;
        EXPECT_TRUE(names.insert(formatNameOf(entry)).second) << entry << " shares its name " << formatNameOf(entry);
    }
    EXPECT_EQ(library, ImbraFormatCodecLibrary::numberOfCodecs());
    EXPECT_EQ(internal, InternalFormatCodecLibrary::numberOfCodecs());
}

TEST_P(CodecContractTest, AnswersTheInterfaceQuestions)
{
    int major = -1, minor = -1;
    codec_->apiVersion(major, minor);
    EXPECT_EQ(major, 6) << name_;
    EXPECT_EQ(minor, 0) << name_;
    const FormatCodecApiVersionInterface* version = GetParam().apiVersion();
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->majorVersion(), 6) << name_;
    EXPECT_EQ(version->minorVersion(), 0) << name_;
    int codecMajor = -1, codecMinor = -1, build = -1;
    codec_->codecVersion(codecMajor, codecMinor, build);
    EXPECT_GE(codecMajor, 0) << name_;
    EXPECT_GE(codecMinor, 0) << name_;
    EXPECT_GE(build, 0) << name_;

    const int capabilities = codec_->capabilities();
    EXPECT_TRUE(capabilities == ImageFormatCodec::ReadsFiles ||
                capabilities == (ImageFormatCodec::ReadsFiles | ImageFormatCodec::WritesFiles))
        << name_ << " answers capabilities " << capabilities;
    EXPECT_FALSE(codec_->reservedQuery()) << name_;
    EXPECT_FALSE(codec_->supportsProperty(FormatCodecPropertyInterface::CodecSpecificProperty, nullptr)) << name_;

    StringBuffer name, description, notes;
    EXPECT_TRUE(codec_->formatName(name)) << GetParam();
    EXPECT_FALSE(name.isEmpty()) << GetParam();
    EXPECT_TRUE(codec_->formatDescription(description)) << name_;
    EXPECT_FALSE(description.isEmpty()) << name_;
    codec_->formatNotes(notes);
    ASSERT_GE(codec_->numberOfExtensions(), 1) << name_;
    for (int i = 0; i < codec_->numberOfExtensions(); ++i) {
        StringBuffer extension;
        codec_->extension(i, extension);
        EXPECT_FALSE(extension.isEmpty()) << name_ << " extension " << i;
    }

    // The creation probe leaves an existing file as it was and no new one behind.
    const std::string existing = fixture("existing", Bytes{1, 2, 3});
    const bool created = codec_->canCreateFile(fileSpec(existing));
    if (!hasOwnCreationTest(GetParam())) {
        EXPECT_FALSE(created) << name_;
    }
    EXPECT_EQ(readBytes(existing), (Bytes{1, 2, 3})) << name_;
    const std::string fresh = path("fresh." + firstExtension(*codec_));
    codec_->canCreateFile(fileSpec(fresh));
    EXPECT_FALSE(fileExists(fresh)) << name_ << " left its creation probe behind";
}

TEST_P(CodecContractTest, WriteFilesFollowTheWriteProtocol)
{
    std::unique_ptr<WriteImageFileInterface> file(codec_->newWriteImageFile());
    if (!writes()) {
        EXPECT_EQ(file, nullptr) << name_ << " reads only but hands out a write file";
        return;
    }
    ASSERT_NE(file, nullptr) << name_;
    EXPECT_EQ(file->formatCodec(), codec_) << name_;
    EXPECT_EQ(file->fileSpecifier().type(), FileSpecifier::Unspecified) << name_;
    refusedCleanly([&] { std::unique_ptr<WriteImageFileFrameInterface>(file->newFrame()); },
                   name_ + " making a frame without a target");
    EXPECT_FALSE(file->setFileSpecifier(FileSpecifier(utf16Buffer(path("described")), FileSpecifier::StorageDescription)))
        << name_;
    EXPECT_TRUE(file->setFileSpecifier(fileSpec(path("target." + firstExtension(*codec_))))) << name_;
    EXPECT_EQ(file->numberOfFrames(), 1) << name_;
    int written = 0;
    refusedCleanly([&] { written = file->writeFrame(nullptr, nullptr); }, name_ + " writing a null frame");
    EXPECT_EQ(written, 0) << name_ << " writes a frame of nothing";
}

TEST_P(CodecContractTest, DetectionRefusesWhatIsNotItsFormat)
{
    EXPECT_EQ(detect(FileSpecifier(), "an empty specifier"), ImageFormatCodec::NotThisFormat) << name_;
    EXPECT_EQ(detect(fileSpec(path("missing.img")), "a missing file"), ImageFormatCodec::NotThisFormat) << name_;
    EXPECT_EQ(detect(fileSpec(folder()), "a folder"), ImageFormatCodec::NotThisFormat) << name_;
    EXPECT_EQ(detect(fileSpec(fixture("empty.img", Bytes())), "an empty file"), ImageFormatCodec::NotThisFormat)
        << name_;
    std::string junk;
    while (junk.size() < 600)
        junk += "This is a plain text file and no picture of any kind.\n";
    const int answer = detect(fileSpec(fixture("junk.txt", Bytes(junk.begin(), junk.end()))), "a text file");
    if (codec_->hasWeakSignature()) {
        EXPECT_TRUE(isAnswer(answer)) << name_;
    } else {
        EXPECT_EQ(answer, ImageFormatCodec::NotThisFormat) << name_;
    }

    // Nothing to read gives no read file, or the library's exception.
    refusedCleanly([&] {
        std::unique_ptr<ReadImageFileInterface> file(codec_->newReadImageFile(fileSpec(path("missing.img"))));
        if (file)
            readEveryFrame(*file);
    }, name_ + " opening a missing file");
    if (const ImageFormatCodecStreamingInterface* streams = streaming()) {
        EXPECT_EQ(streams->newReadImageFile(static_cast<DataStreamInterface*>(nullptr)), nullptr) << name_;
    }
}

TEST_P(CodecContractTest, ReadsItsSampleAndReopensIt)
{
    CodecSample s;
    if (!sample(s))
        GTEST_SKIP() << missingSample();
    SCOPED_TRACE(s.origin);
    const FileSpecifier spec = fileSpec(s.file);
    EXPECT_EQ(detect(spec, "its sample"), ImageFormatCodec::Decodable) << name_;

    std::unique_ptr<ReadImageFileInterface> file(codec_->newReadImageFile(spec, nullptr));
    ASSERT_NE(file, nullptr) << name_;
    EXPECT_EQ(file->formatCodec(), codec_) << name_;
    EXPECT_TRUE(file->fileSpecifier() == spec) << name_;
    ASSERT_GE(file->numberOfFiles(), 1) << name_;
    // Outside the range a file is empty or, where the codec ignores the
    // index, the image's own or another of its files; a frame is none or,
    // likewise, one that reads.
    for (int index : {-1, file->numberOfFiles()}) {
        const FileSpecifier other = file->getFile(index);
        bool known = other.path().isEmpty() || other == spec;
        for (int inside = 0; inside < file->numberOfFiles(); ++inside)
            known = known || other == file->getFile(inside);
        EXPECT_TRUE(known) << name_ << " file " << index;
    }
    const int frames = file->numberOfFrames();
    ASSERT_GE(frames, 1) << name_;
    for (int index : {-1, frames})
        refusedCleanly([&] {
            std::unique_ptr<ReadImageFileFrameInterface> outside(file->newFrame(index));
            if (outside)
                readRows(*outside);
        }, name_ + " frame " + std::to_string(index));

    std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
    ASSERT_NE(frame, nullptr) << name_;
    frame->frameIndex();
    EXPECT_TRUE(frame->supportsReadMode(ReadImageFileFrameInterface::SequentialRows)) << name_;
    EXPECT_GE(frame->orientation(), ReadImageFileFrameInterface::TopLeft) << name_;
    EXPECT_LE(frame->orientation(), ReadImageFileFrameInterface::RightBottom) << name_;
    EXPECT_GE(frame->paletteSize(), 0) << name_;
    int rows = 0, columns = 0;
    frame->dimensions(rows, columns);
    ASSERT_GT(rows, 0) << name_;
    ASSERT_GT(columns, 0) << name_;
    if (frame->supportsReadMode(ReadImageFileFrameInterface::DirectTiles)) {
        EXPECT_NE(dynamic_cast<DirectTileReadInterface*>(frame.get()), nullptr) << name_;
    }

    std::unique_ptr<RowIteratorInterface> iterator(frame->newRowIterator());
    ASSERT_NE(iterator, nullptr) << name_;
    EXPECT_EQ(iterator->numberOfRows(), rows) << name_;
    EXPECT_EQ(iterator->numberOfColumns(), columns) << name_;
    EXPECT_GE(int64_t(iterator->rowBytes()) * 8, int64_t(columns) * bitsPerPixelOf(frame->dataType())) << name_;
    const Rows firstRead = readRows(*iterator);
    EXPECT_EQ(firstRead.size(), static_cast<size_t>(rows)) << name_;

    // Regions are clamped into the frame.
    if (frame->supportsReadMode(ReadImageFileFrameInterface::SubRegionRows)) {
        std::unique_ptr<RowIteratorInterface> any(frame->newRowIterator());
        auto* region = dynamic_cast<SubRegionRowIteratorInterface*>(any.get());
        ASSERT_NE(region, nullptr) << name_ << " claims sub-regions without their iterator";
        region->setRegionStart(-5, -5);
        region->setRegionEnd(rows + 10, 0);
        EXPECT_EQ(region->numberOfRows(), rows) << name_;
        EXPECT_EQ(region->numberOfColumns(), 1) << name_;
        EXPECT_EQ(readRows(*region).size(), static_cast<size_t>(rows)) << name_;
        expectRegionsOfWholeRows(*frame, firstRead, rows, columns, name_);
    }
    if (frame->supportsReadMode(ReadImageFileFrameInterface::SubSampledRows)) {
        std::unique_ptr<RowIteratorInterface> any(frame->newRowIterator());
        auto* reduced = dynamic_cast<SubSamplingRowIteratorInterface*>(any.get());
        ASSERT_NE(reduced, nullptr) << name_ << " claims reduced rows without their iterator";
        // A frame with its own reduced sizes delivers the one it names for a
        // 1 x 1 target; the others deliver any size.
        Size output(1, 1), exact, larger;
        auto* levels = dynamic_cast<SubSamplingInterface*>(frame.get());
        if (levels && levels->selectSubSampling(Size(columns, rows), output, exact, larger))
            output = larger;
        reduced->setOutputSize(output);
        EXPECT_EQ(reduced->numberOfRows(), output.height) << name_;
        EXPECT_EQ(reduced->numberOfColumns(), output.width) << name_;
        reduced->clearOutputSize();
        EXPECT_EQ(reduced->numberOfRows(), rows) << name_;
    }

    // A second read file on the same file reads the same rows.
    std::unique_ptr<ReadImageFileInterface> again(codec_->reopenReadImageFile(*file));
    ASSERT_NE(again, nullptr) << name_ << " does not reopen a file it opened by path";
    EXPECT_TRUE(again->fileSpecifier() == spec) << name_;
    EXPECT_EQ(again->numberOfFrames(), frames) << name_;
    std::unique_ptr<ReadImageFileFrameInterface> second(again->newFrame(0));
    ASSERT_NE(second, nullptr) << name_;
    EXPECT_EQ(readRows(*second), firstRead) << name_;

    // Through a caller's stream, the same rows again; reopening such a file may give nothing.
    if (codec_->supportsAccess(ImageFormatCodec::StreamAccess) && streaming()) {
        MemoryStream stream(s.bytes);
        stream.rewindsOnOpen = true;
        std::unique_ptr<ReadImageFileInterface> streamed(streaming()->newReadImageFile(&stream));
        ASSERT_NE(streamed, nullptr) << name_;
        EXPECT_EQ(streamed->fileSpecifier().type(), FileSpecifier::Unspecified) << name_;
        std::unique_ptr<ReadImageFileFrameInterface> streamedFrame(streamed->newFrame(0));
        ASSERT_NE(streamedFrame, nullptr) << name_;
        EXPECT_EQ(readRows(*streamedFrame), firstRead) << name_;
        streamedFrame.reset();
        refusedCleanly([&] { delete codec_->reopenReadImageFile(*streamed); }, name_ + " reopening a stream");
    }
}

TEST_P(CodecContractTest, RoundTripsEveryDataModelItWrites)
{
    if (!writes())
        GTEST_SKIP() << name_ << " reads only";
    const Size size(kWrittenWidth, kWrittenHeight);
    const int tolerance = isLossy(GetParam()) ? kLossyTolerance : 0;
    int accepted = 0;
    for (const ModelCase& c : modelCases()) {
        std::unique_ptr<DataModel> model = c.make();
        if (!codec_->isCompatibleDataModel(*model, size))
            continue;
        ++accepted;
        if (const char* fault = noteFor(kKnownFaults, GetParam(), c.name)) {
            std::cout << "[ KNOWN    ] " << name_ << " writing " << c.name << ": " << fault << "\n";
            continue;
        }
        SCOPED_TRACE(name_ + " writing " + c.name);
        const std::string file = path(std::string(c.name) + "." + firstExtension(*codec_));
        const Rows written = patternRows(c, *model, kWrittenWidth, kWrittenHeight);
        bool wrote = false;
        std::string message;
        if (refusedCleanly([&] { wrote = writeThroughDescriptor(*codec_, file, *model, written, kWrittenWidth); },
                           "writing", &message) || !wrote) {
            ADD_FAILURE() << "accepts the model but does not write it: " << message;
            continue;
        }
        std::unique_ptr<DataModel> readModel;
        Rows read;
        Size readSize;
        bool readBack = false;
        if (refusedCleanly([&] { readBack = readThroughDescriptor(*codec_, file, readModel, read, readSize); },
                           "reading back", &message) || !readBack) {
            ADD_FAILURE() << "does not read back what it wrote: " << message;
            continue;
        }
        EXPECT_EQ(readSize.width, kWrittenWidth);
        EXPECT_EQ(readSize.height, kWrittenHeight);
        EXPECT_EQ(readModel->dataModelType(), model->dataModelType());
        EXPECT_EQ(readModel->dataType(), model->dataType());
        EXPECT_EQ(readModel->sampleFormat(), model->sampleFormat());
        if (readModel->dataModelType() != model->dataModelType() || readModel->dataType() != model->dataType() ||
            read.size() != written.size())
            continue;
        if (auto* palette = dynamic_cast<const RgbPaletteModel*>(model.get())) {
            auto* readPalette = dynamic_cast<const RgbPaletteModel*>(readModel.get());
            ASSERT_NE(readPalette, nullptr);
            ASSERT_GE(readPalette->numEntries(), palette->numEntries());
            std::vector<RgbColor> want(static_cast<size_t>(palette->numEntries())), got(want.size());
            palette->getEntries(0, palette->numEntries(), want.data());
            readPalette->getEntries(0, palette->numEntries(), got.data());
            for (size_t i = 0; i < want.size(); ++i)
                for (int channel = 0; channel < 3; ++channel)
                    EXPECT_EQ(got[i].byte(channel), want[i].byte(channel)) << "palette entry " << i;
        }
        if (const char* approximate = noteFor(kApproximateModels, GetParam(), c.name)) {
            std::cout << "[ APPROX   ] " << name_ << " writing " << c.name << ": " << approximate << "\n";
            continue;
        }
        EXPECT_EQ(pixelDifference(c, *model, *readModel, written, read, kWrittenWidth, tolerance), "");
    }
    EXPECT_GT(accepted, 0) << name_ << " writes files but accepts none of the data models";
}

// Every prefix of a valid file, opened and read to the end: a truncated file
// is refused with the library's exception or read, never a crash, a leak or
// another exception (the sanitizers watch). A sample of several files has
// each of its files cut in turn, the others whole; one of them cut to
// nothing may leave a damaged image of the format, but none that decodes.
TEST_P(CodecContractTest, EveryPrefixOfItsSampleIsReadOrRefusedCleanly)
{
    CodecSample s;
    if (!sample(s))
        GTEST_SKIP() << missingSample();
    SCOPED_TRACE(s.origin);
    const bool streams = codec_->supportsAccess(ImageFormatCodec::StreamAccess) && streaming() && s.members.empty();
    struct Cut {
        std::string file;    // where each prefix is written
        std::string opened;  // what the codec is given
        Bytes bytes;
    };
    std::vector<Cut> cuts;
    if (s.members.empty())
        cuts.push_back({path("cut" + std::filesystem::path(s.file).extension().string()), "", s.bytes});
    for (const std::string& member : s.members)
        cuts.push_back({member, s.file, readBytes(member)});
    for (Cut& cut : cuts) {
        if (cut.opened.empty())
            cut.opened = cut.file;
        for (size_t length = 0; length < cut.bytes.size(); ++length) {
            const Bytes prefix(cut.bytes.begin(), cut.bytes.begin() + static_cast<long>(length));
            writeBytes(cut.file, prefix);
            const std::string where = name_ + " with the first " + std::to_string(length) + " bytes of " +
                                      std::filesystem::path(cut.file).filename().string();
            const int answer = readOrRefuse(*codec_, cut.opened, where);
            EXPECT_TRUE(isAnswer(answer)) << where << " answers " << answer;
            if (length == 0 && s.members.empty()) {
                EXPECT_EQ(answer, ImageFormatCodec::NotThisFormat) << where;
            } else if (length == 0) {
                EXPECT_NE(answer, ImageFormatCodec::Decodable) << where;
            }
            if (streams)
                refusedCleanly([&] {
                    MemoryStream stream(prefix);
                    stream.rewindsOnOpen = true;
                    std::unique_ptr<ReadImageFileInterface> file(streaming()->newReadImageFile(&stream));
                    if (file)
                        readEveryFrame(*file);
                }, where + " through a stream");
            if (HasFatalFailure())
                return;
        }
        writeBytes(cut.file, cut.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Registries, CodecContractTest, ::testing::ValuesIn(registeredCodecs()),
                         [](const ::testing::TestParamInfo<RegisteredCodec>& info) {
                             return std::string(info.param.registryName()) + std::to_string(info.param.key);
                         });
