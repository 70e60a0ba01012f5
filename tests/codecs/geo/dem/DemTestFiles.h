// DEM files written by the tests from the record layout, field by field and
// without the codec's own formatting: reals in the E form of printf with
// the letter D, so that the reader meets a form its writer never makes.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/FileBytes.h"

namespace lumora_test {

// One 1024-character record, blank until fields are put into it.
class DemRecordText {
public:
    DemRecordText() : text_(1024, ' ') {}

    // Left-justified text, cut to the width.
    DemRecordText& text(int offset, int width, const std::string& value)
    {
        text_.replace(static_cast<size_t>(offset), static_cast<size_t>(width),
                      pad(value.substr(0, width), width, false));
        return *this;
    }
    // Right-justified, as the fields of numbers are.
    DemRecordText& right(int offset, int width, const std::string& value)
    {
        text_.replace(static_cast<size_t>(offset), static_cast<size_t>(width), pad(value, width, true));
        return *this;
    }
    DemRecordText& integer(int offset, int width, long value) { return right(offset, width, std::to_string(value)); }
    // A real such as 1.250000000000000D+02 (24 wide) or 3.000000E+01 (12 wide).
    DemRecordText& real(int offset, int width, double value, char letter = 'D')
    {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.*E", width >= 24 ? 15 : 5, value);
        std::string form = buffer;
        std::replace(form.begin(), form.end(), 'E', letter);
        return right(offset, width, form);
    }
    DemRecordText& blank(int offset, int width) { return text(offset, width, ""); }

    const std::string& str() const { return text_; }

private:
    static std::string pad(const std::string& value, int width, bool rightJustified)
    {
        const std::string cut = value.size() > size_t(width) ? value.substr(0, static_cast<size_t>(width)) : value;
        const std::string blanks(static_cast<size_t>(width) - cut.size(), ' ');
        return rightJustified ? blanks + cut : cut + blanks;
    }

    std::string text_;
};

// Record A of a regular DEM in UTM zone 18 (NAD 83), meters both ways, 30 m
// spacing, one row of `columns` profiles; tests change fields afterwards.
inline DemRecordText demHeaderRecord(int columns, double west = 300000, double south = 4200000, int rows = 5,
                                     float minimum = 0, float maximum = 100)
{
    DemRecordText a;
    a.text(0, 40, "TEST QUADRANGLE").text(40, 69, "MADE BY THE TESTS");
    a.integer(144, 6, 1).integer(150, 6, 1).integer(156, 6, 1).integer(162, 6, 18);
    for (int i = 0; i < 15; ++i)
        a.real(168 + 24 * i, 24, 0);
    a.integer(528, 6, 2).integer(534, 6, 2).integer(540, 6, 4);
    const double east = west + 30.0 * (columns - 1), north = south + 30.0 * (rows - 1);
    const double corners[8] = {west, south, west, north, east, north, east, south};
    for (int i = 0; i < 8; ++i)
        a.real(546 + 24 * i, 24, corners[i]);
    a.real(738, 24, minimum).real(762, 24, maximum).real(786, 24, 0);
    a.integer(810, 6, 0);
    a.real(816, 12, 30, 'E').real(828, 12, 30, 'E').real(840, 12, 1, 'E');
    a.integer(852, 6, 1).integer(858, 6, columns);
    a.integer(890, 2, 4);
    return a;
}

struct DemProfileText {
    int row = 1;
    int column = 1;
    double x = 0;
    double y = 0;
    double datum = 0;
    std::vector<int> counts;
    // m as the record states it; -1 for the number of counts.
    int m = -1;
    int n = 1;
};

// The profile's records: 146 counts in the first, 170 in each continuation.
inline std::vector<DemRecordText> demProfileRecords(const DemProfileText& p)
{
    std::vector<DemRecordText> records(1);
    DemRecordText& b = records[0];
    b.integer(0, 6, p.row).integer(6, 6, p.column);
    b.integer(12, 6, p.m != -1 ? p.m : static_cast<long>(p.counts.size())).integer(18, 6, p.n);
    b.real(24, 24, p.x).real(48, 24, p.y).real(72, 24, p.datum);
    int low = 0, high = 0;
    for (size_t i = 0; i < p.counts.size(); ++i) {
        low = i ? std::min(low, p.counts[i]) : p.counts[i];
        high = i ? std::max(high, p.counts[i]) : p.counts[i];
    }
    b.real(96, 24, low + p.datum).real(120, 24, high + p.datum);
    int offset = 144;
    for (int count : p.counts) {
        if (offset > 1014) {
            records.emplace_back();
            offset = 0;
        }
        records.back().integer(offset, 6, count);
        offset += 6;
    }
    return records;
}

enum class DemLayout {
    Blocks,            // 1024-character records back to back
    BlocksAndNewlines, // each record followed by a line feed
    ShortLines         // trailing blanks dropped, each line ended by CR LF
};

inline Bytes demFileBytes(const std::vector<DemRecordText>& records, DemLayout layout = DemLayout::Blocks)
{
    std::string all;
    for (const DemRecordText& r : records) {
        std::string line = r.str();
        if (layout == DemLayout::ShortLines) {
            line.erase(line.find_last_not_of(' ') + 1);
            line += "\r\n";
        } else if (layout == DemLayout::BlocksAndNewlines) {
            line += "\n";
        }
        all += line;
    }
    return Bytes(all.begin(), all.end());
}

// Record A followed by the records of each profile.
inline std::vector<DemRecordText> demRecords(const DemRecordText& header, const std::vector<DemProfileText>& profiles)
{
    std::vector<DemRecordText> records{header};
    for (const DemProfileText& p : profiles) {
        const std::vector<DemRecordText> more = demProfileRecords(p);
        records.insert(records.end(), more.begin(), more.end());
    }
    return records;
}

// Profiles of a regular grid: column i at x = west + 30 i, each starting at
// south with the counts of its column (south first).
inline std::vector<DemProfileText> demGridProfiles(const std::vector<std::vector<int>>& columns, double west = 300000,
                                                   double south = 4200000)
{
    std::vector<DemProfileText> profiles;
    for (size_t i = 0; i < columns.size(); ++i) {
        DemProfileText p;
        p.column = static_cast<int>(i) + 1;
        p.x = west + 30.0 * static_cast<double>(i);
        p.y = south;
        p.counts = columns[i];
        profiles.push_back(p);
    }
    return profiles;
}

} // namespace lumora_test
