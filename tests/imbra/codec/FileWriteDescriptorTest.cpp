// The write descriptor over a test codec whose write file records what it is
// told: file specifiers, streams, frame description from data models,
// properties set and copied, rows pulled through the row-iterator adapter
// with progress reports, and refusals that must not call through null.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/codec/FileWriteDescriptor.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/BitonalModel.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/ImagePixel.h"
#include "imbra/image/ProgressCallback.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel.h"
#include "imbra/image/RgbModel16i.h"
#include "imbra/image/RgbPaletteModel.h"
#include "tests/support/CodecErrors.h"
#include "tests/support/ScratchSessionTest.h"

using namespace Imbra;
using namespace lumora_test;

namespace {

// Everything the test write file and its frames were told.
struct WriteLog {
    // UTF-8 paths of the specifiers a write file accepted. A refused specifier is not listed, so
    // an empty list shows that no target got through.
    std::vector<std::string> specifiers;
    int framesMade = 0;
    int framesDeleted = 0;
    int writeFilesDeleted = 0;
    // A value of -1 means the frame was never told. The model cases rely on this: they expect
    // paletteSize to stay -1 for models that have no palette.
    int rows = -1, columns = -1, modelType = -1, bitsPerPixel = -1, bitsUsed = -1, paletteSize = -1;
    std::vector<unsigned char> palette;
    // Holds what was accepted since the last clearProperties, in order of arrival. Refused
    // properties leave no trace here.
    std::vector<int> propertiesTaken;   // identifiers
    int cleared = 0;
    std::vector<std::vector<unsigned char>> rowsWritten;
    // One answer for each row written, taken from nextRow after that row was fetched.
    std::vector<bool> nextRowAnswers;
    bool fromStream = false;
};

// The descriptor creates and deletes frames and write files itself, so a test has no handle on
// them and reads their history here. An object that is still alive when the log is reset counts
// its deletion in the new log, so resets belong after the old descriptors are gone.
WriteLog& writeLog()
{
    static WriteLog log;
    return log;
}

// Refuses properties of this identifier (-1: none).
int refusedIdentifier = -1;

// Keeps no state of its own: each call goes straight to the shared log, which can still be read
// after the descriptor has deleted the frame.
class RecordingFrame : public WriteImageFileFrameInterface {
public:
    ~RecordingFrame() override { ++writeLog().framesDeleted; }
    void setDimensions(int rows, int columns) override
    {
        writeLog().rows = rows;
        writeLog().columns = columns;
    }
    void setDataModelType(int type) override { writeLog().modelType = type; }
    void setBitsPerPixel(int bits) override { writeLog().bitsPerPixel = bits; }
    void setBitsUsedPerPixel(int bits) override { writeLog().bitsUsed = bits; }
    void setPaletteSize(int count) override { writeLog().paletteSize = count; }
    void setPalette(const unsigned char* rgb) override
    {
        // The length comes from the size logged earlier, so setPaletteSize has to be called before
        // setPalette. With a size of 3, nine bytes are copied, three per colour.
        writeLog().palette.assign(rgb, rgb + 3 * writeLog().paletteSize);
    }
    // Returns a new set with one data organization on each call. The caller owns it; the property
    // test holds it in a unique_ptr and expects a count of 1.
    FormatCodecPropertySetIterator* newPropertySetIterator() override
    {
        FormatCodecPropertySetIterator* set = new FormatCodecPropertySetIterator();
        FormatCodecDataOrganization organization(0);
        set->add(&organization);
        return set;
    }
    FormatCodecPropertyInterface* getProperty(const StringBuffer&) override { return nullptr; }
    // Makes a fresh object owned by the caller, and only for the data organization. Other
    // identifiers give null, so a caller has to check the result.
    FormatCodecPropertyInterface* newProperty(FormatCodecPropertyInterface::PropertyIdentifier id) override
    {
        return id == FormatCodecPropertyInterface::DataOrganizationProperty ? new FormatCodecDataOrganization(0)
                                                                              : nullptr;
    }
    bool setProperty(const FormatCodecPropertyInterface* property) override
    {
        // The null test has to stand first, because identifier() would otherwise be called through
        // null. A refusal returns before the log is touched.
        if (!property || property->identifier() == refusedIdentifier)
            return false;
        writeLog().propertiesTaken.push_back(property->identifier());
        return true;
    }
    // Both counts the call and forgets the accepted properties, so a test can tell a copy that was
    // rolled back from one that took nothing.
    void clearProperties() override
    {
        ++writeLog().cleared;
        writeLog().propertiesTaken.clear();
    }
    // Always true, so when a descriptor answers false the reason is that it has no frame, not that
    // a property is lacking.
    bool requiredPropertiesSet() override { return true; }
};

// Writes nothing to disk. With makesFrames false it stands for a codec whose write file exists but
// cannot supply a frame.
class RecordingWriteFile : public WriteImageFileInterface {
public:
    RecordingWriteFile(const ImageFormatCodec* codec, bool makesFrames) : codec_(codec), makesFrames_(makesFrames) {}
    ~RecordingWriteFile() override { ++writeLog().writeFilesDeleted; }
    WriteImageFileFrameInterface* newFrame() override
    {
        if (!makesFrames_)
            return nullptr;
        ++writeLog().framesMade;
        return new RecordingFrame();
    }
    const ImageFormatCodec* formatCodec() const override { return codec_; }
    bool setFileSpecifier(const FileSpecifier& file) override
    {
        // Other specifier types are turned away before the log or file_ changes, so the earlier
        // target stays in force.
        if (file.type() != FileSpecifier::FilePath)
            return false;
        writeLog().specifiers.push_back(utf16ToUtf8(utf16Text(file.path())));
        file_ = file;
        return true;
    }
    const FileSpecifier& fileSpecifier() const override { return file_; }
    int numberOfFrames() override { return 1; }
    FileSpecifier getFileSpecifier(int) override { return file_; }
    // Plays the part of a codec's writer and sets the call order the adapter must support:
    // firstRow once, then getRow and nextRow for each row, then finish. The frame argument is
    // ignored, which lets a test pass any frame.
    int writeFrame(WriteImageFileFrameInterface*, RowIteratorInterface* rows) override
    {
        // One buffer serves all rows, so its size is asked for once, before the first row is
        // fetched.
        DataBuffer row(rows->rowBytes());
        rows->firstRow();
        for (int r = 0; r < rows->numberOfRows(); ++r) {
            rows->getRow(row);
            // The bytes are copied out because the next getRow reuses the buffer.
            writeLog().rowsWritten.emplace_back(row.data(), row.data() + rows->rowBytes());
            // The answer is recorded but not obeyed: a false does not end the loop. That way a
            // test sees the answers for all rows, including those after a stop. nextRow is also
            // called after the last row, so there are as many answers as rows.
            writeLog().nextRowAnswers.push_back(rows->nextRow());
        }
        rows->finish();
        return 1;
    }

private:
    const ImageFormatCodec* codec_;
    bool makesFrames_;
    FileSpecifier file_;
};

// One 8-bit gray frame whose property set holds a data organization and a
// channel order, for copying properties from a read descriptor.
class SourceFrame : public ReadImageFileFrameInterface {
public:
    // Only sequential reading is offered, and newRowIterator returns null, so this frame can serve
    // descriptions and properties but no pixels.
    bool supportsReadMode(int mode) override { return mode == SequentialRows; }
    int frameIndex() override { return 0; }
    void dimensions(int& rows, int& columns) override
    {
        rows = 2;
        columns = 2;
    }
    int dataModelType() override { return DataModel::KindGray; }
    int dataType() override { return DataModel::EightBit; }
    int bitsUsedPerPixel() override { return 8; }
    int sampleFormat() override { return DataModel::UnsignedInteger; }
    int packing() override { return 0; }
    int orientation() override { return 0; }
    int paletteSize() override { return 0; }
    void getPalette(int, unsigned char*) override {}
    RowIteratorInterface* newRowIterator() override { return nullptr; }
    bool hasSquareTiles(int, int) override { return false; }
    FormatCodecPropertySetIterator* newPropertySetIterator() override
    {
        FormatCodecPropertySetIterator* set = new FormatCodecPropertySetIterator();
        // Read on each call, so changing the flag affects the next set that is asked for, even
        // from a frame that already exists.
        if (!emptySet) {
            FormatCodecDataOrganization organization(1);
            FormatCodecChannelOrderProperty order(0);
            // The order matters to the refusal test: the data organization is accepted first and
            // the channel order refused second, so there is something to clear when the copy
            // fails.
            set->add(&organization);
            set->add(&order);
        }
        return set;
    }
    // Both lookups give null, which leaves the property set as the only way to get at this frame's
    // properties.
    FormatCodecPropertyInterface* getProperty(const StringBuffer&) override { return nullptr; }
    FormatCodecPropertyInterface* getProperty(FormatCodecPropertyInterface::PropertyIdentifier) override
    {
        return nullptr;
    }
    // Static because frames are created inside SourceFile::newFrame, where a test cannot pass an
    // argument. SetUp puts it back to false.
    static bool emptySet;
};
bool SourceFrame::emptySet = false;

// Only stores the specifier and never opens it, so the input paths in the tests need not exist.
// Index 0 gives a new frame owned by the caller; any other index gives null.
class SourceFile : public ReadImageFileInterface {
public:
    SourceFile(const ImageFormatCodec* codec, const FileSpecifier& file) : codec_(codec), file_(file) {}
    const ImageFormatCodec* formatCodec() const override { return codec_; }
    const FileSpecifier& fileSpecifier() const override { return file_; }
    int numberOfFiles() const override { return 1; }
    FileSpecifier getFile(int) const override { return file_; }
    int numberOfFrames() const override { return 1; }
    ReadImageFileFrameInterface* newFrame(int index) override { return index == 0 ? new SourceFrame() : nullptr; }

private:
    const ImageFormatCodec* codec_;
    FileSpecifier file_;
};

// Writes every model but 16-bit RGB; reads any file as one SourceFrame.
class WriteTestCodec : public ImageFormatCodec {
public:
    // The three switches select the ways writing can fail: no write file at all, a write file
    // without frames, and a claim of stream access that a plain codec has no interface to back up.
    WriteTestCodec(bool writes, bool makesFrames, bool answersStreamAccess)
        : writes_(writes), makesFrames_(makesFrames), answersStreamAccess_(answersStreamAccess)
    {
    }
    void codecVersion(int& a, int& b, int& c) const override { a = b = c = 1; }
    void apiVersion(int& major, int& minor) const override { interfaceApiVersion(major, minor); }
    // Reading is always offered, so the same codec can also serve the read descriptor that
    // properties are copied from.
    int capabilities() const override { return ReadsFiles | (writes_ ? WritesFiles : 0); }
    bool canCreateFile(const FileSpecifier&) const override { return writes_; }
    bool hasWeakSignature() const override { return false; }
    bool usesCompanionFiles() const override { return false; }
    bool reservedQuery() const override { return false; }
    bool supportsAccess(int kind) const override { return kind == StreamAccess && answersStreamAccess_; }
    bool supportsProperty(FormatCodecPropertyInterface::PropertyIdentifier, const StringBuffer*) const override
    {
        return false;
    }
    int numberOfExtensions() const override { return 0; }
    void extension(int, StringBuffer&) const override {}
    bool formatName(StringBuffer&) const override { return false; }
    bool formatDescription(StringBuffer&) const override { return false; }
    void formatNotes(StringBuffer&) const override {}
    FormatDecodability isDecodableFile(const FileSpecifier&, CompanionFileResolverInterface*) const override
    {
        return Decodable;
    }
    // The size plays no part. Refusing one model gives the tests a way to make createImageFrame
    // end without a frame and without an exception.
    bool isCompatibleDataModel(const DataModel& model, Size) const override
    {
        return model.dataModelType() != DataModel::KindRgb16i;
    }
    ReadImageFileInterface* newReadImageFile(const FileSpecifier& file, CompanionFileResolverInterface*) const override
    {
        return newReadImageFile(file);
    }
    ReadImageFileInterface* newReadImageFile(const FileSpecifier& file) const override
    {
        return new SourceFile(this, file);
    }
    WriteImageFileInterface* newWriteImageFile() const override
    {
        // A codec that does not write answers null here, and the descriptor has to cope with that.
        // Otherwise each call gives a new write file for the caller to own.
        return writes_ ? new RecordingWriteFile(this, makesFrames_) : nullptr;
    }
    ReadImageFileInterface* reopenReadImageFile(const ReadImageFileInterface& file) const override
    {
        return newReadImageFile(file.fileSpecifier());
    }

private:
    bool writes_;
    bool makesFrames_;
    bool answersStreamAccess_;
};

// Adds the streaming interface as a second base, which is what setOutputStream needs besides the
// true answer for StreamAccess. The using declarations are needed because the stream overloads
// declared here would hide the inherited functions of the same name.
class StreamWriteTestCodec : public WriteTestCodec, public ImageFormatCodecStreamingInterface {
public:
    StreamWriteTestCodec() : WriteTestCodec(true, true, true) {}
    using WriteTestCodec::newReadImageFile;
    using WriteTestCodec::newWriteImageFile;
    ReadImageFileInterface* newReadImageFile(DataStreamInterface*) const override { return nullptr; }
    WriteImageFileInterface* newWriteImageFile(DataStreamInterface*) const override
    {
        // Set nowhere else, so it proves that the write file came from the stream overload. The
        // stream itself is not used, which is why the test can pass null.
        writeLog().fromStream = true;
        return new RecordingWriteFile(this, true);
    }
};

// Rows whose every byte is the row number; counts the rows pulled and
// whether it was deleted.
class CountingProvider : public RowProviderInterface {
public:
    // The model is cloned because callers pass temporaries such as RgbGrayModel(), which are gone
    // by the time rows are pulled. If deleted is given, it must outlive the provider, whose
    // destructor writes to it.
    CountingProvider(int width, int height, const DataModel& model, bool* deleted = nullptr)
        : width_(width), height_(height), model_(model.clone()), deleted_(deleted)
    {
    }
    ~CountingProvider() override
    {
        delete model_;
        if (deleted_)
            *deleted_ = true;
    }
    void getNextRow(DataBuffer& row) override
    {
        // There is no check against the height: pulling too many rows would push this count past
        // height_, and that is what the test on the last row looks for.
        ++pulled;
        // height_ - remaining() equals done_, the number of the row being filled. With a height of
        // 3 and one row done, remaining is 2 and each byte becomes 1. Above 255 the cast wraps, so
        // row 256 would hold 0 again.
        for (int i = 0; i < rowBytes(); ++i)
            row.data()[i] = static_cast<unsigned char>(height_ - remaining());
        // Raised only after the fill, or the first row would hold 1 instead of 0.
        ++done_;
    }
    int rowsRemaining() override { return remaining(); }
    Size size() override { return Size(width_, height_); }
    const DataModel& dataModel() override { return *model_; }
    bool hasRowSpans() override { return false; }
    bool nextRowSpan(int&, int&) override { return false; }
    void resetRowSpans() override {}
    int rowSpanCount() override { return 0; }
    // The qualification is needed because this member hides the namespace function of the same
    // name; without it the call would look for a member taking two arguments.
    int rowBytes() override { return Imbra::rowBytes(width_, model_->dataType()); }
    bool isValid() override { return true; }

