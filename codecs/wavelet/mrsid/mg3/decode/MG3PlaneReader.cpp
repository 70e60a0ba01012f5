/*
 * Reads coded planes from a stream in three layouts: a header directly before each body, all
 * bodies ahead of a block of headers, or several such sections in a row. Building the index walks
 * the headers in the planeset's subblock order and hands the position of each present plane to the
 * store. Later, readPlanes takes a stored position and fills the records of one subblock from that
 * plane on. Reads go either through a numbered buffer or straight to the stream, and both paths
 * share the seek, header and body helpers. Statuses from these helpers are passed up.
 */
#include "codecs/wavelet/mrsid/mg3/decode/MG3PlaneReader.h"

#include <algorithm>
#include <new>

#include "codecs/wavelet/mrsid/MrSIDBigEndian.h"
#include "codecs/wavelet/mrsid/mg3/MG3ImageInfo.h"
#include "codecs/wavelet/mrsid/mg3/MG3PlaneDescIter.h"
#include "codecs/wavelet/mrsid/mg3/MG3PlanesetPacket.h"
#include "codecs/wavelet/mrsid/mg3/MG3Status.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3PlaneStore.h"
#include "platform/sidkit/KitStatus.h"

namespace Sidkit {

namespace {

// No read-ahead buffer: the stream is read directly.
constexpr size_t Direct = ~size_t(0);

// The planeset payload's fixed fields before the plane data.
constexpr int64_t PlanesetFixedBytes = 10;

// Exclusive end of the plane data: start 100 and length 50 give 150. A negative start counts as 0,
// and a sum beyond the signed range is capped instead of wrapping.
int64_t endOfData(const MG3PlanesetPacket& planeset)
{
    const uint64_t start = uint64_t(std::max<int64_t>(planeset.planeDataPosition(), 0));
    const uint64_t length = planeset.planeDataLength();
    return length > uint64_t(INT64_MAX) - start ? INT64_MAX : int64_t(start + length);
}

} // namespace

// Default for layouts that cannot find a plane by walking headers; a partial-table lookup that has
// to scan passes this status on to its caller.
int MG3PlaneReader::scan(const MG3PlaneKey&, const MG3PlanePositions&, uint32_t, MG3PlaneKey&, MG3PlanePositions&)
{
    return MG3StatusUnsupportedModel;
}

// Takes ownership of the stream but keeps references to the info and the planeset, which must
// outlive the reader. Minor version 1 selects the wide header form.
MG3FilePlaneReader::MG3FilePlaneReader(const MG3ImageInfo& info, const MG3PlanesetPacket& planeset,
                                       std::unique_ptr<KitOStreamInf> stream, bool twoByteValue,
                                       uint8_t extraValueWidth, bool keepOpen, size_t buffers)
    : info_(info), planeset_(planeset), twoByteValue_(twoByteValue), extraValueWidth_(extraValueWidth),
      stream_(std::move(stream)), keepOpen_(keepOpen), wide_(planeset.versionMinor() == 1), planes_(info.planes),
      planesPerSubblock_(uint64_t(info.bands) * info.planes), dataEnd_(endOfData(planeset)), buffers_(buffers)
{
    // Buffered reads get the same end of data that the direct paths test for themselves.
    for (MG3StreamBuffer& buffer : buffers_)
        buffer.setLimit(dataEnd_);
}

MG3FilePlaneReader::~MG3FilePlaneReader()
{
    if (stream_ && stream_->isOpen())
        stream_->close();
}

int64_t MG3FilePlaneReader::dataPosition() const { return planeset_.planeDataPosition(); }

// Positions are absolute in the stream. A number without a buffer, such as Direct, moves the
// stream itself.
int MG3FilePlaneReader::seek(size_t number, int64_t position)
{
    if (MG3StreamBuffer* buffered = buffer(number))
        return buffered->seek(*stream_, position);
    if (position < 0 || stream_->seek(position, KitOStreamInf::FromStart) != KitStatusSuccess)
        return MG3StatusReadFailed;
    return MG3StatusSuccess;
}

// A failed tell() comes back as a negative position, which callers have to test.
int64_t MG3FilePlaneReader::position(size_t number)
{
    if (MG3StreamBuffer* buffered = buffer(number))
        return buffered->position();
    return stream_->tell();
}

int MG3FilePlaneReader::readHeader(size_t number, MG3PlaneHeader& header)
{
    if (MG3StreamBuffer* buffered = buffer(number))
        return header.decode(wide_, [&](uint8_t& byte) { return buffered->readByte(*stream_, byte); });
    // The position is asked for once and then counted along per byte, so that the end of the plane
    // data can be tested before each read.
    int64_t at = stream_->tell();
    if (at < 0)
        return MG3StatusReadFailed;
    return header.decode(wide_, [&](uint8_t& byte) {
        if (at >= dataEnd_)
            return int(MG3StatusReadFailed);
        // The stream's own error code is preferred, so that the caller learns the cause.
        if (stream_->read(&byte, 1) != 1) {
            // A stream that simply ended reports no error of its own.
            const int error = stream_->lastError();
            return error != 0 ? error : int(MG3StatusReadFailed);
        }
        ++at;
        return int(MG3StatusSuccess);
    });
}

int MG3FilePlaneReader::readBytes(size_t number, unsigned char* target, uint64_t count)
{
    if (MG3StreamBuffer* buffered = buffer(number))
        return buffered->read(*stream_, target, count);
    const int64_t at = stream_->tell();
    // The count is compared with the bytes left, not added to the position, so a huge count cannot
    // overflow the test. A short read counts as a failure.
    if (at < 0 || at > dataEnd_ || count > uint64_t(dataEnd_ - at))
        return MG3StatusReadFailed;
    return stream_->read(target, size_t(count)) == count ? MG3StatusSuccess : MG3StatusReadFailed;
}

// Reads one plane body at the current position of the source: the optional 2-byte value, the
// optional extra value, then the coded bytes. The old content of the record is dropped first, so a
// failure does not leave an earlier plane marked as present.
int MG3FilePlaneReader::readBody(size_t number, MG3PlaneData& record, uint64_t length, bool raw)
{
    record.reset();
    if (extraValueWidth_ != 0 && extraValueWidth_ != 1 && extraValueWidth_ != 2 && extraValueWidth_ != 4)
        return MG3StatusUnsupportedValue;
    // The body must lie in the plane data before anything is allocated for it.
    const int64_t at = position(number);
    // The length is held to 32 bits before the overhead is added, so the sum cannot wrap.
    if (at < 0 || at > dataEnd_ || length > UINT32_MAX || bodyOverhead() + length > uint64_t(dataEnd_ - at))
        return MG3StatusReadFailed;
    // Room for the 2-byte value and the widest extra value of 4 bytes.
    unsigned char values[6];
    if (const int status = readBytes(number, values, bodyOverhead()); status != MG3StatusSuccess)
        return status;
    const unsigned char* extra = values;
    if (twoByteValue_) {
        record.twoByteValue = uint16_t(values[0] << 8 | values[1]);
        record.flags |= MG3PlaneData::HasTwoByteValue;
        extra += 2;
    }
    record.extraValue = 0;
    // Most significant byte first: bytes 1 and 2 give 258. A width of 0 leaves the value at 0.
    for (uint8_t i = 0; i < extraValueWidth_; ++i)
        record.extraValue = record.extraValue << 8 | extra[i];
    // The non-throwing form returns null, which turns a failed allocation into a status.
    record.data.reset(new (std::nothrow) unsigned char[size_t(length) + 1]);
    if (!record.data)
        return MG3StatusOutOfMemory;
    record.flags |= MG3PlaneData::OwnsData;
    if (const int status = readBytes(number, record.data.get(), length); status != MG3StatusSuccess)
        return status;
    record.length = uint32_t(length);
    // Present is set after the bytes have arrived, so a failed read leaves the plane absent. Raw
    // is cleared explicitly because reset() does not touch it.
    record.flags = uint8_t((record.flags & ~MG3PlaneData::Raw) | (raw ? MG3PlaneData::Raw : 0) | MG3PlaneData::Present);
    return MG3StatusSuccess;
}

// Moves n planes on in the same subband, carrying into the next subblocks. With 3 bands of 8
// planes, band 2, plane 6 of subblock 5 is plane 22 of 24; 5 further is 27, which is band 0, plane
// 3 of subblock 6.
MG3PlaneKey MG3FilePlaneReader::stepped(const MG3PlaneKey& key, uint64_t n) const
{
    const uint64_t plane = planeNumber(key) + n;
    const uint64_t index = uint64_t(key.subblockIndex) + plane / planesPerSubblock_;
    // An index that reaches the reserved value ends the walk with a key that names nothing,
    // instead of being cut to 32 bits.
    if (index >= MG3PlaneKey::NoSubblock)
        return MG3PlaneKey::none();
    const uint64_t within = plane % planesPerSubblock_;
    return MG3PlaneKey{uint32_t(index), uint16_t(within / planes_), key.subband, uint8_t(within % planes_)};
}

// Visits the headers of a whole index and calls present for each present plane with its key,
// header and header position. The callback sets following to the bytes between this header and the
// next; it stays 0 where headers are contiguous.
int MG3FilePlaneReader::walkIndex(size_t source, int64_t headerPosition, const PresentPlane& present)
{
    MG3PlaneDescIter planes;
    if (!planes.start(info_, planeset_.subblockOrder()))
        return MG3StatusInvalidRequest;
    // Present planes and absent runs are counted apart from the iterator, so that a last run
    // reaching past the final plane shows up as too large a sum. For 10 subblocks of 24 planes the
    // sum must be exactly 240.
    uint64_t presentPlanes = 0, skipped = 0;
    while (!planes.done()) {
        MG3PlaneHeader header;
        if (const int status = readHeader(source, header); status != MG3StatusSuccess)
            return status;
        if (header.present) {
            uint64_t following = 0;
            if (const int status = present(planes.key(), header, headerPosition, following);
                status != MG3StatusSuccess)
                return status;
            headerPosition += int64_t(following);
            ++presentPlanes;
            planes.next();
        } else {
            // One absent header covers a run of planes. Its value is at least 1, as decode refuses
            // 0, so each turn makes progress.
            planes.advance(header.value);
            skipped += header.value;
        }
        headerPosition += header.length;
    }
    // The headers must describe every plane of every subblock, no more.
    return presentPlanes + skipped == planesPerSubblock_ * info_.totalSubblocks ? MG3StatusSuccess
                                                                                : MG3StatusReadFailed;
}

// Indexes headers and bodies that alternate. A 2-byte header at 100 with value 50 and an overhead
// of 2 puts the body at 102 and the next header at 154.
int MG3InterleavedPlaneReader::buildIndex(MG3FilePlaneStore& store, int64_t position)
{
    if (seek(Direct, position) != MG3StatusSuccess)
        return MG3StatusReadFailed;
    return walkIndex(Direct, position,
                     [&](const MG3PlaneKey& key, const MG3PlaneHeader& header, int64_t at, uint64_t& following) {
                         const int64_t body = at + header.length;
                         following = bodyOverhead() + header.value;
                         // The header bytes were read below the end of the data, so the difference
                         // is not negative.
                         if (following > uint64_t(dataEnd() - body))
                             return int(MG3StatusReadFailed);
                         // Called for every present plane, not just the first of a subblock.
                         if (const int status = store.record(key, MG3PlanePositions{body, at});
                             status != MG3StatusSuccess)
                             return status;
                         // Indexing passes over the bodies without reading them.
                         return stream().seek(int64_t(following), KitOStreamInf::FromCurrent) == KitStatusSuccess
                                    ? int(MG3StatusSuccess)
                                    : int(MG3StatusReadFailed);
                     });
}

int MG3InterleavedPlaneReader::readPlanes(const MG3PlaneKey& key, const MG3PlanePositions& positions,
                                          MG3PlaneRecords& records)
{
    // The subband's own buffer is used where the reader was created with one.
    const size_t source = buffer(bufferOf(key.subband)) ? bufferOf(key.subband) : Direct;
    if (seek(source, positions.header) != MG3StatusSuccess)
        return MG3StatusReadFailed;
    // Starts at the key's plane, as the header position belongs to that plane; records of earlier
    // planes are not touched.
    for (uint64_t plane = planeNumber(key); plane < planesPerSubblock();) {
        MG3PlaneHeader header;
        if (const int status = readHeader(source, header); status != MG3StatusSuccess)
            return status;
        if (!header.present) {
            // A run may reach into following subblocks, so it ends the loop once it covers the
            // rest of this one: at plane 20 of 24, a run of 10 stops here.
            if (header.value >= planesPerSubblock() - plane)
                break;
            plane += header.value;
            continue;
        }
        if (const int status = readBody(source, records[recordOf(plane)], header.value, header.raw);
            status != MG3StatusSuccess)
            return status;
        ++plane;
    }
    return MG3StatusSuccess;
}

// At least one buffer is created, because headers are read through the index buffer even when
// buffering is off. The three per-plane arrays are scratch space of readPlanes, sized once for a
// subblock.
MG3DataFirstPlaneReader::MG3DataFirstPlaneReader(const MG3ImageInfo& info, const MG3PlanesetPacket& planeset,
                                                 std::unique_ptr<KitOStreamInf> stream, bool twoByteValue,
                                                 uint8_t extraValueWidth, bool keepOpen, size_t buffers)
    : MG3FilePlaneReader(info, planeset, std::move(stream), twoByteValue, extraValueWidth, keepOpen,
                         std::max<size_t>(buffers, 1)),
      lengths_(planesPerSubblock()), present_(planesPerSubblock()), raw_(planesPerSubblock())
{
}

// Indexes one section: an offset field, the bodies, then the headers the offset points to. The
// headers are read through the index buffer, while body positions are computed by adding up
// lengths.
int MG3DataFirstPlaneReader::indexSection(MG3FilePlaneStore& store, int64_t position)
{
    if (seek(Direct, position) != MG3StatusSuccess)
        return MG3StatusReadFailed;
    int64_t offset;
    if (wideHeaders()) {
        uint64_t field;
        if (!readBigEndian(stream(), field) || field > uint64_t(INT64_MAX))
            return MG3StatusReadFailed;
        offset = int64_t(field);
    } else {
        uint32_t field;
        if (!readBigEndian(stream(), field))
            return MG3StatusReadFailed;
        // The 4-byte offset also counts the packet header, which is taken off here; the 8-byte
        // offset is used as it is.
        offset = int64_t(field) - planeset().header().headerLength();
    }
    // The first body follows directly after the offset field.
    int64_t data = stream().tell();
    if (data < 0 || offset > INT64_MAX - (position - PlanesetFixedBytes))
        return MG3StatusReadFailed;
    // Offsets count from the fixed fields ahead of the section: position 110 and an offset of 5000
    // give 5100.
    const int64_t indexStart = position - PlanesetFixedBytes + offset;
    MG3StreamBuffer& index = *buffer(IndexBuffer);
    index.setCapacity(IndexBufferCapacity);
    if (index.seek(stream(), indexStart) != MG3StatusSuccess)
        return MG3StatusReadFailed;

    const int status =
        walkIndex(IndexBuffer, indexStart,
                  [&](const MG3PlaneKey& key, const MG3PlaneHeader& header, int64_t at, uint64_t&) {
                      const uint64_t body = bodyOverhead() + header.value;
                      // Testing data against the end first keeps the subtraction from going
                      // negative and being read as a huge unsigned number.
                      if (data > dataEnd() || body > uint64_t(dataEnd() - data))
                          return int(MG3StatusReadFailed);
                      const int recorded = store.record(key, MG3PlanePositions{data, at});
                      // Advanced after recording, so the plane gets the start of its own body and
                      // the next plane the byte behind it.
                      data += int64_t(body);
                      return recorded;
                  });
    // The stream goes on right after the last header read.
    const int synced = index.sync(stream());
    // A failure of the walk takes precedence over one of the sync, which runs in either case.
    return status != MG3StatusSuccess ? status : synced;
}

int MG3DataFirstPlaneReader::buildIndex(MG3FilePlaneStore& store, int64_t position)
{
    return indexSection(store, position);
}

// Works in two passes, because headers and bodies lie apart: first the headers are collected into
// the scratch arrays, then the bodies are read in one forward run.
int MG3DataFirstPlaneReader::readPlanes(const MG3PlaneKey& key, const MG3PlanePositions& positions,
                                        MG3PlaneRecords& records)
{
    // Planes skipped by an absent run are not written below, so values of the previous subblock
    // would otherwise remain.
    std::fill(lengths_.begin(), lengths_.end(), 0);
    std::fill(present_.begin(), present_.end(), 0);
    std::fill(raw_.begin(), raw_.end(), 0);
    if (seek(IndexBuffer, positions.header) != MG3StatusSuccess)
        return MG3StatusReadFailed;
    const uint64_t first = planeNumber(key);
    uint64_t end = first;
    for (uint64_t plane = first; plane < planesPerSubblock();) {
        MG3PlaneHeader header;
        if (const int status = readHeader(IndexBuffer, header); status != MG3StatusSuccess)
            return status;
        if (!header.present) {
            if (header.value >= planesPerSubblock() - plane)
                break;
            plane += header.value;
            continue;
        }
        lengths_[plane] = header.value;
        present_[plane] = 1;
        raw_[plane] = header.raw;
        // End stays one past the last present plane, so trailing absent planes are not visited in
        // the second pass.
        end = ++plane;
    }
    const size_t source = buffer(dataBufferOf(key.subband)) ? dataBufferOf(key.subband) : Direct;
    if (seek(source, positions.data) != MG3StatusSuccess)
        return MG3StatusReadFailed;
    for (uint64_t plane = first; plane < end; ++plane) {
        // An absent plane takes no bytes, so the source already stands at the next present body
        // and needs no seek.
        if (!present_[plane])
            continue;
        if (const int status = readBody(source, records[recordOf(plane)], lengths_[plane], raw_[plane]);
            status != MG3StatusSuccess)
            return status;
    }
    return MG3StatusSuccess;
}

// Finds the first present plane of the target subblock at or after the start by walking headers,
// adding up body lengths on the way. A start at data position 1000 with two present planes of 30
// and 40 bytes before the target and an overhead of 2 gives 1074.
int MG3DataFirstPlaneReader::scan(const MG3PlaneKey& start, const MG3PlanePositions& startPositions,
                                  uint32_t target, MG3PlaneKey& key, MG3PlanePositions& positions)
{
    // Zero positions together with success are the sign for "nothing found" that the partial table
    // tests.
    key = MG3PlaneKey{};
    positions = MG3PlanePositions{};
    if (start.subband >= info().subbands.size())
        return MG3StatusSuccess;
    const uint32_t columns = info().subbands[start.subband].subblockColumns;
    // The walk goes forward within one subblock row; a target before the start or in another row
    // is a miss.
    if (columns == 0 || target < start.subblockIndex ||
        target / columns != start.subblockIndex / columns)
        return MG3StatusSuccess;
    if (seek(IndexBuffer, startPositions.header) != MG3StatusSuccess)
        return MG3StatusReadFailed;
    MG3PlaneKey at = start;
    MG3PlanePositions walk = startPositions;
    // An absent run can jump past the target, which ends the loop and means that the target has no
    // plane from the start on.
    while (!at.isNone() && at.subblockIndex <= target) {
        MG3PlaneHeader header;
        if (const int status = readHeader(IndexBuffer, header); status != MG3StatusSuccess)
            return status;
        if (header.present && at.subblockIndex == target) {
            key = at;
            positions = walk;
            return MG3StatusSuccess;
        }
        if (header.present)
            walk.data += int64_t(bodyOverhead() + header.value);
        walk.header += header.length;
        at = stepped(at, header.present ? 1 : header.value);
    }
    return MG3StatusSuccess;
}

// Reads an 8-byte section count, then indexes section after section. Each next section begins
// where the stream stands after the previous index, so this depends on the sync at the end of
// indexSection. A count of 0 succeeds with nothing recorded.
int MG3RasterBlockPlaneReader::buildIndex(MG3FilePlaneStore& store, int64_t position)
{
    if (seek(Direct, position) != MG3StatusSuccess)
        return MG3StatusReadFailed;
    uint64_t sections;
    if (!readBigEndian(stream(), sections))
        return MG3StatusReadFailed;
    for (uint64_t section = 0; section < sections; ++section) {
        const int64_t start = stream().tell();
        if (start < 0)
            return MG3StatusReadFailed;
        // The walk applies its plane count to each section, so the headers of every section must
        // account for all planes of the image.
        if (const int status = indexSection(store, start); status != MG3StatusSuccess)
            return status;
    }
    return MG3StatusSuccess;
}

// Withdraws the header walk of the data-first layout, so lookups that need scanning fail here; a
// full table does without it.
int MG3RasterBlockPlaneReader::scan(const MG3PlaneKey&, const MG3PlanePositions&, uint32_t, MG3PlaneKey&,
                                    MG3PlanePositions&)
{
    return MG3StatusUnsupportedModel;
}

// Returns null for an unknown layout as well as for lack of memory, so callers cannot tell the two
// apart. The stream is taken over in either case and is destroyed when no reader results.
std::unique_ptr<MG3PlaneReader> createPlaneReader(const MG3ImageInfo& info, const MG3PlanesetPacket& planeset,
                                                  std::unique_ptr<KitOStreamInf> stream, bool twoByteValue,
                                                  uint8_t extraValueWidth, bool keepOpen, bool useBuffers)
{
    const size_t subbands = info.subbandCount;
    try {
        switch (planeset.planeLayout()) {
        case MG3PlaneReader::Interleaved:
            return std::make_unique<MG3InterleavedPlaneReader>(info, planeset, std::move(stream), twoByteValue,
                                                               extraValueWidth, keepOpen, useBuffers ? subbands : 0);
        case MG3PlaneReader::DataFirst:
            // One buffer more than there are subbands, for the headers; without buffering, that
            // one remains and bodies are read directly.
            return std::make_unique<MG3DataFirstPlaneReader>(info, planeset, std::move(stream), twoByteValue,
                                                             extraValueWidth, keepOpen,
                                                             useBuffers ? subbands + 1 : 1);
        case MG3PlaneReader::RasterBlock:
            // The buffering choice is not consulted for this layout: it gets a buffer per subband
            // and one for the headers.
            return std::make_unique<MG3RasterBlockPlaneReader>(info, planeset, std::move(stream), twoByteValue,
                                                               extraValueWidth, keepOpen, subbands + 1);
        default:
            return nullptr;
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace Sidkit
