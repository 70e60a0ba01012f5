/*
 * Reads a JPEG 2000 image through a chain of objects: the stream supplies bytes, the decoder set
 * decodes them, and a window made by setView hands out output lines. Opening collects the file
 * information once, so later queries need no decoding. Each setView replaces the window, and line
 * reads fail until one is set. Writing is separate from all this: it needs only a record accepted
 * by setFileInfo and a subclass that supplies the lines.
 */
#include "platform/ecwkit/EcwJP2FileView.h"

#include <algorithm>
#include <cmath>

#include "codecs/wavelet/ecw/EcwStatus.h"
#include "platform/ecwkit/EcwJPCIOStream.h"
#include "platform/ecwkit/Jp2Boxes.h"
#include "platform/ecwkit/Jp2Decoder.h"
#include "platform/ecwkit/Jp2DecoderSet.h"
#include "platform/ecwkit/Jp2Encoder.h"
#include "platform/ecwkit/Jp2GeoBoxes.h"
#include "platform/ecwkit/Jp2ViewWindow.h"

namespace {

constexpr int kGreyColourSpace = 1, kMultiBandColourSpace = 3, kRgbColourSpace = 4;

// What the kit reports of a JPEG 2000 file: its size and components, the
// ratio of its samples' bytes to the file's, and the geo-reference boxes
// (a GeoJP2 box before a GMLJP2 coverage); placed tells whether either
// placed the image.
EcwFileInfo fileInfoOf(const Jp2StreamInfo& stream, const Jp2GeoBoxes& boxes, int64_t fileBytes, bool& placed,
                       Jp2GeoReference& geo)
{
    EcwFileInfo info;
    info.width = stream.x1 - stream.x0;
    info.height = stream.y1 - stream.y0;
    info.bands = uint16_t(stream.components.size());
    // Bytes per image pixel over all components, with precision rounded up to whole bytes and
    // subsampled components counted by their share: three 8-bit components, two of them halved
    // both ways, give 1 + 0.25 + 0.25 = 1.5.
    double sampleBytes = 0;
    for (const Jp2ComponentInfo& component : stream.components)
        sampleBytes += double((component.precision + 7) / 8) / (double(component.dx) * component.dy);
    // A 1000 by 1000 image at 3 bytes per pixel in a file of 200000 bytes gives 3000000 / 200000 =
    // 15. The clamp keeps the result within the 16-bit field, and a size of 0 counts as 1 to avoid
    // dividing by zero.
    const double ratio =
        std::round(double(info.width) * info.height * sampleBytes / double(std::max<int64_t>(fileBytes, 1)));
    info.compressionRatio = uint16_t(std::clamp(ratio, 1.0, 65535.0));
    const bool rgb = stream.srgb && info.bands >= 3;
    info.colorSpace = info.bands == 1 ? kGreyColourSpace : rgb ? kRgbColourSpace : kMultiBandColourSpace;
    static const char* const kColourNames[3] = {"Red", "Green", "Blue"};
    for (uint16_t band = 0; band < info.bands; ++band) {
        EcwBandInfo entry;
        entry.bits = uint8_t(stream.components[band].precision);
        entry.isSigned = stream.components[band].isSigned ? 1 : 0;
        // In an RGB image only the first three bands get colour names; a fourth is "Band 4".
        entry.name = info.bands == 1   ? "Grayscale"
                     : rgb && band < 3 ? kColourNames[band]
                                       : "Band " + std::to_string(band + 1);
        info.bandInfo.push_back(std::move(entry));
    }
    placed = !boxes.geoJp2.empty() && readGeoJp2Payload(boxes.geoJp2, info, geo);
    for (size_t i = 0; !placed && i < boxes.associatedXml.size(); ++i)
        placed = readGmlJp2(boxes.associatedXml[i], info, geo);
    // Runs whether or not a box placed the image, and stops at the first XML text that is
    // accepted.
    for (const std::string& xml : boxes.xml)
        if (readDatumProjectionXml(xml, info))
            break;
    return info;
}

} // namespace

CEcwJP2FileView::CEcwJP2FileView() = default;
// Members are destroyed in reverse order of declaration, so the window goes before the decoders
// and the decoders before the stream, as in close.
CEcwJP2FileView::~CEcwJP2FileView() = default;

int CEcwJP2FileView::open(const std::u16string& path)
{
    close(true);
    std::unique_ptr<CEcwJPCFileIOStream> stream(new CEcwJPCFileIOStream());
    if (!stream->open(path))
        return EcwFileReadError;
    return open(std::move(stream));
}