    // Public so that a test can read it while the adapter is using the provider.
    int pulled = 0;

private:
    int remaining() const { return height_ - done_; }
    int width_, height_;
    int done_ = 0;
    DataModel* model_;
    bool* deleted_;
};

class RecordingCallback : public ProgressCallbackInterface {
public:
    bool reportProgress(int rowsDone, int totalRows) override
    {
        reports.push_back(rowsDone);
        total = totalRows;
        // The report has already been stored, so size() - 1 is its index. With answers {false,
        // true} the first report gets false, the second true, and the third, 2 % 2 = 0, false
        // again.
        return answers.empty() ? true : answers[(reports.size() - 1) % answers.size()];
    }
    std::vector<int> reports;
    std::vector<bool> answers;   // cycled; empty: always true
    int total = 0;
};

template <class Call>
int descriptorErrorCode(Call call)
{
    return errorCodeOf<FileDescriptorException>(call);
}

class FileWriteDescriptorTest : public ScratchSessionTest {
protected:
    // The log, the refused identifier and the emptySet flag are globals that outlive a test, so
    // each test starts by putting them back. Otherwise a refusal set up in one test would carry
    // over into the next.
    void SetUp() override
    {
        ScratchSessionTest::SetUp();
        writeLog() = WriteLog();
        refusedIdentifier = -1;
        SourceFrame::emptySet = false;
    }
    // Writes files and makes frames but denies stream access. Tests that need another mix build
    // their own codec.
    WriteTestCodec codec_{true, true, false};
};

} // namespace

