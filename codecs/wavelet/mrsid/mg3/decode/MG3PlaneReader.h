#ifndef CODECS_WAVELET_MRSID_MG3_DECODE_MG3PLANEREADER_H
#define CODECS_WAVELET_MRSID_MG3_DECODE_MG3PLANEREADER_H

// Reads the plane data of an MG3 image from the planeset packet's payload,
// in one of its three layouts: interleaved (every header followed by its
// body), data first (an index offset, the bodies of all present planes, then
// an index area of all headers) and raster block (a section count and that
// many data-first sections back to back). A reader indexes the data once
// for the plane store and reads the planes of single subblocks for the
// decoder. Each reader owns its stream, a duplicate of the container's.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "codecs/wavelet/mrsid/mg3/decode/MG3MSPTable.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3PlaneData.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3PlaneHeader.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3PlaneKey.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3StreamBuffer.h"
#include "platform/sidkit/KitOStreamInf.h"

namespace Sidkit {

struct MG3ImageInfo;
class MG3PlanesetPacket;
class MG3FilePlaneStore;

class MG3PlaneReader {
public:
    static constexpr uint32_t Interleaved = 0;
    static constexpr uint32_t DataFirst = 2;
    static constexpr uint32_t RasterBlock = 3;

    virtual ~MG3PlaneReader() = default;

    // Reads the planes of the key's subblock, from the key's band and plane
    // on, into records (band x 32 + plane), every record reset first.
    virtual int readPlanes(const MG3PlaneKey& key, const MG3PlanePositions& positions, MG3PlaneRecords& records) = 0;
    // Walks every plane header from the data position, recording the first
    // present plane of each subblock in the store.
    virtual int buildIndex(MG3FilePlaneStore& store, int64_t position) = 0;
    // From a recorded plane, walks the headers of its subblock row up to the
    // first present plane of the target subblock; found is false (and the
    // positions zero) when the row holds none for it. 2015 for a layout
    // that cannot scan.
    virtual int scan(const MG3PlaneKey& start, const MG3PlanePositions& startPositions, uint32_t target,
                     MG3PlaneKey& key, MG3PlanePositions& positions);

    virtual KitOStreamInf& stream() = 0;
    virtual bool keepOpen() const = 0;
    // Where the plane data begins in the stream.
    virtual int64_t dataPosition() const = 0;
    MG3LookupCache& lookupCache() { return cache_; }

private:
    MG3LookupCache cache_;
};

class MG3FilePlaneReader : public MG3PlaneReader {
public:
    // buffers read-ahead buffers (none for 0).
    MG3FilePlaneReader(const MG3ImageInfo& info, const MG3PlanesetPacket& planeset,
                       std::unique_ptr<KitOStreamInf> stream, bool twoByteValue, uint8_t extraValueWidth,
                       bool keepOpen, size_t buffers);
    ~MG3FilePlaneReader() override;

    KitOStreamInf& stream() override { return *stream_; }
    bool keepOpen() const override { return keepOpen_; }
    int64_t dataPosition() const override;
    size_t bufferCount() const { return buffers_.size(); }

protected:
    // The buffer of that number, null when the reader has none of it (the
    // stream is then read directly).
    MG3StreamBuffer* buffer(size_t number) { return number < buffers_.size() ? &buffers_[number] : nullptr; }
    int seek(size_t buffer, int64_t position);
    int64_t position(size_t buffer);
    int readHeader(size_t buffer, MG3PlaneHeader& header);
    // The body of a present plane of length coded bytes; 2001 when it does
    // not fit in the plane data.
    int readBody(size_t buffer, MG3PlaneData& record, uint64_t length, bool raw);
    int readBytes(size_t buffer, unsigned char* target, uint64_t count);

    // Bytes before the coded bytes of each present plane's body.
    uint32_t bodyOverhead() const { return extraValueWidth_ + (twoByteValue_ ? 2 : 0); }
    // Planes per subblock, and the record of plane number i of a subblock.
    uint64_t planesPerSubblock() const { return planesPerSubblock_; }
    size_t recordOf(uint64_t plane) const
    {
        return size_t(plane / planes_) * MG3RecordsPerBand + size_t(plane % planes_);
    }
    uint64_t planeNumber(const MG3PlaneKey& key) const { return uint64_t(key.band) * planes_ + key.plane; }
    // Steps a plane key by n planes of its subblock, carrying into the next
    // subblocks (by index).
    MG3PlaneKey stepped(const MG3PlaneKey& key, uint64_t n) const;

