// The read descriptor over a test codec whose files exist only in memory:
// detection and the error codes, frame selection with one frame per model
// type, orientations, properties, and the row providers over whole frames,
// sub-regions and reduced resolutions.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "imbra/codec/DataStream.h"
#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"
#include "imbra/core/XmlStorageDescription.h"
#include "imbra/image/BitonalModel.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel.h"
#include "imbra/image/RgbModel10.h"
#include "imbra/image/RgbModel16f.h"
#include "imbra/image/RgbModel16i.h"
#include "imbra/image/RgbModel32f.h"
#include "imbra/image/RgbModel5b.h"
#include "imbra/image/RgbPaletteModel.h"
#include "imbra/image/WideGrayModels.h"
#include "tests/support/CodecErrors.h"
#include "tests/support/ScratchSessionTest.h"

using namespace Imbra;
using namespace lumora_test;

namespace {

// What one frame of a test file reports.
struct FrameSpec {
    // The defaults describe a valid frame of 4 rows by 6 columns in 8-bit gray, so a test sets
    // just the fields it is about.
    int rows = 4;
    int columns = 6;
    int modelType = DataModel::KindGray;
    int dataType = DataModel::EightBit;
    int bits = 8;
    int sampleFormat = DataModel::UnsignedInteger;
    int packing = 0;
    int orientation = 0;
    // Held apart from the palette bytes on purpose: a frame can claim more entries than it has, or
    // a negative number of them.
    int paletteSize = 0;
    std::vector<unsigned char> palette;
    int channelOrderProperty = -1;   // -1: the frame has none
    bool subSampling = false;        // offers reduced resolutions (levels of halves)
    bool directTiles = false;
};

// Counts the calls that reach the test codec. This makes visible what results alone do not show,
// such as whether a file was opened again or an iterator finished.
struct Counters {
    int firstRow = 0, getRow = 0, nextRow = 0, finish = 0, framesOpened = 0, filesOpened = 0;
};

// The registry of files, keyed by path. An opened file takes a copy of its frame list, so a later
// change here affects the next open and not the files already open.
std::map<std::string, std::vector<FrameSpec>>& testFiles()
{
    static std::map<std::string, std::vector<FrameSpec>> files;
    return files;
}

Counters& counters()
{
    static Counters c;
    return c;
}

// Rows of pixel bytes value (row * 16 + column) for 8-bit data, the row
// number in every byte otherwise; regions and output sizes as asked.
class TestRowIterator : public SubSamplingRowIteratorInterface {
public:
    // Keeps its own copy of the frame description, so the iterator does not depend on the life of
    // the frame that made it.
    explicit TestRowIterator(const FrameSpec& spec) : spec_(spec) { resetRegion(); }
    // The namespace is spelled out because the member function of the same name hides the free
    // one. The result can exceed the pixels themselves: 10 columns of 8 bits give 16 bytes.
    int rowBytes() override { return Imbra::rowBytes(numberOfColumns(), spec_.dataType); }
    void getRow(DataBuffer& row) override
    {
        ++counters().getRow;
        const int columns = numberOfColumns();
        const int bytes = rowBytes();
        // With an output size set, output rows are spread over the region by integer division. For
        // a region of 64 rows and 16 output rows, row 1 reads 0 + 1 * 64 / 16 = stored row 4. An
        // output size of 0 means no scaling, and the test for it also avoids dividing by zero.
        const int sourceRow = firstRow_ + (outRows_ ? current_ * (lastRow_ - firstRow_ + 1) / outRows_ : current_);
        // Fills the whole row first, padding included. For 8-bit data the loop below then replaces
        // the pixel bytes and leaves the padding with the row number.
        for (int i = 0; i < bytes; ++i)
            row.data()[i] = static_cast<unsigned char>(sourceRow);
        if (spec_.dataType == DataModel::EightBit) {
            for (int c = 0; c < columns; ++c) {
                const int sourceColumn =
                    firstColumn_ + (outColumns_ ? c * (lastColumn_ - firstColumn_ + 1) / outColumns_ : c);
                // The cast keeps the low 8 bits, so large frames repeat values. Row 16 column 0
                // gives 256, which is stored as 0 like row 0 column 0.
                row.data()[c] = static_cast<unsigned char>(sourceRow * 16 + sourceColumn);
            }
        }
    }
    // Moves on without checking for the last row. The caller has to stop by numberOfRows(), and
    // the value returned says nothing about rows left.
    bool nextRow() override
    {
        ++counters().nextRow;
        ++current_;
        return true;
    }
    // The region ends are inclusive, hence the + 1: rows 1 to 2 are two rows. An output size, when
    // set, takes the place of the region's own size.
    int numberOfRows() override { return outRows_ ? outRows_ : lastRow_ - firstRow_ + 1; }
    int numberOfColumns() override { return outColumns_ ? outColumns_ : lastColumn_ - firstColumn_ + 1; }
    void firstRow() override
    {
        ++counters().firstRow;
        current_ = 0;
    }
    void finish() override { ++counters().finish; }
    // Goes back to the whole frame but leaves the output size as it is. That has its own reset in
    // clearOutputSize().
    void resetRegion() override
    {
        firstRow_ = firstColumn_ = 0;
        lastRow_ = spec_.rows - 1;
        lastColumn_ = spec_.columns - 1;
    }
    // Moves the start alone and keeps the end, so start and end have to be set together to
    // describe a region. Values outside the frame are pulled to its nearest edge.
    void setRegionStart(int row, int column) override
    {
        firstRow_ = clamp(row, spec_.rows);
        firstColumn_ = clamp(column, spec_.columns);
    }
    void getRegionStart(int& row, int& column) override
    {
        row = firstRow_;
        column = firstColumn_;
    }
    void setRegionEnd(int lastRow, int lastColumn) override
    {
        lastRow_ = clamp(lastRow, spec_.rows);
        lastColumn_ = clamp(lastColumn, spec_.columns);
    }
    void getRegionEnd(int& lastRow, int& lastColumn) override
    {
        lastRow = lastRow_;
        lastColumn = lastColumn_;
    }
    void setOutputSize(const Size& size) override
    {
        outColumns_ = size.width;
        outRows_ = size.height;
    }
    void clearOutputSize() override { outColumns_ = outRows_ = 0; }

private:
    // Limits v to 0 up to n - 1. With n = 4, a value of -2 becomes 0 and 7 becomes 3.
    static int clamp(int v, int n) { return v < 0 ? 0 : v >= n ? n - 1 : v; }
    FrameSpec spec_;
    int firstRow_ = 0, firstColumn_ = 0, lastRow_ = 0, lastColumn_ = 0, outRows_ = 0, outColumns_ = 0,
        current_ = 0;
};

// Answers the descriptor's questions straight from its FrameSpec, without checking the values. Bad
// dimensions or types thus reach the descriptor as they are, and it is the descriptor's handling
// of them that the tests observe.
class TestFrame : public ReadImageFileFrameInterface {
public:
    TestFrame(const FrameSpec& spec, int index) : spec_(spec), index_(index) { ++counters().framesOpened; }
    // Sequential rows and sub-regions are offered by all test frames. Reduced resolutions and
    // direct tiles depend on the flags in the FrameSpec.
    bool supportsReadMode(int mode) override
    {
        return mode == SequentialRows || mode == SubRegionRows || (mode == SubSampledRows && spec_.subSampling) ||
               (mode == DirectTiles && spec_.directTiles);
    }
    int frameIndex() override { return index_; }
    void dimensions(int& rows, int& columns) override
    {
        rows = spec_.rows;
        columns = spec_.columns;
    }
    int dataModelType() override { return spec_.modelType; }
    int dataType() override { return spec_.dataType; }
    int bitsUsedPerPixel() override { return spec_.bits; }
    int sampleFormat() override { return spec_.sampleFormat; }
    int packing() override { return spec_.packing; }
    int orientation() override { return spec_.orientation; }
    int paletteSize() override { return spec_.paletteSize; }
    void getPalette(int count, unsigned char* rgb) override
    {
        // count is in entries of three bytes. Copying ends at the shorter of the request and the
        // stored bytes: 16 stored entries fill 48 bytes even if 100000 entries are asked for, and
        // the rest of the buffer is left untouched.
        for (int i = 0; i < 3 * count && i < static_cast<int>(spec_.palette.size()); ++i)
            rgb[i] = spec_.palette[i];
    }
    // Makes a new iterator on each call, positioned at row 0 and covering the whole frame. The
    // caller takes over the pointer.
    RowIteratorInterface* newRowIterator() override { return new TestRowIterator(spec_); }
    bool hasSquareTiles(int, int) override { return spec_.directTiles; }
    FormatCodecPropertySetIterator* newPropertySetIterator() override
    {
        FormatCodecPropertySetIterator* set = new FormatCodecPropertySetIterator();
        if (FormatCodecPropertyInterface* order = getProperty(FormatCodecPropertyInterface::ChannelOrderProperty)) {
            set->add(order);
            // getProperty() made this object for the call, so it is deleted here after being
            // added. The set must therefore not rely on the object passed to it.
            delete order;
        }
        return set;
    }
    FormatCodecPropertyInterface* getProperty(const StringBuffer&) override { return nullptr; }
    // Answers for the channel order alone, and just when the frame has a value of 0 or more. The
    // caller owns the object returned.
    FormatCodecPropertyInterface* getProperty(FormatCodecPropertyInterface::PropertyIdentifier id) override
    {
        if (id != FormatCodecPropertyInterface::ChannelOrderProperty || spec_.channelOrderProperty < 0)
            return nullptr;
        return new FormatCodecChannelOrderProperty(spec_.channelOrderProperty);
    }

protected:
    FrameSpec spec_;
    int index_;
};

// Reduced resolutions by halves: a wanted size that is a level is exact;
// otherwise the next larger level.
class SubSampledFrame : public TestFrame, public SubSamplingInterface {
public:
    using TestFrame::TestFrame;
    // Halves the size for as long as both sides still cover the wanted size. From 128 x 64 with 50
    // x 20 wanted, 64 x 32 fits and 32 x 16 does not, so larger is 64 x 32 and exact is the wanted
    // 50 x 20. With 32 x 16 wanted, a level matches and both outputs are 32 x 16.
    bool selectSubSampling(const Size& full, const Size& wanted, Size& exact, Size& larger) override
    {
        Size level = full;
        // The width test ends the loop at one column. Without it a wanted size of 0 x 0 would keep
        // halving for ever, since 0 / 2 is still at least 0.
        while (level.width / 2 >= wanted.width && level.height / 2 >= wanted.height && level.width > 1)
            level = Size(level.width / 2, level.height / 2);
        exact = (level.width == wanted.width && level.height == wanted.height) ? level : wanted;
        larger = level;
        return true;
    }
};

// Gives a tile size of 256 whatever is asked, and delivers no tile data. That is enough for tests
// of the access kind and the tile size, which read no tiles.
class TiledFrame : public TestFrame, public DirectTileReadInterface {
public:
    using TestFrame::TestFrame;
    int tileSize(int) override { return 256; }
    bool readTile(int, int, char*) override { return false; }
};

class TestReadFile : public ReadImageFileInterface {
public:
    TestReadFile(const ImageFormatCodec* codec, const FileSpecifier& file, std::vector<FrameSpec> frames)
        : codec_(codec), file_(file), frames_(std::move(frames))
    {
        // Counted in the constructor, so files made for a stream and files opened again after a
        // close are included.
        ++counters().filesOpened;
    }
    const ImageFormatCodec* formatCodec() const override { return codec_; }
    const FileSpecifier& fileSpecifier() const override { return file_; }
    int numberOfFiles() const override { return 1; }
    // The file consists of itself alone, so an index other than 0 gives an empty specifier.
    FileSpecifier getFile(int index) const override { return index == 0 ? file_ : FileSpecifier(); }
    int numberOfFrames() const override { return static_cast<int>(frames_.size()); }
    // The class of the frame decides which extra interface it offers, so a plain TestFrame has
    // neither. Sub-sampling is tested first: a FrameSpec with both flags set becomes a
    // SubSampledFrame and has no tile interface, although it still reports the tile mode.
    ReadImageFileFrameInterface* newFrame(int index) override
    {
        if (index < 0 || index >= numberOfFrames())
            return nullptr;
        const FrameSpec& spec = frames_[index];
        if (spec.subSampling)
            return new SubSampledFrame(spec, index);
        if (spec.directTiles)
            return new TiledFrame(spec, index);
        return new TestFrame(spec, index);
    }

private:
    const ImageFormatCodec* codec_;
    FileSpecifier file_;
    std::vector<FrameSpec> frames_;
};

// Recognises names ending in ".tst"; opens those registered in testFiles()
// and refuses to open the others. Streams read the file registered as
// "<stream>".
class TestCodec : public ImageFormatCodec, public ImageFormatCodecStreamingInterface {
public:
    // The flag makes one class serve both for codecs that accept streams and for those that do
    // not.
    explicit TestCodec(bool streams) : streams_(streams) {}
    void codecVersion(int& a, int& b, int& c) const override { a = b = c = 1; }
    void apiVersion(int& major, int& minor) const override { interfaceApiVersion(major, minor); }
    int capabilities() const override { return ReadsFiles; }
    bool canCreateFile(const FileSpecifier&) const override { return false; }
    bool hasWeakSignature() const override { return false; }
    bool usesCompanionFiles() const override { return false; }
    bool reservedQuery() const override { return false; }
    bool supportsAccess(int kind) const override { return kind == StreamAccess && streams_; }
    bool supportsProperty(FormatCodecPropertyInterface::PropertyIdentifier id, const StringBuffer*) const override
    {
        return id == FormatCodecPropertyInterface::AssociationProperty;
    }
    int numberOfExtensions() const override { return 0; }
    void extension(int, StringBuffer&) const override {}
    bool formatName(StringBuffer&) const override { return false; }
    bool formatDescription(StringBuffer&) const override { return false; }
    void formatNotes(StringBuffer&) const override {}
    // Decides by the name alone and does not look into testFiles(). That is how a test gets a file
    // which is recognised but cannot be opened. The length must exceed 4, so a path that is just
    // ".tst" is not recognised.
    FormatDecodability isDecodableFile(const FileSpecifier& file, CompanionFileResolverInterface*) const override
    {
        const std::string path = pathOf(file);
        return path.size() > 4 && path.compare(path.size() - 4, 4, ".tst") == 0 ? Decodable : NotThisFormat;
    }
    bool isCompatibleDataModel(const DataModel&, Size) const override { return false; }
    ReadImageFileInterface* newReadImageFile(const FileSpecifier& file, CompanionFileResolverInterface*) const override
    {
        return newReadImageFile(file);
    }
    // Null is the codec's way of saying that a file cannot be opened, here because nothing is
    // registered under the path.
    ReadImageFileInterface* newReadImageFile(const FileSpecifier& file) const override
    {
        auto found = testFiles().find(pathOf(file));
        return found == testFiles().end() ? nullptr : new TestReadFile(this, file, found->second);
    }
    WriteImageFileInterface* newWriteImageFile() const override { return nullptr; }
    // Looks the path up again, so a file opened anew gets the frames registered at that moment.
    ReadImageFileInterface* reopenReadImageFile(const ReadImageFileInterface& file) const override
    {
        return newReadImageFile(file.fileSpecifier());
    }
    ReadImageFileInterface* newReadImageFile(DataStreamInterface* stream) const override
    {
        if (!stream)
            return nullptr;
        // The stream is not read; it just has to be non-null. The index operator adds an empty
        // entry if no stream file was registered, which gives a file without frames.
        return new TestReadFile(this, FileSpecifier(), testFiles()["<stream>"]);
    }
    WriteImageFileInterface* newWriteImageFile(DataStreamInterface*) const override { return nullptr; }

private:
    bool streams_;
};

// One codec object lives for the whole run. The session is given its address, and tests compare
// that address to see which codec was found.
TestCodec& theTestCodec()
{
    static TestCodec codec(true);
    return codec;
}

template <class Call>
int descriptorErrorCode(Call call)
{
    // Names the exception type once, so the tests can compare the error code of a failed
    // construction directly.
    return errorCodeOf<FileDescriptorException>(call);
}

class FileReadDescriptorTest : public ScratchSessionTest {
protected:
    void SetUp() override
    {
        // The base class goes first, as the codec is added to the session after it. Frames and
        // counters are then cleared, because they are static and would carry over from the test
        // before.
        ScratchSessionTest::SetUp();
        ASSERT_TRUE(theSession()->addCodec(&theTestCodec()));
        testFiles().clear();
        counters() = Counters();
    }
    // Assignment replaces frames registered earlier under the same name. Loops use this to
    // register a new frame under one path in each pass.
    static void addFile(const std::string& name, std::vector<FrameSpec> frames) { testFiles()[name] = frames; }
};

// Sets the four fields that decide the data model and keeps the default 4 by 6 size.
FrameSpec frameOf(int modelType, int dataType, int bits, int sampleFormat = DataModel::UnsignedInteger)
{
    FrameSpec f;
    f.modelType = modelType;
    f.dataType = dataType;
    f.bits = bits;
    f.sampleFormat = sampleFormat;
    return f;
}

} // namespace