// The target is read back after the refused calls as well as after the accepted one, and the log
// shows whether the write file heard of it. A refusal must leave both unchanged.
TEST_F(FileWriteDescriptorTest, FileSpecifiersAreCheckedBeforeTheTargetChanges)
{
    FileWriteDescriptor descriptor(&codec_);
    EXPECT_EQ(descriptor.formatCodec(), &codec_);
    FileSpecifier target;
    descriptor.getFileSpecifier(target);
    EXPECT_EQ(target.type(), FileSpecifier::Unspecified);

    EXPECT_FALSE(descriptor.setFileSpecifier(FileSpecifier(utf16Buffer(""), FileSpecifier::FilePath)));
    EXPECT_FALSE(descriptor.setFileSpecifier(FileSpecifier(utf16Buffer("<image/>"), FileSpecifier::StorageDescription)));
    descriptor.getFileSpecifier(target);
    EXPECT_EQ(target.type(), FileSpecifier::Unspecified);
    EXPECT_TRUE(writeLog().specifiers.empty());

    EXPECT_TRUE(descriptor.setFileSpecifier(fileSpec("/out/a.img")));
    descriptor.getFileSpecifier(target);
    EXPECT_EQ(target, fileSpec("/out/a.img"));
    EXPECT_EQ(writeLog().specifiers, std::vector<std::string>{"/out/a.img"});

    // A codec that only reads has no write file to name a target for.
    WriteTestCodec readOnly(false, false, false);
    FileWriteDescriptor refusing(&readOnly);
    EXPECT_FALSE(refusing.setFileSpecifier(fileSpec("/out/b.img")));
}

