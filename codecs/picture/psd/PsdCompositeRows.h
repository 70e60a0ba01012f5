#ifndef CODECS_PICTURE_PSD_PSDCOMPOSITEROWS_H
#define CODECS_PICTURE_PSD_PSDCOMPOSITEROWS_H

// The composite image of a PSD file, decoded row by row as it is read. The
// channels are stored one after the other (raw, as one PackBits stream a
// plane, or as one zip stream of them all); each plane wanted gets its own
// cursor into the file and its own decoder, so that a document of any size
// costs a few small buffers rather than its planes. The rows are those a
// decode of the whole planes gives: samples in host order, and 0 where the
// data end or cannot be decoded.

#include <cstdint>
#include <memory>
#include <vector>

struct PsdHeader;

namespace Imbra {
class SeekableDataStreamInterface;
}

class PsdCompositeRows {
public:
    // The first `planes` channels (1 to 4, at most the document's) of the
    // composite whose compression word stands at `position` of the stream.
    // The stream is shared with others: every read seeks first.
    PsdCompositeRows(Imbra::SeekableDataStreamInterface& stream, const PsdHeader& header, int64_t position,
                     int planes);
    ~PsdCompositeRows();
    PsdCompositeRows(const PsdCompositeRows&) = delete;
    PsdCompositeRows& operator=(const PsdCompositeRows&) = delete;

    int planes() const { return planeCount_; }
    // What the reader holds besides the rows it fills.
    int64_t workingBytes() const;
    // Bytes of one row of one plane.
    int64_t rowBytes() const { return rowBytes_; }
    // False for a compression this system does not decode: its rows are 0.
    bool decodable() const;
    // Whether the composite's data can hold what the header claims: no
    // coding makes more than 64 bytes of one byte of PackBits, or 1032 of
    // one byte of zip, and raw data are the samples themselves.
    bool claimFitsData() const;

    // Decodes the next row (from the first) of every plane into rows[p],
    // rowBytes() each. False when some plane's row could not be decoded
    // whole; what was decoded is kept and the rest is 0.
    bool nextRow(unsigned char* const rows[]);

    // The decoder of one plane, by compression (beside the reader's code).
    class PlaneDecoder;

private:
    // The planes' decoders, made at the first row: a PackBits plane starts
    // where the one before it ends, which only its packets tell.
    void start();
    int64_t planeBytes() const;

    Imbra::SeekableDataStreamInterface& stream_;
    int compression_;
    int64_t dataStart_;
    int64_t dataEnd_;
    int planeCount_;
    int64_t rows_;
    int64_t columns_;
    int64_t channels_;
    int bytesPerSample_;
    int64_t rowBytes_;
    int64_t nextRow_;
    std::vector<std::unique_ptr<PlaneDecoder>> decoders_;
    bool started_;
};

#endif