TEST_F(FileReadDescriptorTest, ConstructionFailuresRaiseTheirCodes)
{
    addFile("/img/a.tst", {FrameSpec()});
    TestCodec noStreams(false);
    // Left without a file. The test codec asks for nothing more than a stream pointer, so the
    // failures below come from the descriptor's own checks.
    FormatStreamIo stream;
    struct Case {
        const char* name;
        std::function<void()> build;
        int code;
    } cases[] = {
        {"empty path", [] { FileReadDescriptor d{FileSpecifier()}; }, 4},
        {"empty path with a codec", [] { FileReadDescriptor d(FileSpecifier(), &theTestCodec()); }, 4},
        {"no codec recognises the file", [] { FileReadDescriptor d(fileSpec("/img/a.png")); }, 4},
        {"recognised but cannot be opened", [] { FileReadDescriptor d(fileSpec("/img/missing.tst")); }, 0},
        {"null codec", [] { FileReadDescriptor d(fileSpec("/img/a.tst"), static_cast<ImageFormatCodec*>(nullptr)); },
         0},
        {"codec without streams", [&] { FileReadDescriptor d(&stream, &noStreams); }, 1},
        {"null codec for a stream", [&] { FileReadDescriptor d(&stream, nullptr); }, 1},
        {"stream the codec cannot read", [] { FileReadDescriptor d(nullptr, &theTestCodec()); }, 0},
        {"copy of a stream descriptor",
         [&] {
             // Registered first so that the original can be built. The expected code then comes
             // from the copy and not from the first construction.
             addFile("<stream>", {FrameSpec()});
             FileReadDescriptor original(&stream, &theTestCodec());
             FileReadDescriptor copy(original);
         },
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(descriptorErrorCode(c.build), c.code);
    }
}

TEST_F(FileReadDescriptorTest, DetectionAnswersWithTheCodecFound)
{
    const ImageFormatCodec* found = nullptr;
    EXPECT_EQ(FileReadDescriptor::isDecodableFile(fileSpec("/x/y.tst"), found), ImageFormatCodec::Decodable);
    EXPECT_EQ(found, &theTestCodec());
    // Cleared because the call before left the codec in it. The check below would otherwise see
    // that old answer if the call did not write.
    found = nullptr;
    EXPECT_EQ(FileReadDescriptor::isDecodableFile(FileSpecifier(), found), ImageFormatCodec::NotThisFormat);
    EXPECT_EQ(found, nullptr);
    // A null second argument leaves the choice of codec open, while the address of a codec puts
    // the question to that one. In these calls the argument is an input and receives nothing.
    EXPECT_EQ(FileReadDescriptor::isDecodableFile(fileSpec("/x/y.png"), nullptr), ImageFormatCodec::NotThisFormat);
    EXPECT_EQ(FileReadDescriptor::isDecodableFile(fileSpec("/x/y.tst"), &theTestCodec()), ImageFormatCodec::Decodable);

    FileSpecifier storage;
    // Wraps the path as a component of a storage description. Detection has to look at the
    // component to find the .tst name.
    addStorageComponent(fileSpec("/x/z.tst"), 0, storage);
    EXPECT_EQ(FileReadDescriptor::isDecodableFile(storage, nullptr), ImageFormatCodec::Decodable);
}

TEST_F(FileReadDescriptorTest, EachFrameModelTypeBuildsItsDataModel)
{
    FrameSpec palette = frameOf(DataModel::KindPalette, DataModel::EightBit, 8);
    // 16 entries of three bytes, whose first byte is the entry's own index. An entry read back
    // thus shows its position.
    palette.paletteSize = 16;
    for (int i = 0; i < 16; ++i)
        palette.palette.insert(palette.palette.end(), {static_cast<unsigned char>(i), 2, 3});
    FrameSpec hugePalette = palette;
    // Claims 100000 entries while 48 bytes exist, and the next variant claims -5. Both must still
    // give a palette model of 8 bits and not fail.
    hugePalette.paletteSize = 100000;
    FrameSpec negativePalette = palette;
    negativePalette.paletteSize = -5;
    FrameSpec rgbBlueFirst = frameOf(DataModel::KindRgb, DataModel::ThirtyTwoBit, 24);
    // The frame's channel order property and the model's channel order use different numbers:
    // property 1 is expected to give 2, and property 0 to give 1.
    rgbBlueFirst.channelOrderProperty = 1;
    FrameSpec rgbRedFirst = frameOf(DataModel::KindRgb, DataModel::ThirtyTwoBit, 32);
    rgbRedFirst.channelOrderProperty = 0;
    FrameSpec packed555 = frameOf(DataModel::KindRgb5, DataModel::SixteenBit, 16, DataModel::PackedFields);
    packed555.packing = 1;
    FrameSpec packed565 = packed555;
    packed565.packing = 2;

    struct Case {
        const char* name;
        FrameSpec frame;
        // Holds the exact class, so the generic case is met by DataModel itself and not by a class
        // derived from it.
        std::type_index model;
        int bitsUsed;
        int channelOrder;
    } cases[] = {
        {"rgb blue first", rgbBlueFirst, typeid(RgbModel), 24, 2},
        {"rgba red first", rgbRedFirst, typeid(RgbModel), 32, 1},
        {"palette", palette, typeid(RgbPaletteModel), 8, 1},
        {"palette of a huge size", hugePalette, typeid(RgbPaletteModel), 8, 1},
        {"palette of a negative size", negativePalette, typeid(RgbPaletteModel), 8, 1},
        {"gray", frameOf(DataModel::KindGray, DataModel::EightBit, 8), typeid(RgbGrayModel), 8, 1},
        {"bitonal", frameOf(DataModel::KindBitonal, DataModel::OneBit, 1), typeid(BitonalModel), 1, 1},
        {"5-5-5", packed555, typeid(RgbModel5b), 16, 1},
        {"5-6-5", packed565, typeid(RgbModel5b), 16, 1},
        {"10-bit", frameOf(DataModel::KindRgb10, DataModel::ThirtyTwoBit, 30), typeid(RgbModel10), 30, 1},
        {"16-bit", frameOf(DataModel::KindRgb16i, DataModel::SixtyFourBit, 64), typeid(RgbModel16i), 64, 1},
        {"half", frameOf(DataModel::KindRgb16f, DataModel::SixtyFourBit, 48), typeid(RgbModel16f), 48, 1},
        {"float", frameOf(DataModel::KindRgb32f, DataModel::OneTwentyEightBit, 128), typeid(RgbModel32f), 128, 1},
        {"16-bit gray", frameOf(DataModel::KindGray16i, DataModel::SixteenBit, 16), typeid(RgbGrayModel16i), 16, 0},
        {"half gray", frameOf(DataModel::KindGray16f, DataModel::SixteenBit, 16), typeid(RgbGrayModel16f), 16, 0},
        {"float gray", frameOf(DataModel::KindGray32f, DataModel::ThirtyTwoBit, 32), typeid(RgbGrayModel32f), 32, 0},
        {"generic", frameOf(DataModel::KindGeneric, DataModel::SixteenBit, 12, DataModel::SignedInteger),
         typeid(DataModel), 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        addFile("/img/m.tst", {c.frame});
        FileReadDescriptor descriptor(fileSpec("/img/m.tst"));
        const DataModel* model = descriptor.dataModel();
        ASSERT_NE(model, nullptr);
        // Dereferencing the pointer makes typeid look at the object's real class. Applied to the
        // pointer it would give the same type in each case.
        EXPECT_EQ(std::type_index(typeid(*model)), c.model);
        EXPECT_EQ(model->dataModelType(), c.frame.modelType);
        EXPECT_EQ(model->bitsUsedPerPixel(), c.bitsUsed);
        EXPECT_EQ(model->channelOrder(), c.channelOrder);
        EXPECT_EQ(descriptor.frameIndex(), 0);
        std::unique_ptr<RowProviderInterface> rows(descriptor.newRowProvider());
        ASSERT_NE(rows, nullptr);
        // The provider must describe its rows with a model equal to that of the descriptor, as
        // callers use it to interpret the row bytes.
        EXPECT_TRUE(rows->dataModel() == *model);
    }

    addFile("/img/p.tst", {palette});
    FileReadDescriptor withPalette(fileSpec("/img/p.tst"));
    const RgbPaletteModel* model = dynamic_cast<const RgbPaletteModel*>(withPalette.dataModel());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->numEntries(), 16);
    RgbColor entry;
    // Asks for one entry starting at index 9. Its stored bytes are 9, 2, 3, and the 255 in the
    // expected colour is supplied by the model, since the file has no fourth byte.
    model->getEntries(9, 1, &entry);
    EXPECT_EQ(entry, RgbColor(9, 2, 3, 255));

    // Picks the generic case by its position as the last of 17. Adding or removing a row before it
    // changes which frame is tested here.
    addFile("/img/generic.tst", {cases[16].frame});
    FileReadDescriptor generic(fileSpec("/img/generic.tst"));
    EXPECT_EQ(generic.dataModel()->sampleFormat(), DataModel::SignedInteger);
}

TEST_F(FileReadDescriptorTest, AFiveBitFrameMustHavePackedSamples)
{
    // Matches the valid 5-5-5 frame of the test above except for the sample format. This mistake
    // raises an error from the constructor, whereas a bad packing value makes the frame
    // unselectable, as the next test shows.
    FrameSpec wrong = frameOf(DataModel::KindRgb5, DataModel::SixteenBit, 16, DataModel::UnsignedInteger);
    wrong.packing = 1;
    addFile("/img/w.tst", {wrong});
    EXPECT_EQ(descriptorErrorCode([] { FileReadDescriptor d(fileSpec("/img/w.tst")); }), 3);
}

TEST_F(FileReadDescriptorTest, FramesWithoutAModelOrWithBadDimensionsAreNotSelected)
{
    FrameSpec badPacking = frameOf(DataModel::KindRgb5, DataModel::SixteenBit, 16, DataModel::PackedFields);
    badPacking.packing = 3;
    FrameSpec noRows;
    noRows.rows = 0;
    FrameSpec negativeColumns;
    negativeColumns.columns = -6;
    FrameSpec hugeRow = frameOf(DataModel::KindRgb32f, DataModel::OneTwentyEightBit, 128);
    // 300,000,000 columns of 16 bytes need 4,800,000,000 bytes, more than a 32-bit count can hold.
    hugeRow.columns = 300000000;
    FrameSpec unknownType = frameOf(DataModel::KindGeneric, 9, 8);
    FrameSpec good;
    // 7 rows differ from the default 4, so the size shows whether frame 0 is still the current
    // one.
    good.rows = 7;
    addFile("/img/f.tst", {good, badPacking, noRows, negativeColumns, hugeRow, unknownType});

    FileReadDescriptor descriptor(fileSpec("/img/f.tst"));
    EXPECT_EQ(descriptor.numberOfFrames(), 6);
    // The pointer is kept to show that a failed selection leaves the very same model in place, not
    // an equal one built anew.
    const DataModel* before = descriptor.dataModel();
    for (int index = 1; index <= 5; ++index) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(descriptor.selectFrame(index));
        EXPECT_EQ(descriptor.frameIndex(), 0);
        EXPECT_EQ(descriptor.dataModel(), before);
        Size size;
        descriptor.storedSize(size);
        EXPECT_EQ(size.height, 7);
    }

    // With no usable frame the constructor still succeeds. The failure shows as a null model and a
    // null row provider, which callers have to test for.
    addFile("/img/only-bad.tst", {noRows});
    FileReadDescriptor empty(fileSpec("/img/only-bad.tst"));
    EXPECT_EQ(empty.dataModel(), nullptr);
    EXPECT_EQ(empty.newRowProvider(), nullptr);
}

