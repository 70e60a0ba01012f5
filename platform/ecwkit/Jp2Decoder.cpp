/*
 * Decodes areas of JPEG 2000 images with OpenJPEG, reading through callbacks on the kit's stream.
 * open checks the header and copies its facts into info_; decode then checks each request against
 * them, reuses the codec where it can and otherwise has start build a fresh one. decodeArea
 * verifies what OpenJPEG delivered before plane gives it out. A failed decodeArea drops handles_,
 * so the next decode starts over, while info_ stays valid throughout.
 */
#include "platform/ecwkit/Jp2Decoder.h"

#include <openjpeg.h>

#include <algorithm>

#include "codecs/wavelet/ecw/EcwStatus.h"
#include "platform/ecwkit/EcwJPCIOStream.h"
#include "platform/ecwkit/Jp2OpenJpeg.h"
#include "platform/ecwkit/Jp2TileClaim.h"

namespace {

constexpr uint32_t kLargestSide = 2147483646;
constexpr uint32_t kMostComponents = 16384;
constexpr uint32_t kHighestPrecision = 31;
// OpenJPEG reads its stream a chunk at a time and drops the chunk at every
// skip: a codec that finds its tile among many skips from tile-part to
// tile-part, each time reading a chunk for a header of a few bytes. The
// kit's stream buffers small reads itself.
constexpr OPJ_SIZE_T kStreamChunkBytes = 8192;

// Called from inside OpenJPEG: nothing may leave them as an exception.
OPJ_SIZE_T readFromKitStream(void* buffer, OPJ_SIZE_T count, void* user)
{
    try {
        const uint64_t got = static_cast<CEcwJPCIOStream*>(user)->read(buffer, count);
        // OpenJPEG takes -1, not 0, as the end of the stream.
        return got == 0 ? OPJ_SIZE_T(-1) : OPJ_SIZE_T(got);
    } catch (...) {
        return OPJ_SIZE_T(-1);
    }
}

OPJ_OFF_T skipInKitStream(OPJ_OFF_T count, void* user)
{
    try {
        // OpenJPEG expects the number of bytes skipped, or -1 on failure.
        return static_cast<CEcwJPCIOStream*>(user)->seek(count, CEcwJPCIOStream::FromCurrent) ? count : OPJ_OFF_T(-1);
    } catch (...) {
        return OPJ_OFF_T(-1);
    }
}

OPJ_BOOL seekInKitStream(OPJ_OFF_T offset, void* user)
{
    try {
        return static_cast<CEcwJPCIOStream*>(user)->seek(offset, CEcwJPCIOStream::FromStart) ? OPJ_TRUE : OPJ_FALSE;
    } catch (...) {
        return OPJ_FALSE;
    }
}

} // namespace

// Rounds up twice, first onto the component's grid and then to the reduced size. Edge 101 with
// sampling 2 and reduction 1 gives 51, then 26. The 64-bit sums leave room for the rounding terms;
// sampling must not be 0.
int64_t jp2ReducedEdge(uint64_t edge, uint32_t sampling, uint32_t reduction)
{
    const uint64_t onComponent = (edge + sampling - 1) / sampling;
    return int64_t((onComponent + (uint64_t(1) << reduction) - 1) >> reduction);
}

Jp2Decoder::Jp2Decoder(CEcwJPCIOStream& stream, Jp2DataKind kind) : stream_(stream), kind_(kind) {}
Jp2Decoder::~Jp2Decoder() = default;

std::unique_ptr<Jp2Decoder> Jp2Decoder::reopen() const
{
    std::unique_ptr<CEcwJPCIOStream> stream = stream_.reopen();
    if (!stream)
        return nullptr;
    int status = EcwHeaderUnreadable;
    // The copy refers to *stream, which it does not own yet; if opening fails, the local pointer
    // closes the stream.
    std::unique_ptr<Jp2Decoder> copy = open(*stream, kind_, status);
    if (!copy)
        return nullptr;
    // Moving the pointer leaves the stream at its address, so the copy's reference stays good and
    // now lives as long as the copy.
    copy->ownStream_ = std::move(stream);
    return copy;
}

