/*
 * Makes up 8-bit gray pixels from their coordinates, so a test can compute the right value of a
 * pixel instead of storing it. The codec passes its setup down by value, from file to frame to row
 * iterator, but its log by reference, so the counts gather in one place and the codec must outlive
 * whatever it has opened. Pixels leave a frame either row by row or as square tiles, and both ways
 * compute the same function. For rows, the region is set first, then firstRow() places the
 * iterator, and getRow() and nextRow() alternate from there.
 */
#ifndef TESTS_IMBRA_IMAGE_PATTERNCODEC_H
#define TESTS_IMBRA_IMAGE_PATTERNCODEC_H

// A codec for tests and benchmarks of tiled images: its frame, of any size
// it is told to claim, serves rows, sub-regions and direct tiles of a
// synthetic pattern while counting what it was asked for. It opens any path
// and reads no file.

#include <algorithm>
#include <cstdint>
#include <memory>

#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/codec/ImageFormatCodec.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/RowIterator.h"
#include "imbra/core/FileSpecifier.h"
#include "imbra/core/StringBuffer.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/DataModel.h"

namespace ImageTesting {

using namespace Imbra;

// What the test codec's frames were asked for.
struct FrameLog {
    int iterators = 0;     // row iterators made
    int rows = 0;          // rows delivered
    // 64 bits wide because a large claimed frame overflows int: 50000 x 50000 pixels are 2.5
    // billion.
    std::int64_t pixels = 0; // pixels of the rows delivered
    int tiles = 0;         // direct tiles read
};

// A frame of 8-bit gray pixels (x + 3y) mod 251 that serves sub-regions
// and, with a tile edge, direct tiles, and may say that its regions decode
// whole rows.
struct FrameSetup {
    // Width and height must be at least 1, since the region setters clamp to 0..width - 1 and
    // 0..height - 1 and std::clamp needs its lower bound not above its upper.
    int width = 100;
    int height = 100;
    bool subRegions = true;
    bool reducedResolutions = false;
    // The one tile edge the frame accepts; 0 turns direct tiles off.
    int tileEdge = 0;
    // The frame says that a region decodes whole rows.
    bool wholeRows = false;
};

// Gives 0 to 250; pixel (10, 100) is 310 % 251 = 59. Pixels taken 256 columns off come out wrong,
// since 256 % 251 is 5 and not 0.
inline std::uint8_t framePixel(int x, int y) { return std::uint8_t((x + 3 * y) % 251); }

// Both ends of the region are inclusive, and positions are frame coordinates. Changing the region
// leaves the current row where it was, so call firstRow() afterwards; otherwise a new iterator
// given a region from row 20 still delivers row 0.
class PatternRowIterator : public SubRegionRowIteratorInterface {
public:
    PatternRowIterator(const FrameSetup& setup, FrameLog& log) : setup_(setup), log_(log) { resetRegion(); }
    // Follows the current region, so a buffer sized before the region changes may no longer fit.
    // The qualified name is needed because this method hides the namespace function.
    int rowBytes() override { return Imbra::rowBytes(numberOfColumns(), DataModel::EightBit); }
    // Writes the region's columns from the start of the buffer and does not advance, so asking
    // twice gives the same row and counts it twice. Row 2 with columns 4 to 6 yields 10, 11, 12.
    void getRow(DataBuffer& row) override
    {
        ++log_.rows;
        log_.pixels += lastColumn_ - firstColumn_ + 1;
        for (int x = firstColumn_; x <= lastColumn_; ++x)
            row.data()[x - firstColumn_] = framePixel(x, current_);
    }
    // Does not stop at the region's end: the caller has to count with numberOfRows().
    bool nextRow() override
    {
        ++current_;
        return true;
    }
    int numberOfRows() override { return lastRow_ - firstRow_ + 1; }
    int numberOfColumns() override { return lastColumn_ - firstColumn_ + 1; }
    void firstRow() override { current_ = firstRow_; }
    void finish() override {}
    void resetRegion() override
    {
        firstRow_ = firstColumn_ = 0;
        lastRow_ = setup_.height - 1;
        lastColumn_ = setup_.width - 1;
    }
    // Start and end are clamped to the frame separately and not compared with each other. In a 100
    // x 100 frame, (120, -5) becomes row 99, column 0.
    void setRegionStart(int row, int column) override
    {
        firstRow_ = std::clamp(row, 0, setup_.height - 1);
        firstColumn_ = std::clamp(column, 0, setup_.width - 1);
    }
    void getRegionStart(int& row, int& column) override
    {
        row = firstRow_;
        column = firstColumn_;
    }
    void setRegionEnd(int lastRow, int lastColumn) override
    {
        lastRow_ = std::clamp(lastRow, 0, setup_.height - 1);
        lastColumn_ = std::clamp(lastColumn, 0, setup_.width - 1);
    }
    void getRegionEnd(int& lastRow, int& lastColumn) override
    {
        lastRow = lastRow_;
        lastColumn = lastColumn_;
    }

private:
    FrameSetup setup_;
    FrameLog& log_;
    int firstRow_ = 0, firstColumn_ = 0, lastRow_ = 0, lastColumn_ = 0, current_ = 0;
};

// The tile and cost interfaces are bases whatever the setup says, so a caller learns from
// supportsReadMode() and tileSize(), not from the type, whether tiles may be read.
class PatternFrame : public ReadImageFileFrameInterface,
                     public DirectTileReadInterface,
                     public RegionReadCostInterface {
public:
    PatternFrame(const FrameSetup& setup, FrameLog& log) : setup_(setup), log_(log) {}
    bool supportsReadMode(int mode) override
    {
        switch (mode) {
        case SequentialRows: return true;
        case DirectTiles: return setup_.tileEdge > 0;
        case SubRegionRows: return setup_.subRegions;
        case SubSampledRows: return setup_.reducedResolutions;
        default: return false;
        }
    }
    int frameIndex() override { return 0; }
    void dimensions(int& rows, int& columns) override
    {
        rows = setup_.height;
        columns = setup_.width;
    }
    int dataModelType() override { return DataModel::KindGray; }
    int dataType() override { return DataModel::EightBit; }
    int bitsUsedPerPixel() override { return 8; }
    int sampleFormat() override { return DataModel::UnsignedInteger; }
    int packing() override { return 0; }
    int orientation() override { return 0; }
    int paletteSize() override { return 0; }
    void getPalette(int, unsigned char*) override {}
    RowIteratorInterface* newRowIterator() override
    {
        ++log_.iterators;
        if (setup_.subRegions)
            return new PatternRowIterator(setup_, log_);
        // Rows only: hide the sub-region face.
        struct RowsOnly : public RowIteratorInterface {
            // Takes ownership of the inner iterator, whose region stays the whole frame since
            // nothing here can change it.
            explicit RowsOnly(PatternRowIterator* inner) : inner_(inner) {}
            int rowBytes() override { return inner_->rowBytes(); }
            void getRow(DataBuffer& row) override { inner_->getRow(row); }
            bool nextRow() override { return inner_->nextRow(); }
            int numberOfRows() override { return inner_->numberOfRows(); }
            int numberOfColumns() override { return inner_->numberOfColumns(); }
            void firstRow() override { inner_->firstRow(); }
            void finish() override {}
            std::unique_ptr<PatternRowIterator> inner_;
        };
        return new RowsOnly(new PatternRowIterator(setup_, log_));
    }
    bool hasSquareTiles(int, int) override { return setup_.tileEdge > 0; }
    FormatCodecPropertySetIterator* newPropertySetIterator() override { return nullptr; }
    FormatCodecPropertyInterface* getProperty(const StringBuffer&) override { return nullptr; }
    FormatCodecPropertyInterface* getProperty(FormatCodecPropertyInterface::PropertyIdentifier) override
    {
        return nullptr;
    }
    int tileSize(int requested) override { return requested == setup_.tileEdge ? setup_.tileEdge : 0; }
    bool decodesWholeRows() override { return setup_.wholeRows; }
    // Writes all edge x edge bytes without row padding, so the buffer must hold that many. Pixels
    // beyond the frame become 0: at width 100 and edge 64, tile column 1 starts at x = 64 and is 0
    // from c = 36 on.
    bool readTile(int tileRow, int tileColumn, char* buffer) override
    {
        ++log_.tiles;
        const int edge = setup_.tileEdge;
        for (int r = 0; r < edge; ++r)
            for (int c = 0; c < edge; ++c) {
                const int x = tileColumn * edge + c, y = tileRow * edge + r;
                buffer[r * edge + c] = char(x < setup_.width && y < setup_.height ? framePixel(x, y) : 0);
            }
        return true;
    }

private:
    FrameSetup setup_;
    FrameLog& log_;
};

// Frames get the setup and the codec's log but no pointer to this object, so a frame may outlive
// its file but not the codec.
class PatternReadFile : public ReadImageFileInterface {
public:
    PatternReadFile(const ImageFormatCodec* codec, const FileSpecifier& file, const FrameSetup& setup, FrameLog& log)
        : codec_(codec), file_(file), setup_(setup), log_(log)
    {
    }
    const ImageFormatCodec* formatCodec() const override { return codec_; }
    const FileSpecifier& fileSpecifier() const override { return file_; }
    int numberOfFiles() const override { return 1; }
    FileSpecifier getFile(int index) const override { return index == 0 ? file_ : FileSpecifier(); }
    int numberOfFrames() const override { return 1; }
    ReadImageFileFrameInterface* newFrame(int index) override
    {
        return index == 0 ? new PatternFrame(setup_, log_) : nullptr;
    }

private:
    const ImageFormatCodec* codec_;
    FileSpecifier file_;
    FrameSetup setup_;
    FrameLog& log_;
};

// Opens any path as a frame of the setup's pattern.
class PatternCodec : public ImageFormatCodec {
public:
    explicit PatternCodec(const FrameSetup& setup) : setup(setup) {}
    void codecVersion(int& major, int& minor, int& build) const override { major = minor = build = 1; }
    void apiVersion(int& major, int& minor) const override { interfaceApiVersion(major, minor); }
    int capabilities() const override { return ReadsFiles; }
    bool canCreateFile(const FileSpecifier&) const override { return false; }
    bool hasWeakSignature() const override { return false; }
    bool usesCompanionFiles() const override { return false; }
    bool reservedQuery() const override { return false; }
    bool supportsAccess(int) const override { return false; }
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
    bool isCompatibleDataModel(const DataModel&, Size) const override { return false; }
    ReadImageFileInterface* newReadImageFile(const FileSpecifier& file, CompanionFileResolverInterface*) const override
    {
        return newReadImageFile(file);
    }
    ReadImageFileInterface* newReadImageFile(const FileSpecifier& file) const override
    {
        return new PatternReadFile(this, file, setup, log);
    }
    WriteImageFileInterface* newWriteImageFile() const override { return nullptr; }
    // Takes only the path from the old file; the setup is the codec's present one, which may have
    // changed since.
    ReadImageFileInterface* reopenReadImageFile(const ReadImageFileInterface& file) const override
    {
        return new PatternReadFile(this, file.fileSpecifier(), setup, log);
    }

    // Copied when a file is opened, so a change reaches files opened later and not those already
    // open.
    FrameSetup setup;
    // Mutable because the const open methods hand out a writable reference to it. Counts add up
    // over the opened files until a test resets them.
    mutable FrameLog log;
};

} // namespace ImageTesting

#endif