TEST_F(FileReadDescriptorTest, SelectFrameKeepsTheCurrentOneForItsOwnIndexAndForIndexesOutOfRange)
{
    FrameSpec second = frameOf(DataModel::KindBitonal, DataModel::OneBit, 1);
    second.rows = 9;
    addFile("/img/two.tst", {FrameSpec(), second});
    FileReadDescriptor descriptor(fileSpec("/img/two.tst"));
    // Taken after construction, which already opened frame 0, so the comparison counts just what
    // selectFrame(0) does.
    const int opened = counters().framesOpened;
    EXPECT_TRUE(descriptor.selectFrame(0));
    EXPECT_EQ(counters().framesOpened, opened) << "the current frame is not reopened";
    // With two frames, 2 is the first index past the end. Both refused indexes leave frame 0
    // current.
    EXPECT_FALSE(descriptor.selectFrame(2));
    EXPECT_FALSE(descriptor.selectFrame(-1));
    EXPECT_EQ(descriptor.frameIndex(), 0);
    ASSERT_TRUE(descriptor.selectFrame(1));
    EXPECT_EQ(descriptor.frameIndex(), 1);
    EXPECT_EQ(descriptor.dataModel()->dataModelType(), DataModel::KindBitonal);
    Size size;
    descriptor.storedSize(size);
    EXPECT_EQ(size.height, 9);
}