    // Called for each present plane of an index walk with its key, header
    // and header position; sets the bytes that follow the header before the
    // next one (its body, when bodies lie between headers).
    using PresentPlane =
        std::function<int(const MG3PlaneKey& key, const MG3PlaneHeader& header, int64_t at, uint64_t& following)>;
    // Reads the headers of every plane, in the image's plane order, through
    // the buffer from the header position on; 2001 when they describe more
    // or fewer planes than the image has.
    int walkIndex(size_t buffer, int64_t headerPosition, const PresentPlane& present);

    const MG3ImageInfo& info() const { return info_; }
    const MG3PlanesetPacket& planeset() const { return planeset_; }
    bool wideHeaders() const { return wide_; }
    int64_t dataEnd() const { return dataEnd_; }

private:
    const MG3ImageInfo& info_;
    const MG3PlanesetPacket& planeset_;
    bool twoByteValue_;
    uint8_t extraValueWidth_;
    std::unique_ptr<KitOStreamInf> stream_;
    bool keepOpen_;
    bool wide_;
    uint8_t planes_;
    uint64_t planesPerSubblock_;
    // One past the last byte of the plane data.
    int64_t dataEnd_;
    std::vector<MG3StreamBuffer> buffers_;
};

class MG3InterleavedPlaneReader : public MG3FilePlaneReader {
public:
    using MG3FilePlaneReader::MG3FilePlaneReader;

    int readPlanes(const MG3PlaneKey& key, const MG3PlanePositions& positions, MG3PlaneRecords& records) override;
    int buildIndex(MG3FilePlaneStore& store, int64_t position) override;

private:
    // The buffer of a subband, when the reader has buffers.
    size_t bufferOf(uint32_t subband) const { return subband; }
};

class MG3DataFirstPlaneReader : public MG3FilePlaneReader {
public:
    MG3DataFirstPlaneReader(const MG3ImageInfo& info, const MG3PlanesetPacket& planeset,
                            std::unique_ptr<KitOStreamInf> stream, bool twoByteValue, uint8_t extraValueWidth,
                            bool keepOpen, size_t buffers);

    int readPlanes(const MG3PlaneKey& key, const MG3PlanePositions& positions, MG3PlaneRecords& records) override;
    int buildIndex(MG3FilePlaneStore& store, int64_t position) override;
    int scan(const MG3PlaneKey& start, const MG3PlanePositions& startPositions, uint32_t target, MG3PlaneKey& key,
             MG3PlanePositions& positions) override;

protected:
    static constexpr size_t IndexBuffer = 0;
    static constexpr size_t IndexBufferCapacity = 0x40000;

    // Indexes one data-first section starting at position.
    int indexSection(MG3FilePlaneStore& store, int64_t position);

private:
    // The buffer bodies of a subband are read through.
    size_t dataBufferOf(uint32_t subband) const { return size_t(subband) + 1; }

    // Scratch for one subblock: length, presence and raw flag of each plane.
    std::vector<uint64_t> lengths_;
    std::vector<uint8_t> present_;
    std::vector<uint8_t> raw_;
};

class MG3RasterBlockPlaneReader : public MG3DataFirstPlaneReader {
public:
    using MG3DataFirstPlaneReader::MG3DataFirstPlaneReader;

    int buildIndex(MG3FilePlaneStore& store, int64_t position) override;
    int scan(const MG3PlaneKey& start, const MG3PlanePositions& startPositions, uint32_t target, MG3PlaneKey& key,
             MG3PlanePositions& positions) override;
};

// The reader of the planeset's layout, null for another layout or without
// memory. With buffers, interleaved readers get one read-ahead buffer per
// subband, data-first readers one more for the index; raster-block readers
// always get those; data-first readers without buffers keep the index one.
std::unique_ptr<MG3PlaneReader> createPlaneReader(const MG3ImageInfo& info, const MG3PlanesetPacket& planeset,
                                                  std::unique_ptr<KitOStreamInf> stream, bool twoByteValue,
                                                  uint8_t extraValueWidth, bool keepOpen, bool useBuffers);

} // namespace Sidkit

#endif
