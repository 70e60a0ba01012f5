// A test-side writer of DTED files from the format's description: any VOL
// and HDR records, the UHL, DSI and ACC records with the fields a test
// sets, and the data records of known elevations.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/support/FileBytes.h"

namespace lumora_test {

struct DtedCell {
    int longitudeLines = 3;
    int latitudePoints = 4;
    // Elevation of post p of profile l; -32767 is void.
    std::vector<std::vector<int>> elevations;
    // Fields by record and offset: "UHL", "DSI" or "ACC", then text put there.
    std::map<std::pair<std::string, int>, std::string> fields;
    int volumeRecords = 0; // "VOL" records before the UHL
    int headerRecords = 0; // "HDR" records
};

// An 80-byte label record of the tag, blank-filled.
inline std::string labelRecord(const std::string& tag, int number)
{
    std::string record(80, ' ');
    record.replace(0, tag.size(), tag);
    record.replace(4, 1, std::to_string(number % 10));
    return record;
}

// The elevation's two bytes in sign and magnitude.
inline void putElevation(Bytes& out, int value)
{
    const int magnitude = value < 0 ? -value : value;
    out.push_back(static_cast<unsigned char>((value < 0 ? 0x80 : 0) | ((magnitude >> 8) & 0x7F)));
    out.push_back(static_cast<unsigned char>(magnitude & 0xFF));
}

inline std::string fourDigits(int value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04d", value);
    return text;
}

inline Bytes dtedBytes(const DtedCell& cell)
{
    std::string uhl(80, ' '), dsi(648, ' '), acc(2700, ' ');
    auto put = [](std::string& record, int at, const std::string& text) {
        record.replace(size_t(at), text.size(), text);
    };
    put(uhl, 0, "UHL1");
    put(uhl, 4, "0870000W0450000N03000300NA  U  ");
    put(uhl, 47, fourDigits(cell.longitudeLines) + fourDigits(cell.latitudePoints) + "0");
    put(dsi, 0, "DSIU");
    put(dsi, 59, "DTED0");
    put(dsi, 87, "01A99050000A   PRODUCER");
    put(dsi, 126, "PRF89020B008905MSLWGS84");
    put(dsi, 159, "0000");
    put(dsi, 185, "450000.0N0870000.0W");
    put(dsi, 204, "450000N0870000W460000N0870000W460000N0860000W450000N0860000W");
    put(dsi, 264, "0000000.0");
    put(dsi, 273, "03000300" + fourDigits(cell.latitudePoints) + fourDigits(cell.longitudeLines) + "00");
    put(acc, 0, "ACC0025NA  0010  12");
    put(acc, 55, "00");
    for (const auto& field : cell.fields) {
        std::string& record = field.first.first == "UHL" ? uhl : field.first.first == "DSI" ? dsi : acc;
        put(record, field.first.second, field.second);
    }
    std::string head;
    for (int i = 0; i < cell.volumeRecords; ++i)
        head += labelRecord("VOL", i);
    for (int i = 0; i < cell.headerRecords; ++i)
        head += labelRecord("HDR", i);
    head += uhl + dsi + acc;
    Bytes bytes(head.begin(), head.end());
    for (int l = 0; l < cell.longitudeLines; ++l) {
        bytes.push_back(0xAA);
        bytes.push_back(static_cast<unsigned char>(l >> 16));
        bytes.push_back(static_cast<unsigned char>(l >> 8));
        bytes.push_back(static_cast<unsigned char>(l));
        bytes.push_back(static_cast<unsigned char>(l >> 8));
        bytes.push_back(static_cast<unsigned char>(l));
        bytes.push_back(0);
        bytes.push_back(0);
        for (int p = 0; p < cell.latitudePoints; ++p)
            putElevation(bytes, size_t(l) < cell.elevations.size() && size_t(p) < cell.elevations[size_t(l)].size()
                                    ? cell.elevations[size_t(l)][size_t(p)]
                                    : l * 100 + p);
        for (int k = 0; k < 4; ++k)
            bytes.push_back(0);
    }
    return bytes;
}

// VOL and HDR records put before a file's UHL record.
inline Bytes withLabels(const Bytes& file, int volumes, int headers)
{
    std::string head;
    for (int i = 0; i < volumes; ++i)
        head += labelRecord("VOL", i);
    for (int i = 0; i < headers; ++i)
        head += labelRecord("HDR", i);
    Bytes out(head.begin(), head.end());
    out.insert(out.end(), file.begin(), file.end());
    return out;
}

} // namespace lumora_test