TEST_F(FileReadDescriptorTest, OrientationsExchangeTheDisplayedSizeFromFourOn)
{
    // Covers all eight orientations. A stored size of 300 x 200 is shown as it is for 0 to 3 and
    // as 200 x 300 for 4 to 7, while storedSize() stays the same throughout.
    for (int orientation = 0; orientation < 8; ++orientation) {
        SCOPED_TRACE(orientation);
        FrameSpec frame;
        frame.rows = 200;
        frame.columns = 300;
        frame.orientation = orientation;
        addFile("/img/o.tst", {frame});
        FileReadDescriptor descriptor(fileSpec("/img/o.tst"));
        EXPECT_EQ(descriptor.orientation(), orientation);
        Size stored, shown;
        descriptor.storedSize(stored);
        descriptor.size(shown);
        EXPECT_EQ(stored.width, 300);
        EXPECT_EQ(stored.height, 200);
        EXPECT_EQ(shown.width, orientation >= 4 ? 200 : 300);
        EXPECT_EQ(shown.height, orientation >= 4 ? 300 : 200);
    }
}

TEST_F(FileReadDescriptorTest, RowProvidersDeliverStoredRowsAndFinishTheirIterators)
{
    FrameSpec frame;
    frame.rows = 3;
    frame.columns = 10;
    addFile("/img/r.tst", {frame});
    FileReadDescriptor descriptor(fileSpec("/img/r.tst"));
    {
        std::unique_ptr<RowProviderInterface> rows(descriptor.newRowProvider());
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(rows->size().width, 10);
        // The row buffer is larger than the 10 pixels. It must be allocated from rowBytes() and
        // not from the width.
        EXPECT_EQ(rows->rowBytes(), 16);
        DataBuffer row(rows->rowBytes());
        for (int r = 0; r < 3; ++r) {
            EXPECT_EQ(rows->rowsRemaining(), 3 - r);
            rows->getNextRow(row);
            EXPECT_EQ(row.data()[4], r * 16 + 4);
        }
        EXPECT_EQ(counters().getRow, 3);
        // Three rows need two steps, so nextRow() is called between rows and not after the last
        // one.
        EXPECT_EQ(counters().nextRow, 2);
    }
    // The block above ends the provider, and that is when the iterator is finished. The count of
    // exactly 1 excludes both a forgotten and a repeated call.
    EXPECT_EQ(counters().finish, 1);

    // Size is width by height and Offset is column by row. The region therefore spans columns 5 to
    // 8 and rows 1 to 2, and its first pixel is 1 * 16 + 5 = 21. The method is reached through the
    // implementation object, hence the cast.
    std::unique_ptr<RowProviderInterface> region(
        static_cast<FileReadDescriptorImp*>(descriptor.imp())->newSubRegionRowProvider(Size(4, 2), Offset(5, 1)));
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->size().width, 4);
    EXPECT_EQ(region->size().height, 2);
    DataBuffer row(region->rowBytes());
    region->getNextRow(row);
    EXPECT_EQ(row.data()[0], 1 * 16 + 5);
}