TEST_F(FileWriteDescriptorTest, TheFrameIsDescribedFromTheModelAndSize)
{
    // The fourth components differ (0, 255, 7) although the expected palette has only three bytes
    // per colour, so a fourth value slipping into the copy would show.
    const RgbColor colours[3] = {RgbColor(10, 20, 30, 0), RgbColor(40, 50, 60, 255), RgbColor(70, 80, 90, 7)};
    // Here -1 for paletteSize means that setPaletteSize must not be called at all, and an empty
    // properties list means that nothing may be offered.
    struct Case {
        const char* name;
        std::unique_ptr<DataModel> model;
        int modelType, bitsPerPixel, bitsUsed, paletteSize;
        std::vector<int> properties;   // offered with the description
    };
    // bitsPerPixel is the storage and bitsUsed the part that carries data. RGB without alpha fills
    // 24 of 32 bits, a 4-bit palette index 4 of 8, and the 12-bit samples 12 of 16. Signed and
    // float samples also bring a sample format property, while unsigned ones do not.
    Case cases[] = {
        {"gray", std::make_unique<RgbGrayModel>(), DataModel::KindGray, 8, 8, -1, {}},
        {"bitonal", std::make_unique<BitonalModel>(), DataModel::KindBitonal, 1, 1, -1, {}},
        {"rgb", std::make_unique<RgbModel>(false, 1), DataModel::KindRgb, 32, 24, -1, {}},
        {"rgba", std::make_unique<RgbModel>(true, 1), DataModel::KindRgb, 32, 32, -1, {}},
        {"palette 8", std::make_unique<RgbPaletteModel>(8, 3, colours), DataModel::KindPalette, 8, 8, 3, {}},
        {"palette 4", std::make_unique<RgbPaletteModel>(4, 3, colours), DataModel::KindPalette, 8, 4, 3, {}},
        {"unsigned 16", std::make_unique<DataModel>(DataModel::UnsignedInteger, DataModel::SixteenBit, 12),
         DataModel::KindGeneric, 16, 12, -1, {}},
        {"signed 16", std::make_unique<DataModel>(DataModel::SignedInteger, DataModel::SixteenBit, 16),
         DataModel::KindGeneric, 16, 16, -1, {FormatCodecPropertyInterface::SampleFormatProperty}},
        {"float", std::make_unique<DataModel>(DataModel::Float, DataModel::ThirtyTwoBit, 32), DataModel::KindGeneric,
         32, 32, -1, {FormatCodecPropertyInterface::SampleFormatProperty}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a fresh log the palette size of an earlier case would remain and fail the later
        // cases that expect -1.
        writeLog() = WriteLog();
        FileWriteDescriptor descriptor(&codec_);
        ASSERT_TRUE(descriptor.setFileSpecifier(fileSpec("/out/a.img")));
        // Width and height differ, so swapped rows and columns would be noticed: Size(7, 5) has to
        // arrive as 5 rows and 7 columns.
        descriptor.createImageFrame(*c.model, Size(7, 5));
        EXPECT_EQ(writeLog().framesMade, 1);
        EXPECT_EQ(writeLog().rows, 5);
        EXPECT_EQ(writeLog().columns, 7);
        EXPECT_EQ(writeLog().modelType, c.modelType);
        EXPECT_EQ(writeLog().bitsPerPixel, c.bitsPerPixel);
        EXPECT_EQ(writeLog().bitsUsed, c.bitsUsed);
        EXPECT_EQ(writeLog().paletteSize, c.paletteSize);
        if (c.paletteSize > 0) {
            const std::vector<unsigned char> triples = {10, 20, 30, 40, 50, 60, 70, 80, 90};
            EXPECT_EQ(writeLog().palette, triples);
        }
        EXPECT_EQ(writeLog().propertiesTaken, c.properties);
        EXPECT_TRUE(descriptor.requiredPropertiesSet());
    }
}

// The inner scope ends the descriptor's life so that its cleanup can be counted. The second frame
// replaces the first on the same write file; afterwards two frames and one write file must have
// been deleted, which rules out both a leak and a double deletion.
TEST_F(FileWriteDescriptorTest, ANewFrameReplacesTheOldAndTheFrameGoesBeforeTheWriteFile)
{
    {
        FileWriteDescriptor descriptor(&codec_);
        descriptor.createImageFrame(RgbGrayModel(), Size(2, 2));
        descriptor.createImageFrame(RgbGrayModel(), Size(3, 3));
        EXPECT_EQ(writeLog().framesMade, 2);
        EXPECT_EQ(writeLog().framesDeleted, 1);
        EXPECT_EQ(writeLog().writeFilesDeleted, 0);
    }
    EXPECT_EQ(writeLog().framesDeleted, 2);
    EXPECT_EQ(writeLog().writeFilesDeleted, 1);
}

TEST_F(FileWriteDescriptorTest, WithoutAFrameEveryFrameOperationRefuses)
{
    FileWriteDescriptor descriptor(&codec_);
    descriptor.createImageFrame(RgbGrayModel(), Size(4, 4));
    descriptor.createImageFrame(RgbModel16i(false, 1), Size(4, 4));   // not writable: the old frame is gone too
    EXPECT_EQ(writeLog().framesMade, 1);
    EXPECT_EQ(writeLog().framesDeleted, 1);

    FormatCodecDataOrganization organization(1);
    // The recording frame would answer true here, so false shows that the descriptor itself
    // answered for lack of a frame.
    EXPECT_FALSE(descriptor.requiredPropertiesSet());
    EXPECT_FALSE(descriptor.setProperty(&organization));
    EXPECT_EQ(descriptor.getProperty(FormatCodecPropertyInterface::DataOrganizationProperty), nullptr);
    EXPECT_EQ(descriptor.getPropertyByName(AsciiStringBuffer("x")), nullptr);
    EXPECT_EQ(descriptor.newPropertySetIterator(), nullptr);
    // This source does have properties to offer, so the failed copy is due to the missing frame
    // and not to an empty set.
    FileReadDescriptor source(fileSpec("/in/source.img"), &codec_);
    EXPECT_FALSE(descriptor.copyProperties(source));

    // The provider is taken even though nothing can be written.
    bool deleted = false;
    EXPECT_EQ(descriptor.writeImageFrame(new CountingProvider(4, 4, RgbGrayModel(), &deleted)), 0);
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(writeLog().rowsWritten.empty());
}

// The read-only codec gives no write file and the frameless one a write file that gives no frame.
// Both must end in the same error code, and the descriptor must stay usable afterwards: the later
// calls answer false and 0 without raising.
TEST_F(FileWriteDescriptorTest, AMissingWriteFileOrFrameRaisesInsteadOfCallingThroughNull)
{
    WriteTestCodec readOnly(false, false, false);
    WriteTestCodec frameless(true, false, false);
    for (WriteTestCodec* codec : {&readOnly, &frameless}) {
        FileWriteDescriptor descriptor(codec);
        EXPECT_EQ(descriptorErrorCode([&] { descriptor.createImageFrame(RgbGrayModel(), Size(4, 4)); }),
                  FileDescriptorException::NoCodec);
        EXPECT_FALSE(descriptor.requiredPropertiesSet());
        EXPECT_EQ(descriptor.writeImageFrame(new CountingProvider(4, 4, RgbGrayModel())), 0);
    }
    // A null codec is already refused in the constructor, so no descriptor without a codec comes
    // to exist.
    EXPECT_EQ(descriptorErrorCode([] { FileWriteDescriptor descriptor(nullptr); }), FileDescriptorException::NoCodec);
}

TEST_F(FileWriteDescriptorTest, StreamsNeedStreamAccessAndTheStreamingInterface)
{
    // Answers access kind 6 but has no streaming interface, and the reverse
    // is covered by the plain codec answering false.
    WriteTestCodec answersOnly(true, true, true);
    for (WriteTestCodec* codec : {&codec_, &answersOnly}) {
        FileWriteDescriptor descriptor(codec);
        EXPECT_EQ(descriptorErrorCode([&] { descriptor.setOutputStream(nullptr); }), FileDescriptorException::NoCodec);
    }

    // The descriptors of the loop are gone by now, and their deletions must not be mixed into the
    // counts below.
    writeLog() = WriteLog();
    StreamWriteTestCodec streaming;
    FileWriteDescriptor descriptor(&streaming);
    // This frame belongs to the plain write file and is made only so that setOutputStream has
    // something to replace.
    descriptor.createImageFrame(RgbGrayModel(), Size(2, 2));
    descriptor.setOutputStream(nullptr);
    EXPECT_TRUE(writeLog().fromStream);
    EXPECT_EQ(writeLog().framesDeleted, 1);      // the frame of the old write file
    EXPECT_EQ(writeLog().writeFilesDeleted, 1);
    EXPECT_TRUE(static_cast<FileWriteDescriptorImp*>(descriptor.imp())->isToStream());
    // Setting the stream removed the earlier frame, so a new one has to be made before writing.
    // Its height of 3 gives the three rows expected below.
    descriptor.createImageFrame(RgbGrayModel(), Size(2, 3));
    EXPECT_EQ(descriptor.writeImageFrame(new CountingProvider(2, 3, RgbGrayModel())), 1);
    EXPECT_EQ(writeLog().rowsWritten.size(), 3u);
}

TEST_F(FileWriteDescriptorTest, PropertiesReachTheFrameAndCopiesStopAtTheFirstRefusal)
{
    FileWriteDescriptor descriptor(&codec_);
    descriptor.createImageFrame(RgbGrayModel(), Size(4, 4));

    // The descriptor hands over ownership of the property, hence the unique_ptr. setProperty gets
    // the bare pointer and leaves it with the test.
    std::unique_ptr<FormatCodecPropertyInterface> organization(
        descriptor.getProperty(FormatCodecPropertyInterface::DataOrganizationProperty));
    ASSERT_NE(organization, nullptr);
    EXPECT_TRUE(descriptor.setProperty(organization.get()));
    EXPECT_FALSE(descriptor.setProperty(nullptr));
    std::unique_ptr<FormatCodecPropertySetIterator> set(descriptor.newPropertySetIterator());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->count(), 1);

    FileReadDescriptor source(fileSpec("/in/source.img"), &codec_);
    // The property set by hand above is already in the log and would stand in front of the copied
    // ones.
    writeLog().propertiesTaken.clear();
    EXPECT_TRUE(descriptor.copyProperties(source));
    EXPECT_EQ(writeLog().propertiesTaken,
              (std::vector<int>{FormatCodecPropertyInterface::DataOrganizationProperty,
                                FormatCodecPropertyInterface::ChannelOrderProperty}));

    // The source offers the data organization first, so one property is accepted before this
    // refusal. The copy must then clear the frame. A count of 1 also shows that the successful
    // copy before it did not clear anything.
    refusedIdentifier = FormatCodecPropertyInterface::ChannelOrderProperty;
    EXPECT_FALSE(descriptor.copyProperties(source));
    EXPECT_EQ(writeLog().cleared, 1);
    EXPECT_TRUE(writeLog().propertiesTaken.empty());

    SourceFrame::emptySet = true;
    FileReadDescriptor emptySource(fileSpec("/in/empty.img"), &codec_);
    // Nothing to copy counts as success, even though the refusal of the channel order is still in
    // force.
    EXPECT_TRUE(descriptor.copyProperties(emptySource));
}

