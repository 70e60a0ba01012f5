#pragma once
// The plane data of a planeset payload: one header per plane, or per run of
// absent planes, in plane-walk order (subblock by subblock in the image's
// order, band by band, plane by plane), laid out interleaved (each header
// followed by its body), data first (an index offset, every body, then the
// index area of headers) or as raster block sections (a section count, then
// data-first sections back to back). A plane header is a variable-length
// integer with a present and a raw flag: narrow (planeset version 0.0, up to
// four bytes, 27 bits) or wide (version 0.1, up to eight bytes, 54 bits). A
// present header holds the number of coded bytes; the body is the 2-byte
// value and the extra value when the image has them, then the coded bytes.

#include "SubblockOrders.h"
#include "SubblockEncoder.h"

#include "../mg3writer/BigEndianWriter.h"

#include <cstdint>
#include <vector>

namespace mg3encoder {

namespace PlaneLayout {
constexpr std::uint8_t Interleaved = 0, DataFirst = 2, RasterBlock = 3;
}

enum class HeaderWidth { Narrow, Wide };

// Where runs of absent planes are broken: never (a run may cross bands and
// subblocks), at every subblock, at every band, or after every plane.
enum class AbsentRuns { Merged, PerSubblock, PerBand, PerPlane };

// The shortest header of the given form; std::invalid_argument when the
// value does not fit it, or is 0 for an absent run.
mg3writer::Bytes planeHeader(bool present, bool raw, std::uint64_t value, HeaderWidth width);
std::uint64_t maxHeaderValue(HeaderWidth width);

// One header written, with offsets from the start of the plane data.
struct PlaneLocation {
    SubblockRef subblock;
    std::uint16_t band = 0;
    std::uint8_t plane = 0;    // of the plane the header stands for (the first of a run)
    bool present = false;
    bool raw = false;
    std::uint64_t value = 0;   // coded bytes, or planes in the run
    std::uint64_t headerOffset = 0;
    unsigned headerLength = 0;
    std::uint64_t bodyOffset = 0; // present planes: the 2-byte value, extra value and coded bytes
    std::uint64_t bodyLength = 0;
    unsigned section = 0;      // raster block sections
};

struct PlaneDataForm {
    std::uint8_t layout = PlaneLayout::DataFirst;
    HeaderWidth headers = HeaderWidth::Narrow;
    AbsentRuns absentRuns = AbsentRuns::Merged;
    unsigned rasterSections = 1;           // raster block only: each section holds every plane
    unsigned planesetHeaderLength = 0;     // added to a narrow data-first index offset
};

class PlaneDataWriter {
public:
    explicit PlaneDataWriter(const PlaneDataForm& form);

    // The next plane in walk order; body is the 2-byte value, extra value and
    // coded bytes of a present plane, empty for an absent one.
    void add(const SubblockRef& subblock, std::uint16_t band, std::uint8_t plane, bool present, bool raw,
             std::uint64_t codedLength, mg3writer::Bytes body);

    // The plane data (from the data position on) and where every header lies.
    mg3writer::Bytes finish(std::vector<PlaneLocation>* map = nullptr);

private:
    struct Header {
        PlaneLocation where;
        mg3writer::Bytes body;
    };
    void section(mg3writer::BigEndianWriter& out, unsigned number, std::vector<PlaneLocation>* map) const;

    PlaneDataForm m_form;
    std::vector<Header> m_headers;
    bool m_runOpen = false;
};

} // namespace mg3encoder