// A failed open leaves the view closed and frees the stream, which this call already owns. The
// members are filled only once a decoder exists.
int CEcwJP2FileView::open(std::unique_ptr<CEcwJPCIOStream> stream)
{
    close(true);
    if (!stream)
        return EcwNullArgument;
    const Jp2DataKind kind = jp2DataKind(*stream);
    // The boxes are read first: from here on the stream's position is OpenJPEG's.
    const Jp2GeoBoxes boxes = kind == Jp2DataKind::Jp2File ? readJp2GeoBoxes(*stream) : Jp2GeoBoxes();
    int status = EcwHeaderUnreadable;
    std::unique_ptr<Jp2Decoder> decoder = Jp2Decoder::open(*stream, kind, status);
    if (!decoder)
        return status;
    // Must come before the moves below, which empty the stream and decoder pointers it reads from.
    // Moving the stream pointer does not move the stream object the decoder was opened on.
    info_ = fileInfoOf(decoder->info(), boxes, stream->size(), placed_, geo_);
    stream_ = std::move(stream);
    decoders_.reset(new Jp2DecoderSet(std::move(decoder)));
    open_ = true;
    return EcwSuccess;
}

// Frees in the reverse order of use: the window was made from the decoders, and they read from the
// stream. The read-ahead setting, the view number and the record to write survive, so a number
// from an earlier file cannot end a view set on a later one.
int CEcwJP2FileView::close(bool)
{
    window_.reset();
    decoders_.reset();
    stream_.reset();
    info_ = EcwFileInfo();
    placed_ = false;
    geo_ = Jp2GeoReference();
    open_ = false;
    return EcwSuccess;
}

int CEcwJP2FileView::fileType() const { return open_ ? EcwFileTypeJpeg2000 : EcwFileTypeNone; }
const EcwFileInfo* CEcwJP2FileView::fileInfo() const { return open_ ? &info_ : nullptr; }
int CEcwJP2FileView::reductionLevels() const
{
    // The resolution count includes the full size, so 6 resolutions mean 5 halvings.
    return decoders_ ? int(decoders_->first().info().resolutions) - 1 : 0;
}

const Jp2GeoReference* CEcwJP2FileView::geoReference() const { return open_ && placed_ ? &geo_ : nullptr; }

int CEcwJP2FileView::setView(uint32_t bandCount, const uint32_t* bands, uint32_t outputWidth, uint32_t outputHeight,
                             uint32_t startColumn, uint32_t startRow, uint32_t endColumn, uint32_t endRow)
{
    // The old window goes first, so a failed setView leaves no view set and line reads then answer
    // EcwInvalidView.
    window_.reset();
    if (!decoders_)
        return EcwInvalidView;
    if (bandCount > 0 && !bands)
        return EcwNullArgument;
    Jp2WindowRequest request;
    request.bands.assign(bands, bands + bandCount);
    request.startColumn = startColumn;
    request.startRow = startRow;
    request.endColumn = endColumn;
    request.endRow = endRow;
    request.outputWidth = outputWidth;
    request.outputHeight = outputHeight;
    int status = EcwFailure;
    window_ = Jp2ViewWindow::create(*decoders_, request, status);
    // Counts even when no window could be made, but not for the early returns above.
    ++viewNumber_;
    if (window_ && readAhead_)
        window_->readAhead();
    return status;
}

void CEcwJP2FileView::endView(uint64_t number)
{
    // A later setView has raised the number, so a caller finishing late cannot end a view that
    // replaced its own.
    if (number == viewNumber_)
        window_.reset();
}

int CEcwJP2FileView::readLineBands(uint8_t* const* lines)
{
    return window_ ? window_->readLine(lines) : EcwInvalidView;
}

int CEcwJP2FileView::readLineRgba(uint8_t* pixels)
{
    if (!window_)
        return EcwInvalidView;
    return pixels ? window_->readLineRgba(pixels) : EcwNullArgument;
}

int CEcwJP2FileView::setFileInfo(const EcwFileInfo& info)
{
    // Cleared before the checks, so a refused record also withdraws one accepted earlier and write
    // fails until a good one is set.
    hasFileInfoToWrite_ = false;
    if (info.width == 0 || info.height == 0 || info.bands == 0 || info.bands > 16384 || info.cellType != 0)
        return EcwFailure;
    // Checks only the band entries present; a record with an empty bandInfo passes.
    for (const EcwBandInfo& band : info.bandInfo)
        if (band.bits != 8 || band.isSigned)
            return EcwFailure;
    toWrite_ = info;
    hasFileInfoToWrite_ = true;
    return EcwSuccess;
}

int CEcwJP2FileView::write(CEcwJPCIOStream& output)
{
    if (!hasFileInfoToWrite_)
        return EcwFailure;
    return encodeJp2(toWrite_, output, [this](uint8_t* const* lines) { return writeLineBands(lines); });
}

// The default supplies no lines, so a class that writes files has to override it.
int CEcwJP2FileView::writeLineBands(uint8_t* const*) { return EcwFailure; }