TEST_F(FileWriteDescriptorTest, EveryRowReachesTheWriteFileAndNoneIsPulledPastTheLast)
{
    struct Case {
        const char* name;
        std::unique_ptr<DataModel> model;
        int width, height, rowBytes;
    };
    // Row sizes follow the storage: 9 bitonal pixels need 2 bytes, and 3 RGB pixels at 4 bytes
    // each need 12. The single row checks that the first row is also handled correctly as the
    // last.
    Case cases[] = {
        {"gray", std::make_unique<RgbGrayModel>(), 5, 3, 5},
        {"bitonal", std::make_unique<BitonalModel>(), 9, 4, 2},
        {"rgb", std::make_unique<RgbModel>(false, 1), 3, 2, 12},
        {"one row", std::make_unique<RgbGrayModel>(), 4, 1, 4},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeLog() = WriteLog();
        FileWriteDescriptor descriptor(&codec_);
        descriptor.createImageFrame(*c.model, Size(c.width, c.height));
        CountingProvider* provider = new CountingProvider(c.width, c.height, *c.model);
        RowProviderToRowIterator adapter(provider);
        EXPECT_EQ(adapter.rowBytes(), c.rowBytes);
        EXPECT_EQ(adapter.numberOfRows(), c.height);
        EXPECT_EQ(adapter.numberOfColumns(), c.width);
        // The write file is driven directly here, so the adapter stays in reach and can be asked
        // for rowsDone afterwards.
        RecordingWriteFile file(&codec_, true);
        RecordingFrame frame;
        EXPECT_EQ(file.writeFrame(&frame, &adapter), 1);
        ASSERT_EQ(writeLog().rowsWritten.size(), static_cast<size_t>(c.height));
        for (int r = 0; r < c.height; ++r)
            EXPECT_EQ(writeLog().rowsWritten[r], std::vector<unsigned char>(c.rowBytes, static_cast<unsigned char>(r)));
        EXPECT_EQ(adapter.rowsDone(), c.height);
    }

    // The count of rows pulled, through the descriptor, with a writer that
    // advances once more after the last row.
    FileWriteDescriptor descriptor(&codec_);
    descriptor.createImageFrame(RgbGrayModel(), Size(2, 3));
    CountingProvider* provider = new CountingProvider(2, 3, RgbGrayModel());
    RowProviderToRowIterator adapter(provider);
    adapter.firstRow();
    // Five advances over three rows. The provider would go on filling rows for as long as it is
    // asked, so it is the adapter that has to stop at 3.
    for (int i = 0; i < 5; ++i)
        adapter.nextRow();
    EXPECT_EQ(provider->pulled, 3);
    EXPECT_EQ(adapter.rowsDone(), 3);
}