TEST_F(FileReadDescriptorTest, AccessKindsAndReadModesFollowTheFrame)
{
    FrameSpec plain, sub, tiled;
    sub.subSampling = true;
    tiled.directTiles = true;
    addFile("/img/k.tst", {plain, sub, tiled});
    FileReadDescriptor descriptor(fileSpec("/img/k.tst"));
    // Fetched once and used across the selectFrame() calls below, so the answers must follow the
    // frame that is current when the question is asked.
    FileReadDescriptorImp* imp = static_cast<FileReadDescriptorImp*>(descriptor.imp());
    // The access kind summarises the frame: 0 for a plain one, 2 with reduced resolutions, 1 with
    // direct tiles, and 5 for a descriptor made from a stream.
    EXPECT_EQ(descriptor.accessKind(), 0);
    EXPECT_TRUE(imp->supportsReadMode(0));
    EXPECT_FALSE(imp->supportsReadMode(1));
    EXPECT_FALSE(imp->supportsReadMode(2));
    EXPECT_TRUE(imp->supportsReadMode(3));
    EXPECT_TRUE(imp->supportsReadMode(4));
    EXPECT_FALSE(imp->supportsReadMode(5));
    ASSERT_TRUE(descriptor.selectFrame(1));
    EXPECT_EQ(descriptor.accessKind(), 2);
    EXPECT_TRUE(imp->supportsReadMode(2));
    ASSERT_TRUE(descriptor.selectFrame(2));
    EXPECT_EQ(descriptor.accessKind(), 1);
    EXPECT_TRUE(imp->supportsReadMode(1));
    // Starts at a size that is not expected, so 256 must come from the call. The frame's own tile
    // size is the answer even though 512 was asked for.
    DataModel::TileSize tile = DataModel::Tile64;
    EXPECT_TRUE(imp->directTileSize(DataModel::Tile512, tile));
    EXPECT_EQ(tile, DataModel::Tile256);
    EXPECT_FALSE(imp->directTileSize(DataModel::TileChosenByImage, tile));

    FormatStreamIo stream;
    addFile("<stream>", {FrameSpec()});
    // The frames must be registered under "<stream>" before this line, because the file is made
    // during construction.
    FileReadDescriptor fromStream(&stream, &theTestCodec());
    EXPECT_EQ(fromStream.accessKind(), 5);
    EXPECT_TRUE(static_cast<FileReadDescriptorImp*>(fromStream.imp())->isFromStream());
}

