#ifndef PLATFORM_ECWKIT_JP2DECODER_H
#define PLATFORM_ECWKIT_JP2DECODER_H

// JPEG 2000 decoding over OpenJPEG: the header of a JP2 file or code stream
// read from a kit stream, then areas of the reference grid decoded one at a
// time at a chosen reduction, so that memory follows the area, not the
// image. OpenJPEG reads the stream through its user-stream callbacks; its
// warnings and errors go to the kit's log.
//
//     int status = 0;
//     std::unique_ptr<Jp2Decoder> decoder = Jp2Decoder::open(stream, kind, status);
//     if (decoder && decoder->decode(reduction, x0, y0, x1, y1) == EcwSuccess)
//         Jp2Decoder::Plane plane = decoder->plane(component);   // samples of the decoded area

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ecwkit/Jp2Boxes.h"

class CEcwJPCIOStream;
struct Jp2OpenJpegHandles;

// An area edge on a component's grid at a reduction: ceil(ceil(edge / sampling) / 2^reduction).
int64_t jp2ReducedEdge(uint64_t edge, uint32_t sampling, uint32_t reduction);

struct Jp2ComponentInfo {
    uint32_t dx = 1, dy = 1;
    uint32_t precision = 8;
    bool isSigned = false;
};

struct Jp2StreamInfo {
    // The image area of the reference grid, x1 and y1 excluded.
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::vector<Jp2ComponentInfo> components;
    uint32_t tileX0 = 0, tileY0 = 0, tileWidth = 0, tileHeight = 0, tilesAcross = 0, tilesDown = 0;
    // The fewest resolution levels of any component: reductions 0 .. resolutions - 1 decode.
    uint32_t resolutions = 1;
    bool srgb = false;
    // The components are the channels of a JP2 palette, which OpenJPEG
    // applies as it decodes.
    bool palette = false;
    // The stream's length.
    uint64_t bytes = 0;
};

class Jp2Decoder {
public:
    // The decoder with the stream's header read; null, with status 42
    // (EcwHeaderUnreadable), when the header is missing, damaged or
    // describes an image the kit does not decode. The stream must outlive
    // the decoder, and nothing else may move it while the decoder lives:
    // OpenJPEG keeps its own idea of the position.
    static std::unique_ptr<Jp2Decoder> open(CEcwJPCIOStream& stream, Jp2DataKind kind, int& status);
    // A decoder of the same data on a stream of its own, for another
    // thread; null when the stream cannot be opened again.
    std::unique_ptr<Jp2Decoder> reopen() const;
    ~Jp2Decoder();
    Jp2Decoder(const Jp2Decoder&) = delete;
    Jp2Decoder& operator=(const Jp2Decoder&) = delete;

    const Jp2StreamInfo& info() const { return info_; }

    // The threads OpenJPEG may decode a tile on (1 by default), from the
    // next area on.
    void setThreads(int threads);

    // Decodes the area [x0, x1) x [y0, y1) of the reference grid, which must
    // lie inside the image, at a reduction below info().resolutions: 0
    // (EcwSuccess) or 1 (EcwFailure) when the data cannot be decoded.
    int decode(uint32_t reduction, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);

    // Frees the last decoded area and the codec; the next area starts one afresh.
    void release();

    // The samples of one component of the last decoded area, row by row, on
    // the component's grid at the reduction (x0 and y0 are the coordinates
    // of the first sample on that grid).
    struct Plane {
        const int32_t* data = nullptr;
        int64_t x0 = 0, y0 = 0;
        uint32_t width = 0, height = 0;
    };
    Plane plane(uint32_t component) const;

private:
    Jp2Decoder(CEcwJPCIOStream& stream, Jp2DataKind kind);
    // A codec that has read the header from the stream's start.
    bool start();
    // Decodes the area with the codec there is; none is left when it fails.
    int decodeArea(uint32_t reduction, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);

    // Set when the decoder reads a stream of its own.
    std::unique_ptr<CEcwJPCIOStream> ownStream_;
    CEcwJPCIOStream& stream_;
    Jp2DataKind kind_;
    int threads_ = 1;
    // The threads the codec there is was given.
    int codecThreads_ = 1;
    std::unique_ptr<Jp2OpenJpegHandles> handles_;
    Jp2StreamInfo info_;
    // The reduction the codec was set to, -1 before; whether it decoded already.
    int reduction_ = -1;
    bool decoded_ = false;
    bool hasArea_ = false;
    uint32_t areaX0_ = 0, areaY0_ = 0;
};

#endif