// Applies from the next decode, which builds a new codec when codecThreads_ differs from this
// count.
void Jp2Decoder::setThreads(int threads) { threads_ = std::max(1, threads); }

// Frees the codec and the decoded samples but keeps info_, so a later decode can start again.
// Pointers obtained from plane end here.
void Jp2Decoder::release()
{
    handles_.reset();
    decoded_ = false;
    hasArea_ = false;
    reduction_ = -1;
}

std::unique_ptr<Jp2Decoder> Jp2Decoder::open(CEcwJPCIOStream& stream, Jp2DataKind kind, int& status)
{
    // Set in advance, so that each early return below reports an unreadable header; success is
    // stored only at the very end.
    status = EcwHeaderUnreadable;
    if (kind == Jp2DataKind::NotJpeg2000 || !jp2TilesFitCodeStream(stream, kind))
        return nullptr;
    const std::vector<Jp2PaletteChannel> palette =
        kind == Jp2DataKind::Jp2File ? readJp2PaletteChannels(stream) : std::vector<Jp2PaletteChannel>();
    std::unique_ptr<Jp2Decoder> decoder(new Jp2Decoder(stream, kind));
    // Rewinds the stream itself, so it does not matter where the palette scan left it.
    if (!decoder->start())
        return nullptr;

    const opj_image_t& image = *decoder->handles_->image;
    Jp2StreamInfo& info = decoder->info_;
    info.bytes = uint64_t(std::max<int64_t>(stream.size(), 0));
    info.x0 = image.x0;
    info.y0 = image.y0;
    info.x1 = image.x1;
    info.y1 = image.y1;
    // The order matters: the subtractions are unsigned and would wrap if the edges were not
    // compared first.
    if (info.x1 <= info.x0 || info.y1 <= info.y0 || info.x1 - info.x0 > kLargestSide ||
        info.y1 - info.y0 > kLargestSide || image.numcomps == 0 || image.numcomps > kMostComponents || !image.comps)
        return nullptr;
    for (uint32_t i = 0; i < image.numcomps; ++i) {
        const opj_image_comp_t& component = image.comps[i];
        if (component.dx == 0 || component.dy == 0 || component.prec == 0 || component.prec > kHighestPrecision)
            return nullptr;
        info.components.push_back({component.dx, component.dy, component.prec, component.sgnd != 0});
    }
    // OpenJPEG decodes a palette image to the palette's channels, each on
    // the grid of the component it looks up.
    if (!palette.empty()) {
        std::vector<Jp2ComponentInfo> channels;
        for (const Jp2PaletteChannel& channel : palette) {
            // A palette depth byte can ask for up to 128 bits, so the precision limit is checked
            // again here.
            if (channel.component >= info.components.size() || channel.precision > kHighestPrecision)
                return nullptr;
            // Starts from the looked-up component to inherit its dx and dy; the palette replaces
            // only precision and sign.
            Jp2ComponentInfo made = info.components[channel.component];
            if (channel.fromPalette) {
                made.precision = channel.precision;
                made.isSigned = channel.isSigned;
            }
            channels.push_back(made);
        }
        info.components = std::move(channels);
        info.palette = true;
    }
    // Three or more components without a stated colour space are treated as sRGB as well.
    info.srgb = image.color_space == OPJ_CLRSPC_SRGB ||
                (image.numcomps >= 3 &&
                 (image.color_space == OPJ_CLRSPC_UNSPECIFIED || image.color_space == OPJ_CLRSPC_UNKNOWN));

    // OpenJPEG allocates this record. The fields needed are copied out and the record is destroyed
    // before the next check that can return.
    opj_codestream_info_v2_t* codeStream = opj_get_cstr_info(decoder->handles_->codec.get());
    if (!codeStream)
        return nullptr;
    info.tileX0 = codeStream->tx0;
    info.tileY0 = codeStream->ty0;
    info.tileWidth = codeStream->tdx;
    info.tileHeight = codeStream->tdy;
    info.tilesAcross = codeStream->tw;
    info.tilesDown = codeStream->th;
    uint32_t resolutions = 0;
    if (codeStream->m_default_tile_info.tccp_info && codeStream->nbcomps == image.numcomps) {
        // Begins at the highest count accepted below and takes the lowest over all components,
        // because a reduction has to exist in each: counts 6, 6 and 5 give 5. Without component
        // details the count stays 0 and the file is refused.
        resolutions = 33;
        for (uint32_t i = 0; i < codeStream->nbcomps; ++i)
            resolutions = std::min(resolutions, codeStream->m_default_tile_info.tccp_info[i].numresolutions);
    }
    opj_destroy_cstr_info(&codeStream);
    // A reduced palette image would average indices into colours of no
    // entry: it decodes at full size only.
    info.resolutions = info.palette ? std::min(resolutions, 1u) : resolutions;
    // Tests the count as read, not the one lowered for palettes.
    if (resolutions == 0 || resolutions > 33 || info.tileWidth == 0 || info.tileHeight == 0 || info.tilesAcross == 0 ||
        info.tilesDown == 0)
        return nullptr;
    status = EcwSuccess;
    return decoder;
}