TEST_F(FileReadDescriptorTest, ASubSampledProviderDeliversTheReducedSize)
{
    FrameSpec frame;
    frame.rows = 64;
    frame.columns = 128;
    frame.subSampling = true;
    addFile("/img/s.tst", {frame});
    FileReadDescriptor descriptor(fileSpec("/img/s.tst"));
    FileReadDescriptorImp* imp = static_cast<FileReadDescriptorImp*>(descriptor.imp());
    // The arguments are the region's size, its offset and the size wanted. The whole frame of 128
    // x 64 is asked for at 32 x 16, two halvings down.
    std::unique_ptr<RowProviderInterface> reduced(
        imp->newSubSampledRowProvider(Size(128, 64), Offset(0, 0), Size(32, 16)));
    ASSERT_NE(reduced, nullptr);
    EXPECT_EQ(reduced->size().width, 32);
    EXPECT_EQ(reduced->size().height, 16);
    // 32 pixels of 8 bits take 32 bytes, so there is no padding at this width.
    EXPECT_EQ(reduced->rowBytes(), 32);
    DataBuffer row(reduced->rowBytes());
    reduced->getNextRow(row);
    // The second call replaces row 0 in the same buffer with row 1. Its pixel 1 comes from column
    // 1 * 128 / 32 = 4, which gives 4 * 16 + 4 = 68.
    reduced->getNextRow(row);
    EXPECT_EQ(row.data()[1], static_cast<unsigned char>(4 * 16 + 4)) << "output row 1 reads stored row 4";

    // A scale that a resolution level matches comes straight from that level.
    std::unique_ptr<RowProviderInterface> quarter(descriptor.newScaledRowProvider(0.25, 0));
    ASSERT_NE(quarter, nullptr);
    EXPECT_EQ(quarter->size().width, 32);
    EXPECT_EQ(quarter->size().height, 16);

    // 50 x 20 matches none of the halved sizes. The next larger one is 64 x 32, since halving once
    // more would give a width of 32, below the wanted 50.
    Size exact, larger;
    EXPECT_TRUE(imp->selectSubSampling(Size(128, 64), Size(50, 20), exact, larger));
    EXPECT_EQ(larger.width, 64);

    // A frame without the sub-sampling iterator gives none.
    FrameSpec plain;
    addFile("/img/plain.tst", {plain});
    FileReadDescriptor other(fileSpec("/img/plain.tst"));
    // The request is a plain halving of the 6 x 4 frame, which a sub-sampled frame could serve. It
    // fails here because of the kind of frame and not because of the size.
    EXPECT_FALSE(static_cast<FileReadDescriptorImp*>(other.imp())->selectSubSampling(Size(6, 4), Size(3, 2), exact,
                                                                                      larger));
}

