#ifndef CODECS_TIFF_CALSHEADER_H
#define CODECS_TIFF_CALSHEADER_H

// The 2048-byte text header of a CALS Type 1 raster file: sixteen records of
// 128 bytes, each its key, one blank and its value, padded with blanks.
// Eleven records are known by position; the last five stay blank.

#include <string>

class CalsHeader {
public:
    static constexpr int HeaderBytes = 2048;
    static constexpr int RecordBytes = 128;
    // The longest pel count, line count and density the records can hold.
    static constexpr int MaximumPelCount = 999999;
    static constexpr int MaximumDensity = 9999;

    enum Record {
        SourceDocumentId = 0,     // "srcdocid:"
        DestinationDocumentId = 1, // "dstdocid:"
        TextFileId = 2,           // "txtfilid:"
        FigureId = 3,             // "figid:"
        SourceGraphics = 4,       // "srcgph:"
        DocumentClass = 5,        // "doccls:"
        RasterType = 6,           // "rtype:"
        RasterOrientation = 7,    // "rorient:"
        PelCount = 8,             // "rpelcnt:"
        Density = 9,              // "rdensty:"
        Notes = 10,               // "notes:"
        NamedRecords = 11
    };

    // Blanks, then "NONE" in the text records, type 1, orientation 0 and 270,
    // pel counts 1 and 1, density 300.
    CalsHeader();

    // The key of a named record with its colon; null for another number.
    static const char* key(int record);
    // The text record (0 to 5 or 10) whose key is the text; -1 for any other.
    static int textRecordOfKey(const std::string& key);
    static bool isTextRecord(int record);

    // Rewrites a text record. False, leaving the record as it was, for a
    // record that holds no text or a value that would not fit in the record.
    bool setText(int record, const std::string& value);
    // Pel path, then line progression; each 0 to 999. False otherwise.
    bool setOrientation(int pelPath, int lineProgression);
    // Columns, then rows; each 0 to 999999. False otherwise.
    bool setPelCount(int columns, int rows);
    // 0 to 9999; false otherwise.
    bool setDensity(int density);
    // Text records "NONE", density 200.
    void reset();

    // The value of a record: its bytes after the first colon with leading and
    // trailing blanks dropped (empty when the record has no colon).
    std::string text(int record) const;
    void orientation(int& pelPath, int& lineProgression) const;
    void pelCount(int& columns, int& rows) const;
    int density() const;
    int rasterType() const;

    unsigned char* data() { return bytes_; }
    const unsigned char* data() const { return bytes_; }

private:
    bool writeRecord(int record, const std::string& text);
    bool writeNumbers(int record, int first, int second, int width);
    // The first number after the first occurrence of the separator inside
    // the record; 0 when there is none.
    int numberAfter(int record, char separator) const;

    unsigned char bytes_[HeaderBytes];
};

#endif
