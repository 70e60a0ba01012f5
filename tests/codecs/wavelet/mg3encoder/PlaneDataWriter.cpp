/*
 * Collects planes in walk order and serialises them as headers and bodies. add turns a present
 * plane into a Header entry and folds absent planes into the run that is still open; finish then
 * lets section write the collected entries once, or once per raster section, and empties the
 * writer. Nothing is written before finish, since a data-first section starts with an offset that
 * depends on the size of all bodies.
 */
#include "PlaneDataWriter.h"

#include <stdexcept>

namespace mg3encoder {

std::uint64_t maxHeaderValue(HeaderWidth width)
{
    // Narrow has 5 + 7 + 7 + 8 value bits, wide has 5 + 7 * 7.
    return width == HeaderWidth::Narrow ? (std::uint64_t(1) << 27) - 1 : (std::uint64_t(1) << 54) - 1;
}

mg3writer::Bytes planeHeader(bool present, bool raw, std::uint64_t value, HeaderWidth width)
{
    if (value > maxHeaderValue(width))
        throw std::invalid_argument("plane header value too large for its form");
    if (!present && value == 0)
        throw std::invalid_argument("an absent run stands for at least one plane");
    mg3writer::Bytes out;
    // The lowest five bits go first. A raw, present 33 gives 0xC1 with 1 left over, so the 0x20
    // continuation flag makes it 0xE1 and the next byte is 0x01.
    std::uint8_t first = static_cast<std::uint8_t>((present ? 0x80 : 0) | (raw ? 0x40 : 0) | (value & 0x1F));
    std::uint64_t rest = value >> 5;
    if (rest)
        first |= 0x20;
    out.push_back(first);
    for (unsigned i = 1; rest; ++i) {
        if (width == HeaderWidth::Narrow && i == 3) {
            out.push_back(static_cast<std::uint8_t>(rest)); // the fourth byte carries eight bits
            break;
        }
        std::uint8_t b = static_cast<std::uint8_t>(rest & 0x7F);
        rest >>= 7;
        if (rest)
            b |= 0x80;
        out.push_back(b);
    }
    return out;
}

PlaneDataWriter::PlaneDataWriter(const PlaneDataForm& form) : m_form(form)
{
    // With other values refused here, section can treat whatever is not interleaved as data first.
    if (form.layout != PlaneLayout::Interleaved && form.layout != PlaneLayout::DataFirst &&
        form.layout != PlaneLayout::RasterBlock)
        throw std::invalid_argument("plane layout is 0, 2 or 3");
}

void PlaneDataWriter::add(const SubblockRef& subblock, std::uint16_t band, std::uint8_t plane, bool present, bool raw,
                          std::uint64_t codedLength, mg3writer::Bytes body)
{
    if (!present && m_runOpen) {
        PlaneLocation& run = m_headers.back().where;
        const bool sameSubblock = run.subblock == subblock;
        const bool breakHere = m_form.absentRuns == AbsentRuns::PerPlane ||
                               (m_form.absentRuns == AbsentRuns::PerSubblock && !sameSubblock) ||
                               (m_form.absentRuns == AbsentRuns::PerBand && (!sameSubblock || run.band != band));
        // A full run is left as it is and the plane opens a new header, so value stays within what
        // planeHeader accepts.
        if (!breakHere && run.value < maxHeaderValue(m_form.headers)) {
            ++run.value;
            return;
        }
    }
    Header h;
    h.where.subblock = subblock;
    h.where.band = band;
    h.where.plane = plane;
    h.where.present = present;
    h.where.raw = present && raw;
    h.where.value = present ? codedLength : 1;
    h.body = std::move(body);
    m_headers.push_back(std::move(h));
    // A present plane closes the run, so a later absent plane cannot be counted across it.
    m_runOpen = !present;
}

void PlaneDataWriter::section(mg3writer::BigEndianWriter& out, unsigned number, std::vector<PlaneLocation>* map) const
{
    const bool interleaved = m_form.layout == PlaneLayout::Interleaved;
    const bool wide = m_form.headers == HeaderWidth::Wide;
    std::uint64_t bodies = 0;
    for (const Header& h : m_headers)
        bodies += h.body.size();
    if (!interleaved) {
        // The index area follows the bodies. Its offset counts from ten bytes
        // before the section start (the planeset payload's start for a single
        // data-first section); the narrow form adds the planeset packet's header length.
        const unsigned field = wide ? 8 : 4;
        const std::uint64_t offset = 10 + field + bodies + (wide ? 0 : m_form.planesetHeaderLength);
        if (!wide && offset > 0xFFFFFFFFu)
            throw std::invalid_argument("plane data too large for a 4-byte index offset");
        out.uint(offset, field);
    }
    // Locations are kept here until the headers are written, because in the data-first forms
    // headerOffset is known only after the last body.
    std::vector<PlaneLocation> here;
    for (const Header& h : m_headers) {
        PlaneLocation w = h.where;
        w.section = number;
        const mg3writer::Bytes head = planeHeader(w.present, w.raw, w.value, m_form.headers);
        w.headerLength = static_cast<unsigned>(head.size());
        if (interleaved) {
            w.headerOffset = out.size();
            out.bytes(head);
        }
        if (w.present) {
            w.bodyOffset = out.size();
            w.bodyLength = h.body.size();
            out.bytes(h.body);
        }
        here.push_back(w);
    }
    if (!interleaved)
        for (PlaneLocation& w : here) {
            w.headerOffset = out.size();
            out.bytes(planeHeader(w.present, w.raw, w.value, m_form.headers));
        }
    // Appended, so raster sections follow one another in the map.
    if (map)
        map->insert(map->end(), here.begin(), here.end());
}

mg3writer::Bytes PlaneDataWriter::finish(std::vector<PlaneLocation>* map)
{
    mg3writer::BigEndianWriter out;
    if (m_form.layout == PlaneLayout::RasterBlock) {
        out.u64(m_form.rasterSections);
        for (unsigned i = 0; i < m_form.rasterSections; ++i)
            section(out, i, map);
    } else {
        section(out, 0, map);
    }
    m_headers.clear();
    // add reads m_headers.back() while a run is open, so the flag must be cleared together with
    // the list.
    m_runOpen = false;
    return std::move(out.data());
}

} // namespace mg3encoder