TEST_F(FileReadDescriptorTest, ScaleOneGivesTheStoredSize)
{
    FrameSpec frame;
    frame.rows = 50;
    frame.columns = 100;
    addFile("/img/one.tst", {frame});
    FileReadDescriptor descriptor(fileSpec("/img/one.tst"));
    std::unique_ptr<RowProviderInterface> rows(descriptor.newScaledRowProvider(1.0, 0));
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->size().width, 100);
    EXPECT_EQ(rows->size().height, 50);
}

TEST_F(FileReadDescriptorTest, CloseForgetsTheFileAndQueriesReopenIt)
{
    FrameSpec frame;
    frame.rows = 5;
    frame.channelOrderProperty = 1;
    addFile("/img/c.tst", {frame});
    FileReadDescriptor descriptor(fileSpec("/img/c.tst"));
    EXPECT_EQ(counters().filesOpened, 1);
    // Closing is not final: the queries below still answer, and the caller does not have to open
    // anything.
    descriptor.close();
    EXPECT_NE(descriptor.dataModel(), nullptr) << "the model is kept across close";
    EXPECT_EQ(descriptor.frameIndex(), 0);
    Size size;
    descriptor.storedSize(size);
    EXPECT_EQ(size.height, 5);
    // The model, frame index and size were asked for since the close, and together they caused
    // just one further open.
    EXPECT_EQ(counters().filesOpened, 2);

    // Properties come from the open file, and the pointer returned belongs to the caller. Order
    // and the iterator are separate objects, each held by its own unique_ptr.
    std::unique_ptr<FormatCodecPropertyInterface> order(
        descriptor.getProperty(FormatCodecPropertyInterface::ChannelOrderProperty));
    ASSERT_NE(order, nullptr);
    std::unique_ptr<FormatCodecPropertySetIterator> all(descriptor.newPropertySetIterator());
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->count(), 1);
    EXPECT_EQ(descriptor.numberOfFiles(), 1);
    EXPECT_EQ(descriptor.formatCodec(), &theTestCodec());
    FileSpecifier file;
    descriptor.getFileSpecifier(file);
    EXPECT_EQ(pathOf(file), "/img/c.tst");
}

TEST_F(FileReadDescriptorTest, ACopyOpensItsOwnFileOnTheSameFrame)
{
    FrameSpec second;
    // 11 rows against the default 4 show which frame the copy stands on.
    second.rows = 11;
    addFile("/img/copy.tst", {FrameSpec(), second});
    FileReadDescriptor original(fileSpec("/img/copy.tst"));
    ASSERT_TRUE(original.selectFrame(1));
    FileReadDescriptor copy(original);
    EXPECT_EQ(copy.frameIndex(), 1);
    // One open for the original and one for the copy, so the two do not share a file.
    EXPECT_EQ(counters().filesOpened, 2);
    // The original is closed before the copy is asked, to show that the copy goes on working by
    // itself.
    original.close();
    Size size;
    copy.storedSize(size);
    EXPECT_EQ(size.height, 11);
    EXPECT_NE(copy.dataModel(), original.dataModel());
}

