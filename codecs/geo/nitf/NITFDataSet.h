#ifndef CODECS_GEO_NITF_NITFDATASET_H
#define CODECS_GEO_NITF_NITFDATASET_H

// One parsed NITF 2.0 or 2.1 file: its file header with every segment, the
// image and text subheaders, and the frame table that maps each readable
// image (or band of one) to a frame of the codec. It also reads what the
// frames need of the file: extensions, texts, blocks and row spans.
//
// Frame f is image segment frameSegment(f), band frameBand(f); band -1
// stands for the three colour bands of a three-colour image together.
// Block and span readers answer 0 done, 1 block missing, 2 refused or
// failed; what they could not read they fill with the image's pad value (0
// when it has none), so no pixel is ever left undefined.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "codecs/geo/nitf/NITFStringList.h"
#include "imbra/core/FileSpecifier.h"

class InternalFormatStreamIo;
class NITFFileHeader;
class NITFImageHeader;
class NITFJ2K;
class NITFText;
struct NITFRPC00B;
struct NITFICHIPB;

class NITFDataSet {
public:
    // Parses the whole file; never throws for a bad file, which leaves a
    // data set without a valid header and without frames.
    explicit NITFDataSet(const Imbra::FileSpecifier& file);
    NITFDataSet(const NITFDataSet&) = delete;
    NITFDataSet& operator=(const NITFDataSet&) = delete;
    ~NITFDataSet();

    const Imbra::FileSpecifier& fileSpecifier() const { return file_; }
    // Null when the file could not be opened.
    const NITFFileHeader* fileHeader() const { return header_.get(); }
    bool hasValidHeader() const;
    int frameCount() const { return static_cast<int>(frameSegments_.size()); }

    // Null when the frame is out of range or its segment is not an image.
    NITFImageHeader* imageHeader(int frame) const;
    // -2 when the frame is out of range.
    int frameBand(int frame) const;
    int frameSegment(int frame) const;
    // The first frame of the segment; 0 when there is none.
    int frameOfSegment(int segment) const;
    // Writes the indices of the text segments in file order, at most max.
    void textSegmentIndices(int* out, int max) const;
    NITFText* textSegment(int segment) const;

    // Extensions of a frame's image; absent (null, false) when the frame
    // has no valid image header or the image no such extension.
    std::optional<StringList> getUSE00A(int frame) const;
    std::optional<StringList> getSTDIDC(int frame) const;
    bool getRPC00B(int frame, NITFRPC00B& out) const;
    // The ground position of the image point (sample 0.5, line NROWS - 1.5)
    // from a populated RPC00B model.
    bool rpcGroundPoint(int frame, double& longitude, double& latitude, double& height) const;
    bool getICHIPB(int frame, NITFICHIPB& out) const;

    // 0 when the text's whole data was read into buffer (which holds its data length), else 2.
    int readTextData(const NITFText* text, char* buffer);

    // Uncompressed images. One block of the frame's band as NPPBH x NPPBV
    // samples in host order, or for a three-colour frame as composite pixels
    // R, G, B, 255.
    int readBlock(int frame, int blockColumn, int blockRow, void* out);
    // The samples (or composite pixels) of one row from firstColumn to
    // lastColumn, clamped to the image.
    int readRowSpan(int frame, int row, int firstColumn, int lastColumn, void* out);
    // The same for rows row .. row + rows - 1, back to back in out: each
    // block's rows of a band are read in one request (a window of the file
    // at most), not one a row.
    int readRowSpans(int frame, int row, int rows, int firstColumn, int lastColumn, void* out);
    // Bit-packed samples (NBPP 1 and 12), most significant bit first, rows
    // packed back to back from the first bit of out.
    int readBitBlock(int frame, int blockColumn, int blockRow, void* out);
    int readBitRowSpan(int frame, int row, int firstColumn, int lastColumn, void* out);

    // A VQ block expanded to 256 x 256 bytes.
    int readVQBlock(int frame, int blockColumn, int blockRow, unsigned char* out);

    // JPEG blocks: NPPBH x NPPBV bytes of a single band, or R, G, B bytes a
    // pixel for a three-colour frame.
    int readJpegBlock(int frame, int blockColumn, int blockRow, unsigned char* out);
    // One JPEG stream of the image decoded into out: band -1 asks for the
    // interleaved bands of image mode B or P.
    int decodeJpegBlock(const NITFImageHeader& header, int blockColumn, int blockRow, int band, unsigned char* out);

    // A JPEG 2000 (C8) image: a kit view opened on the code stream of its
    // segment, owned by the caller; null when the code stream cannot be
    // opened, is cut short or describes another size or band count.
    std::unique_ptr<NITFJ2K> openJpeg2000(const NITFImageHeader* header);
    // The same for the image of a frame.
    std::unique_ptr<NITFJ2K> openJ2KView(int frame);

private:
    void parse();
    void buildFrames();
    bool decodable(const NITFImageHeader& header);
    const unsigned char* findExtension(const NITFImageHeader& header, const char* tag, int& length) const;

    const NITFImageHeader* uncompressedFrame(int frame, int& band) const;
    int readBandBlock(const NITFImageHeader& header, int blockColumn, int blockRow, int band, unsigned char* out);
    // Rows of one row of blocks, outRowBytes apart in out.
    void readBandRowSpans(const NITFImageHeader& header, int row, int rows, int firstColumn, int lastColumn, int band,
                          unsigned char* out, int64_t outRowBytes);
    bool gatherSamples(int64_t position, int64_t count, int64_t stride, int sampleBytes, unsigned char* out,
                       int64_t& done);
    bool gatherBits(int64_t bitPosition, int64_t count, int64_t stride, int bits, unsigned char* out,
                    int64_t outBit, int64_t& done);
    void fillSamples(const NITFImageHeader& header, unsigned char* out, int64_t count) const;
    void fillBits(const NITFImageHeader& header, unsigned char* out, int64_t outBit, int64_t count) const;

    Imbra::FileSpecifier file_;
    std::unique_ptr<InternalFormatStreamIo> stream_;
    std::unique_ptr<NITFFileHeader> header_;
    std::vector<int> frameSegments_;
    std::vector<int> frameBands_;
    std::vector<unsigned char> window_;
};

#endif
