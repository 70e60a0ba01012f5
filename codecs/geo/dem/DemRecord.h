#ifndef CODECS_GEO_DEM_DEMRECORD_H
#define CODECS_GEO_DEM_DEMRECORD_H

// One logical record of a DEM file: 1024 characters of 8-bit text whose
// fields sit at fixed offsets (counted from 0), and how records are cut out
// of a file with or without line breaks. The field forms are in DemFields.h.

#include <cstdint>
#include <string>
#include <vector>

namespace Imbra {
class SeekableDataStreamInterface;
}

class DemRecord {
public:
    static constexpr int Length = 1024;

    // All blanks.
    DemRecord();

    char* data() { return text_; }
    const char* data() const { return text_; }
    void clear();

    bool isNumeric(int offset, int width) const;
    bool isBlank(int offset, int width) const;
    int integer(int offset, int width) const;
    double real(int offset, int width) const;
    // Trailing blanks removed.
    std::string text(int offset, int width) const;

    void putInteger(int offset, int width, int64_t value);
    void putFixed(int offset, int width, int decimals, double value);
    // D24.15 and E12.6 fields: the exponent letter and the decimals.
    void putExponent(int offset, int width, int decimals, double value, char letter);
    void putText(int offset, int width, const std::string& text);
    void putCharacter(int offset, char c) { text_[offset] = c; }

private:
    char text_[Length];
};

// Reads the next record: line breaks before it are skipped; a line break
// inside it ends it (the rest blank) and is consumed; a record cut short by
// the end of the file is completed with blanks. False when nothing but line
// breaks, or nothing at all, is left to read.
bool readDemRecord(Imbra::SeekableDataStreamInterface& stream, DemRecord& record);

// Records read one after another as readDemRecord reads them, through a
// buffer of a megabyte: a file is read in a few large requests, and a
// record is found with a scan for line breaks.
class DemRecordReader {
public:
    static constexpr int ChunkBytes = 1 << 20;

    // Reads from the byte at offset on; borrows the stream, which others may
    // move in between (every read says where it reads).
    DemRecordReader(Imbra::SeekableDataStreamInterface& stream, int64_t offset);

    // Where the next record begins (before the line breaks that lead it).
    int64_t position() const { return chunkStart_ + cursor_; }
    // Reads on from the offset; the buffer is kept when it holds that byte.
    void moveTo(int64_t offset);
    // The next record; false when nothing but line breaks, or nothing at
    // all, is left to read.
    bool next(DemRecord& record);

private:
    // The next chunk after this one; false at the end of the file.
    bool readOn();

    Imbra::SeekableDataStreamInterface& stream_;
    std::vector<char> chunk_;
    int64_t chunkStart_;
    int length_;
    int cursor_;
};

// The last record of the file (the accuracy record): the last 1024
// characters before any line breaks at its end, or the text after the last
// line break among them. False for a file shorter than a record. The stream
// is left where it was.
bool readLastDemRecord(Imbra::SeekableDataStreamInterface& stream, DemRecord& record);

#endif