TEST_F(FileReadDescriptorTest, AOneComponentStorageDescriptionSelectsItsFrame)
{
    FrameSpec second;
    second.rows = 13;
    addFile("/img/st.tst", {FrameSpec(), second});
    FileSpecifier storage;
    // The second argument is the frame index within the component, so the descriptor starts on
    // frame 1 without a call to selectFrame().
    addStorageComponent(fileSpec("/img/st.tst"), 1, storage);
    FileReadDescriptor descriptor(storage);
    EXPECT_EQ(descriptor.frameIndex(), 1);
    // The frame chosen by the description must survive the close. Falling back to frame 0 would
    // give the default 4 rows instead of 13.
    descriptor.close();
    Size size;
    descriptor.storedSize(size);
    EXPECT_EQ(size.height, 13);
}

TEST_F(FileReadDescriptorTest, AStorageDescriptionOfSeveralComponentsIsReopenedAsAWhole)
{
    FileSpecifier storage;
    addStorageComponent(fileSpec("/img/band1.tst"), 0, storage);
    addStorageComponent(fileSpec("/img/band2.tst"), 0, storage);
    // The different heights tell what was opened: 21 rows mean the description as a whole, 3 rows
    // the first component alone.
    FrameSpec whole, firstBand;
    whole.rows = 21;
    firstBand.rows = 3;
    // Registered under the path of the description itself, next to the first component. Both can
    // thus be opened, and a wrong choice shows as a wrong height and not as an error.
    addFile(pathOf(storage), {whole});
    addFile("/img/band1.tst", {firstBand});

    FileReadDescriptor descriptor(storage);
    Size size;
    descriptor.storedSize(size);
    EXPECT_EQ(size.height, 21);
    descriptor.close();
    descriptor.storedSize(size);
    EXPECT_EQ(size.height, 21) << "reopening must not fall back to the first component";
}

TEST_F(FileReadDescriptorTest, ScaledProvidersResizeAndReorient)
{
    struct Case {
        const char* name;
        int columns, rows, orientation;
        double scale;
        int kernel;
        int width, height;
    } cases[] = {
        {"tiny scale gives one pixel", 100, 50, 0, 0.001, 1, 1, 1},
        {"scale 1 by nearest pixel keeps the stored size", 100, 50, 0, 1.0, 0, 100, 50},
        {"orientation 5 halved", 300, 200, 5, 0.5, 0, 100, 150},
        {"orientation 2 resampled", 40, 30, 2, 0.5, 6, 20, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameSpec frame;
        frame.columns = c.columns;
        frame.rows = c.rows;
        frame.orientation = c.orientation;
        addFile("/img/scaled.tst", {frame});
        FileReadDescriptor descriptor(fileSpec("/img/scaled.tst"));
        std::unique_ptr<RowProviderInterface> rows(descriptor.newScaledRowProvider(c.scale, c.kernel));
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(rows->size().width, c.width);
        EXPECT_EQ(rows->size().height, c.height);
        DataBuffer row(rows->rowBytes());
        int delivered = 0;
        // Reads to the end, since a provider could report the right size and still deliver another
        // number of rows. rowsRemaining() has to fall with each row or the loop would not end.
        while (rows->rowsRemaining() > 0) {
            rows->getNextRow(row);
            ++delivered;
        }
        EXPECT_EQ(delivered, c.height);
    }
}

TEST_F(FileReadDescriptorTest, ReorientedRowsAreInDisplayedOrder)
{
    // Stored pixel (row r, column c) holds r * 16 + c; each case gives the
    // stored position of displayed pixel (x, y).
    struct Case {
        int orientation;
        std::function<std::pair<int, int>(int x, int y)> stored;   // (row, column)
    } cases[] = {
        {0, [](int x, int y) { return std::make_pair(y, x); }},
        {1, [](int x, int y) { return std::make_pair(y, 4 - x); }},
        {2, [](int x, int y) { return std::make_pair(2 - y, x); }},
        {3, [](int x, int y) { return std::make_pair(2 - y, 4 - x); }},
        {4, [](int x, int y) { return std::make_pair(x, y); }},
        {5, [](int x, int y) { return std::make_pair(2 - x, y); }},
        {6, [](int x, int y) { return std::make_pair(x, 4 - y); }},
        {7, [](int x, int y) { return std::make_pair(2 - x, 4 - y); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        FrameSpec frame;
        frame.columns = 5;
        frame.rows = 3;
        frame.orientation = c.orientation;
        addFile("/img/turned.tst", {frame});
        FileReadDescriptor descriptor(fileSpec("/img/turned.tst"));
        // Scale 1 with kernel 0 keeps the pixel values unmixed, so each byte still names the
        // stored position it came from.
        std::unique_ptr<RowProviderInterface> rows(descriptor.newScaledRowProvider(1.0, 0));
        ASSERT_NE(rows, nullptr);
        const Size size = rows->size();
        // An assertion and not an expectation, because the loops below use this size to index the
        // row and to compute the stored positions.
        ASSERT_EQ(size.width, c.orientation >= 4 ? 3 : 5);
        DataBuffer row(rows->rowBytes());
        for (int y = 0; y < size.height; ++y) {
            // Rows arrive from the top of the displayed image downwards, so the outer loop must
            // take exactly one for each y, before the pixels are compared.
            rows->getNextRow(row);
            for (int x = 0; x < size.width; ++x) {
                const std::pair<int, int> at = c.stored(x, y);
                EXPECT_EQ(row.data()[x], at.first * 16 + at.second) << "x " << x << " y " << y;
            }
        }
    }
}