TEST_F(FileWriteDescriptorTest, ProgressIsReportedOnceEveryIntervalPlusOneRows)
{
    // step is interval + 1, the distance in rows between two reports.
    struct Case {
        int rows, interval, step;
    };
    // With 50 rows the reports come at 2, 4 and so on up to 50. With 101 the last one is at 100,
    // and with 1000 rows and a step of 11 it is at 990, so the end of the image gets no report of
    // its own.
    for (const Case& c : {Case{50, 1, 2}, Case{100, 1, 2}, Case{101, 1, 2}, Case{1000, 10, 11}}) {
        SCOPED_TRACE(c.rows);
        RecordingCallback callback;
        theSession()->setProgressCallback(&callback);
        writeLog() = WriteLog();
        FileWriteDescriptor descriptor(&codec_);
        descriptor.createImageFrame(RgbGrayModel(), Size(3, c.rows));
        EXPECT_EQ(descriptor.writeImageFrame(new CountingProvider(3, c.rows, RgbGrayModel())), 1);
        // The callback is a local of this loop and must be taken off the session before it goes
        // out of scope.
        theSession()->setProgressCallback(nullptr);

        std::vector<int> expected;
        for (int done = c.step; done <= c.rows; done += c.step)
            expected.push_back(done);
        EXPECT_EQ(callback.reports, expected);
        EXPECT_EQ(callback.total, c.rows);
        // The descriptor does not show its adapter, so the interval is read from a separate one
        // with the same number of rows.
        RowProviderToRowIterator probe(new CountingProvider(1, c.rows, RgbGrayModel()));
        EXPECT_EQ(probe.progressInterval(), c.interval);
    }
}

TEST_F(FileWriteDescriptorTest, AStopAnswerHoldsUntilTheNextReport)
{
    RecordingCallback callback;
    // The list is cycled, so the three reports of this image are answered stop, go on, stop.
    callback.answers = {false, true};
    theSession()->setProgressCallback(&callback);
    FileWriteDescriptor descriptor(&codec_);
    descriptor.createImageFrame(RgbGrayModel(), Size(1, 6));
    descriptor.writeImageFrame(new CountingProvider(1, 6, RgbGrayModel()));
    theSession()->setProgressCallback(nullptr);

    // Reports after rows 2 (stop), 4 (go on) and 6 (stop).
    EXPECT_EQ(callback.reports, (std::vector<int>{2, 4, 6}));
    // Row 1 brings no report and answers true. The stop after row 2 still holds at row 3, the
    // go-on after row 4 holds at row 5, and row 6 stops again.
    EXPECT_EQ(writeLog().nextRowAnswers, (std::vector<bool>{true, false, false, true, true, false}));
}