bool Jp2Decoder::start()
{
    // Drops the old state first, so a failure further down leaves no handles and decode cannot
    // take a half-built codec for a usable one.
    handles_.reset();
    reduction_ = -1;
    decoded_ = false;
    hasArea_ = false;
    if (!stream_.seek(0, CEcwJPCIOStream::FromStart))
        return false;
    std::unique_ptr<Jp2OpenJpegHandles> handles(new Jp2OpenJpegHandles);
    handles->stream.reset(opj_stream_create(kStreamChunkBytes, OPJ_TRUE));
    handles->codec.reset(opj_create_decompress(kind_ == Jp2DataKind::Jp2File ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!handles->stream || !handles->codec)
        return false;
    // No free function is given, because the stream does not belong to OpenJPEG.
    opj_stream_set_user_data(handles->stream.get(), &stream_, nullptr);
    opj_stream_set_user_data_length(handles->stream.get(), OPJ_UINT64(stream_.size()));
    opj_stream_set_read_function(handles->stream.get(), readFromKitStream);
    opj_stream_set_skip_function(handles->stream.get(), skipInKitStream);
    opj_stream_set_seek_function(handles->stream.get(), seekInKitStream);
    routeOpenJpegMessages(handles->codec.get());
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_image_t* image = nullptr;
    bool read = opj_setup_decoder(handles->codec.get(), &parameters);
    // An OpenJPEG without threads of its own decodes on the caller alone.
    codecThreads_ = threads_;
    // The result is ignored. codecThreads_ already holds the requested count, so a refusal does
    // not make decode rebuild the codec each time.
    if (read && threads_ > 1)
        opj_codec_set_threads(handles->codec.get(), threads_);
    read = read && opj_read_header(handles->stream.get(), handles->codec.get(), &image);
    // Handed over before the check, so that an image left by a failed header read is freed with
    // the other handles.
    handles->image.reset(image);
    if (!read || !image)
        return false;
    // Only a codec whose header was read gets this far; it serves the next decode as an unused
    // one.
    handles_ = std::move(handles);
    return true;
}

int Jp2Decoder::decode(uint32_t reduction, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
    // The area is given in full-size image coordinates with x1 and y1 exclusive. With 5
    // resolutions, reductions 0 to 4 are allowed.
    if (reduction >= info_.resolutions || x0 < info_.x0 || y0 < info_.y0 || x1 > info_.x1 || y1 > info_.y1 ||
        x0 >= x1 || y0 >= y1)
        return EcwFailure;
    // One codec may decode area after area of a single-tile image; a tiled
    // image needs a fresh codec for every area. OpenJPEG also refuses a
    // further area once it decoded a single tile whole: then a fresh codec
    // decodes it. A palette image's decode replaces the header's components
    // by the palette's channels, which a further decode cannot take.
    const bool threaded = codecThreads_ == threads_;
    const bool unused = handles_ && !decoded_ && threaded;
    const bool reusable = handles_ && decoded_ && threaded && int(reduction) == reduction_ &&
                          info_.tilesAcross == 1 && info_.tilesDown == 1 && !info_.palette;
    // A fresh codec gets no second attempt: its failure is returned as it is.
    if (unused)
        return decodeArea(reduction, x0, y0, x1, y1);
    // A failure here may only mean that the used codec refuses another area, so it falls through
    // to a fresh one.
    if (reusable && decodeArea(reduction, x0, y0, x1, y1) == EcwSuccess)
        return EcwSuccess;
    if (!start())
        return EcwFailure;
    return decodeArea(reduction, x0, y0, x1, y1);
}

int Jp2Decoder::decodeArea(uint32_t reduction, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
    opj_codec_t* codec = handles_->codec.get();
    opj_image_t* image = handles_->image.get();
    // Cleared before anything can fail, so plane never offers samples of an earlier area after a
    // failed attempt. decoded_ is set just as early, since the codec counts as used from here on.
    hasArea_ = false;
    decoded_ = true;
    // start leaves reduction_ at -1, so a fresh codec always has its factor set, even when it is
    // 0.
    if (int(reduction) != reduction_) {
        if (!opj_set_decoded_resolution_factor(codec, reduction)) {
            handles_.reset();
            return EcwFailure;
        }
        reduction_ = int(reduction);
    }
    if (!opj_set_decode_area(codec, image, OPJ_INT32(x0), OPJ_INT32(y0), OPJ_INT32(x1), OPJ_INT32(y1)) ||
        !opj_decode(codec, handles_->stream.get(), image)) {
        handles_.reset();
        return EcwFailure;
    }
    // Anything but the channels of the header, each covering the area, is
    // not what was asked for (a damaged stream).
    if (image->numcomps != info_.components.size() || !image->comps) {
        handles_.reset();
        return EcwFailure;
    }
    for (uint32_t i = 0; i < image->numcomps; ++i) {
        const opj_image_comp_t& component = image->comps[i];
        const Jp2ComponentInfo& expected = info_.components[i];
        // Both edges are rounded separately and then subtracted. From 9 to 100 at reduction 1 and
        // dx 1 the width is 50 - 5 = 45, whereas rounding the 91 samples at once would give 46.
        const int64_t width = jp2ReducedEdge(x1, expected.dx, reduction) - jp2ReducedEdge(x0, expected.dx, reduction);
        const int64_t height = jp2ReducedEdge(y1, expected.dy, reduction) - jp2ReducedEdge(y0, expected.dy, reduction);
        // Callers take plane's width and height as the extent of data, so a mismatch is a failure
        // rather than a smaller result.
        if (!component.data || component.factor != reduction || component.w != width || component.h != height) {
            handles_.reset();
            return EcwFailure;
        }
    }
    hasArea_ = true;
    areaX0_ = x0;
    areaY0_ = y0;
    return EcwSuccess;
}

// Lends the samples of the last successful decode; the memory belongs to handles_, so it may go
// with the next decode and goes with release. Without a decoded area, or for a component out of
// range, the plane is returned as constructed.
Jp2Decoder::Plane Jp2Decoder::plane(uint32_t component) const
{
    Plane plane;
    if (!hasArea_ || !handles_ || component >= info_.components.size())
        return plane;
    const opj_image_comp_t& decoded = handles_->image->comps[component];
    const Jp2ComponentInfo& expected = info_.components[component];
    plane.data = decoded.data;
    // The origin is on the component's own reduced grid: an area from x 9 with dx 1 and reduction
    // 1 begins at 5.
    plane.x0 = jp2ReducedEdge(areaX0_, expected.dx, uint32_t(reduction_));
    plane.y0 = jp2ReducedEdge(areaY0_, expected.dy, uint32_t(reduction_));
    plane.width = decoded.w;
    plane.height = decoded.h;
    return plane;
}
