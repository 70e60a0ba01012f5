#ifndef CODECS_GEO_DOQ_DOQHEADERREADER_H
#define CODECS_GEO_DOQ_DOQHEADERREADER_H

// The keyword header of a USGS DOQ file: text records of at most 80
// characters, one keyword and its values each, from BEGIN_USGS_DOQ_HEADER
// to END_USGS_HEADER; the image data follow the header.
//
//     DoqHeaderReader header(stream);
//     int size[2];
//     if (header.validate() && header.integers(DoqHeaderReader::SamplesAndLines, size, 2))
//         dataStart = header.headerLength();
//
// Records come in two shapes: a standard record has '*' in column 79 and a
// line break in column 80; a record that begins with a blank ends at its
// last '*' before a line break (or is the blank alone). The next record
// starts after the line breaks that follow. Every look-up reads the records
// again from the top and stops at the first record of neither shape, after
// END_USGS_HEADER, or after kMaxRecords records, so that neither a
// truncated nor a hostile header can make a scan read without end.

#include <cstdint>
#include <string>
#include <vector>

namespace Imbra {
class SeekableDataStreamInterface;
}

class DoqHeaderReader {
public:
    // Keyword numbers, in the order of the keyword table.
    enum Keyword {
        NoKeyword = 0,
        BeginHeader = 1, EndHeader = 2, QuadrangleName = 3, Quadrant = 4, WestLongitude = 5, EastLongitude = 6,
        NorthLatitude = 7, SouthLatitude = 8, ProductionDate = 9, RasterOrder = 10, BandOrganization = 11,
        BandContentKeyword = 12, BitsPerPixel = 13, SamplesAndLines = 14, HorizontalDatum = 15,
        HorizontalCoordinateSystem = 16, CoordinateZone = 17, HorizontalUnits = 18, HorizontalResolution = 19,
        SecondaryHorizontalDatum = 20, XyOrigin = 21, SecondaryXyOrigin = 22, Nation = 23, State = 24,
        NwQuadCornerXy = 25, NeQuadCornerXy = 26, SeQuadCornerXy = 27, SwQuadCornerXy = 28, SecondaryNwQuadXy = 29,
        SecondaryNeQuadXy = 30, SecondarySeQuadXy = 31, SecondarySwQuadXy = 32, RmseXy = 33, ImageSource = 34,
        SourceImageId = 35, SourceImageDate = 36, SourceDemDate = 37, Agency = 38, Producer = 39,
        ProductionSystem = 40, Compression = 41, StandardVersion = 42, MetadataDate = 43, DataFileSize = 44,
        ByteCount = 45,
        BlankRecord = 47   // a record that begins with a blank
    };

    // BAND_CONTENT values.
    enum BandFlag { BlackAndWhite = 1, Red = 2, Green = 4, Blue = 8 };
    // BAND_ORGANIZATION values.
    enum Organization { UnknownOrganization = 0, SingleFileOrBip = 1, Bil = 2, Bsq = 3 };

    static constexpr int kRecordBytes = 100;   // read at a record's start
    static constexpr int kMaxTextLength = 80;
    static constexpr int kMaxRecords = 4096;

    // Where a record starts and how many records were read before it;
    // ended once a record is followed by nothing but line breaks as far as
    // its bytes reach.
    struct Position {
        int64_t offset = 0;
        int records = 0;
        bool ended = false;
    };

    struct Date {
        int year = 0, month = 0, day = 0;
    };

    // Borrows the stream.
    explicit DoqHeaderReader(Imbra::SeekableDataStreamInterface& stream);

    // The record at the position into text, the position moved to the next
    // record; false for a record of neither shape or fewer than
    // kRecordBytes readable bytes.
    bool readRecord(Position& position, std::string& text);
    // BlankRecord for a text that begins with a blank; else the first
    // keyword of the table that begins the text (letter case counts); NoKeyword.
    static int keywordNumber(const std::string& text);
    // Reads on from the position to the next record of the keyword; false
    // at the end of the records or past END_USGS_HEADER.
    bool findKeyword(Position& position, int keyword, std::string& text);

    // Whether BEGIN_USGS_DOQ_HEADER, RASTER_ORDER, BITS_PER_PIXEL and
    // SAMPLES_AND_LINES come before END_USGS_HEADER; the header length then
    // becomes the start of the record after END_USGS_HEADER.
    bool validate();
    int64_t headerLength() const { return headerLength_; }

    // How many records of the keyword the header holds; false for none.
    bool countKeyword(int keyword, int& count);
    // The value of the keyword's first record: its first word, or the text
    // between double quotes; false when it is empty.
    bool textValue(int keyword, std::string& value);
    // The values of every record of the keyword, in order; false when there
    // is none or one of them is empty.
    bool textValues(int keyword, std::vector<std::string>& values);
    // The first count numbers after the keyword of its first record; the
    // outputs change only on success.
    bool integers(int keyword, int* values, int count);
    bool reals(int keyword, double* values, int count);
    // Degrees, minutes and seconds.
    bool angle(int keyword, int& degrees, int& minutes, double& seconds);
    bool date(int keyword, Date& value);
    // One date from every record of the keyword; false when there is none
    // or one of them does not read.
    bool dates(int keyword, std::vector<Date>& values);

    // The BandFlag values of every BAND_CONTENT record combined; false for 0.
    bool bandContent(int& flags);
    // The first BAND_ORGANIZATION value; false for UnknownOrganization.
    bool bandOrganization(int& organization);

    // A record's value as textValue reads it (empty when it has none).
    static std::string valueOfRecord(const std::string& text);

private:
    bool firstRecordOf(int keyword, std::string& text);

    Imbra::SeekableDataStreamInterface& stream_;
    int64_t headerLength_;
};

#endif
