// USGS DOQ files in keyword format made from the format's description: a
// header of 80-column records ('*' in column 79, then LF or CR LF), records
// that begin with a blank (short, ending in "*" and a line break), and the
// image data after the header: grey, or pixel-interleaved RGB.
//
// BYTE_COUNT gives the header's length, as DOQ files carry it.
#pragma once

#include <cctype>
#include <string>
#include <vector>

#include "tests/support/FileBytes.h"

namespace doq_test {

using lumora_test::Bytes;

struct DoqImage {
    int samples = 600;
    int lines = 520;
    bool rgb = false;
    bool crlf = false;
    // Records after the standard ones (before BYTE_COUNT and END_USGS_HEADER).
    std::vector<std::string> extraRecords;
    // Keywords of standard records to leave out.
    std::vector<std::string> without;
    // Values of the band, unit and coordinate-system records in lower case,
    // as published headers write some of them ("single file").
    bool lowerCaseValues = false;
};

// Sample of channel (0 for grey) at (column, row); the first bytes of the
// data are no line breaks.
inline unsigned char doqSample(int column, int row, int channel)
{
    return static_cast<unsigned char>((column * 7 + row * 11 + channel * 40 + 20) & 255);
}

inline std::vector<std::string> standardRecords(const DoqImage& image)
{
    std::vector<std::string> records = {
        "BEGIN_USGS_DOQ_HEADER",
        "QUADRANGLE_NAME \"MY TEST QUAD\"",
        "QUADRANT NE",
        "WEST_LONGITUDE -81 7 30.0",
        "EAST_LONGITUDE -81 0 0.0",
        "NORTH_LATITUDE 39 45 0.0",
        "SOUTH_LATITUDE 39 37 30.0",
        "PRODUCTION_DATE 1999 3 15",
        "RASTER_ORDER LEFT_RIGHT/TOP_BOTTOM",
        image.rgb ? "BAND_ORGANIZATION BIP" : "BAND_ORGANIZATION \"SINGLE FILE\"",
    };
    if (image.rgb) {
        records.push_back("BAND_CONTENT RED");
        records.push_back("BAND_CONTENT GREEN");
        records.push_back("BAND_CONTENT BLUE");
    } else {
        records.push_back("BAND_CONTENT BLACK&WHITE");
    }
    const std::vector<std::string> rest = {
        "BITS_PER_PIXEL 8",
        "SAMPLES_AND_LINES " + std::to_string(image.samples) + " " + std::to_string(image.lines),
        "HORIZONTAL_DATUM NAD83",
        "HORIZONTAL_COORDINATE_SYSTEM UTM",
        "COORDINATE_ZONE 17",
        "HORIZONTAL_UNITS METERS",
        "HORIZONTAL_RESOLUTION 1.000000",
        "SECONDARY_HORIZONTAL_DATUM NAD27",
        "XY_ORIGIN 500000.000 4400000.000",
        "SECONDARY_XY_ORIGIN 499990.000 4399800.000",
        "NATION US",
        "STATE OH",
        "STATE WV",
        "STATE PA",
        "NW_QUAD_CORNER_XY 500001.0 4400001.0",
        "NE_QUAD_CORNER_XY 500100.0 4400001.0",
        "SE_QUAD_CORNER_XY 500100.0 4399900.0",
        "SW_QUAD_CORNER_XY 500001.0 4399900.0",
        "SECONDARY_NW_QUAD_XY 499991.0 4399801.0",
        "SECONDARY_NE_QUAD_XY 500090.0 4399801.0",
        "SECONDARY_SE_QUAD_XY 500090.0 4399700.0",
        "SECONDARY_SW_QUAD_XY 499991.0 4399700.0",
        "RMSE_XY 1.5",
        "IMAGE_SOURCE COLOR_INFRARED",
        "SOURCE_IMAGE_ID 1234-5",
        "SOURCE_IMAGE_ID 6789-0",
        "SOURCE_IMAGE_DATE 1998 4 1",
        "SOURCE_DEM_DATE 1990 1 2",
        "AGENCY USGS",
        "PRODUCER \"US GEOLOGICAL SURVEY\"",
        "PRODUCTION_SYSTEM DOQPS",
        "COMPRESSION NONE",
        "STANDARD_VERSION 1996 12",
        "METADATA_DATE 1999 3 16",
    };
    records.insert(records.end(), rest.begin(), rest.end());
    if (image.lowerCaseValues)
        for (std::string& record : records)
            for (const char* keyword : {"BAND_ORGANIZATION ", "BAND_CONTENT ", "HORIZONTAL_DATUM ",
                                        "HORIZONTAL_COORDINATE_SYSTEM ", "HORIZONTAL_UNITS "})
                if (record.rfind(keyword, 0) == 0)
                    for (size_t i = std::string(keyword).size(); i < record.size(); ++i)
                        record[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(record[i])));
    std::vector<std::string> kept;
    for (const std::string& record : records) {
        bool drop = false;
        for (const std::string& keyword : image.without)
            drop = drop || record.compare(0, keyword.size() + 1, keyword + " ") == 0 || record == keyword;
        if (!drop)
            kept.push_back(record);
    }
    kept.insert(kept.end(), image.extraRecords.begin(), image.extraRecords.end());
    return kept;
}

// One record: a text that begins with a blank as it stands with "*" and the
// line break, any other padded to column 78 with '*' in column 79.
inline std::string recordBytes(const std::string& text, bool crlf)
{
    const std::string end = crlf ? "\r\n" : "\n";
    if (!text.empty() && text[0] == ' ')
        return text + "*" + end;
    std::string padded = text.substr(0, 78);
    padded.resize(78, ' ');
    return padded + "*" + end;
}

// The header of the records, BYTE_COUNT and END_USGS_HEADER.
inline Bytes doqHeaderBytes(const std::vector<std::string>& records, bool crlf)
{
    std::string head;
    for (const std::string& record : records)
        head += recordBytes(record, crlf);
    const size_t length = head.size() + 2 * recordBytes("", crlf).size();
    head += recordBytes("BYTE_COUNT " + std::to_string(length), crlf);
    head += recordBytes("END_USGS_HEADER", crlf);
    return Bytes(head.begin(), head.end());
}

inline Bytes doqPixelBytes(const DoqImage& image)
{
    const int channels = image.rgb ? 3 : 1;
    Bytes bytes;
    bytes.reserve(size_t(image.samples) * size_t(image.lines) * size_t(channels));
    for (int row = 0; row < image.lines; ++row)
        for (int column = 0; column < image.samples; ++column)
            for (int channel = 0; channel < channels; ++channel)
                bytes.push_back(doqSample(column, row, channel));
    return bytes;
}

inline Bytes doqFileBytes(const DoqImage& image)
{
    Bytes bytes = doqHeaderBytes(standardRecords(image), image.crlf);
    const Bytes pixels = doqPixelBytes(image);
    bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    return bytes;
}

} // namespace doq_test
