#include "platform/ecwkit/Jp2ViewWindow.h"

#include <algorithm>
#include <cmath>

#include "codecs/wavelet/ecw/EcwStatus.h"
#include "platform/ecwkit/EcwKitState.h"
#include "platform/ecwkit/Jp2Decoder.h"

namespace {

// What one strip of decoded samples (32 bits each) may take, at most; an
// eighth of the memory budget when that is less, since OpenJPEG's own
// buffers for a strip take about three times its samples again.
constexpr double kStripBytes = 64.0 * 1024 * 1024;
constexpr uint64_t kFewestStripRows = 16;
// OpenJPEG's own records for every code-block of a tile it decodes.
constexpr double kBytesPerCodeBlockSample = 64.0 / 4096.0;

} // namespace

std::unique_ptr<Jp2ViewWindow> Jp2ViewWindow::create(Jp2Decoder& decoder, const Jp2WindowRequest& request, int& status)
{
    const Jp2StreamInfo& info = decoder.info();
    const uint32_t width = info.x1 - info.x0, height = info.y1 - info.y0;
    if (request.bands.empty()) {
        status = EcwNullArgument;
        return nullptr;
    }
    if (request.bands.size() > info.components.size()) {
        status = EcwTooManyBands;
        return nullptr;
    }
    for (uint32_t band : request.bands)
        if (band >= info.components.size()) {
            status = EcwBandOutOfRange;
            return nullptr;
        }
    if (request.outputWidth == 0 || request.outputHeight == 0) {
        status = EcwZeroOutputSize;
        return nullptr;
    }
    const uint32_t endColumn = std::min(request.endColumn, width - 1);
    const uint32_t endRow = std::min(request.endRow, height - 1);
    if (request.startColumn > endColumn || request.startRow > endRow) {
        status = EcwWindowOutsideImage;
        return nullptr;
    }
    if (request.outputWidth > endColumn - request.startColumn + 1 ||
        request.outputHeight > endRow - request.startRow + 1) {
        status = EcwFailure;
        return nullptr;
    }

    std::unique_ptr<Jp2ViewWindow> window(new Jp2ViewWindow(decoder));
    Jp2ViewWindow& w = *window;
    w.outputWidth_ = request.outputWidth;
    w.outputHeight_ = request.outputHeight;
    const uint64_t left = uint64_t(info.x0) + request.startColumn, right = uint64_t(info.x0) + endColumn + 1;
    const uint64_t top = uint64_t(info.y0) + request.startRow, bottom = uint64_t(info.y0) + endRow + 1;
    const Jp2ComponentInfo& first = info.components[request.bands[0]];

    // The largest reduction at which the window still covers the output.
    uint32_t r = info.resolutions - 1;
    for (; r > 0; --r)
        if (jp2ReducedEdge(right, first.dx, r) - jp2ReducedEdge(left, first.dx, r) >= request.outputWidth &&
            jp2ReducedEdge(bottom, first.dy, r) - jp2ReducedEdge(top, first.dy, r) >= request.outputHeight)
            break;
    w.reduction_ = r;
    const int64_t firstColumn = jp2ReducedEdge(left, first.dx, r);
    const int64_t columns = std::max<int64_t>(1, jp2ReducedEdge(right, first.dx, r) - firstColumn);
    w.firstRow_ = jp2ReducedEdge(top, first.dy, r);
    w.rows_ = std::max<int64_t>(1, jp2ReducedEdge(bottom, first.dy, r) - w.firstRow_);

    // A component sampled more coarsely than the first band needs its
    // neighbouring samples decoded too.
    uint32_t coarsest = 1;
    for (uint32_t band : request.bands)
        coarsest = std::max({coarsest, info.components[band].dx, info.components[band].dy});
    w.margin_ = coarsest > 1 ? coarsest << r : 0;
    w.areaX0_ = uint32_t(std::max<int64_t>(info.x0, int64_t(left) - w.margin_));
    w.areaX1_ = uint32_t(std::min<uint64_t>(info.x1, right + w.margin_));

    // Decoded columns: every output sample steps 16.16 across the first
    // band's reduced window; each band takes the sample under its position.
    std::vector<int64_t> referenceColumns(request.outputWidth);
    const uint64_t step = uint64_t(double(columns) / request.outputWidth * 65536.0);
    for (uint32_t i = 0; i < request.outputWidth; ++i) {
        const int64_t offset =
            request.outputWidth == 1 ? (columns - 1) / 2 : std::min<int64_t>(int64_t((i * step) >> 16), columns - 1);
        referenceColumns[i] = (firstColumn + offset) * first.dx << r;
    }
    for (uint32_t component : request.bands) {
        const Jp2ComponentInfo& c = info.components[component];
        Band band{component, c.dx, c.dy, 0, (int64_t(1) << c.precision) - 1, 0, false, {}};
        if (c.isSigned)
            band.offset = int64_t(1) << (c.precision - 1);
        band.shift = c.precision > 8 ? int(c.precision - 8) : 0;
        band.stretch = c.precision < 8;
        const int64_t planeX0 = jp2ReducedEdge(w.areaX0_, c.dx, r);
        const int64_t planeWidth = jp2ReducedEdge(w.areaX1_, c.dx, r) - planeX0;
        band.columns.resize(request.outputWidth);
        for (uint32_t i = 0; i < request.outputWidth; ++i)
            band.columns[i] = uint32_t(std::clamp<int64_t>(referenceColumns[i] / (int64_t(c.dx) << r) - planeX0, 0,
                                                           std::max<int64_t>(planeWidth - 1, 0)));
        w.bands_.push_back(std::move(band));
    }

    // Strips: whole tile rows of a tiled image, else rows of about the
    // strip bytes; OpenJPEG decodes every component.
    const double budget = double(EcwKitMemoryBudget());
    const double stripTarget = std::min(kStripBytes, budget / 8);
    const uint64_t firstRowHeight = uint64_t(first.dy) << r;
    double bytesPerRow = 0;
    for (const Jp2ComponentInfo& c : info.components) {
        const double planeWidth = double(jp2ReducedEdge(w.areaX1_, c.dx, r) - jp2ReducedEdge(w.areaX0_, c.dx, r));
        bytesPerRow += 4.0 * planeWidth * double(firstRowHeight) / double(uint64_t(c.dy) << r);
    }
    const bool tiled = uint64_t(info.tilesAcross) * info.tilesDown > 1;
    double stripBytes = 0;
    if (tiled) {
        const double bytesPerTileRow = bytesPerRow * double(info.tileHeight) / double(firstRowHeight);
        const uint64_t tileRows = std::max<uint64_t>(1, uint64_t(stripTarget / std::max(bytesPerTileRow, 1.0)));
        w.stripReferenceRows_ = tileRows * info.tileHeight;
        const double tilesAcross = std::ceil(double(w.areaX1_ - w.areaX0_) / info.tileWidth) + 1;
        stripBytes = bytesPerTileRow * double(tileRows) + tilesAcross * double(tileRows) * info.tileWidth *
                                                              info.tileHeight * double(info.components.size()) *
                                                              kBytesPerCodeBlockSample;
    } else {
        const uint64_t rows = std::max<uint64_t>(kFewestStripRows, uint64_t(stripTarget / std::max(bytesPerRow, 1.0)));
        w.stripReferenceRows_ = rows * firstRowHeight;
        stripBytes = bytesPerRow * double(rows) +
                     double(width) * height * double(info.components.size()) * kBytesPerCodeBlockSample;
    }
    if (stripBytes > budget) {
        status = EcwNoMemory;
        return nullptr;
    }
    status = EcwSuccess;
    return window;
}

int64_t Jp2ViewWindow::rowOfLine(uint32_t line) const
{
    if (outputHeight_ == 1)
        return firstRow_ + (rows_ - 1) / 2;
    const double step = double(rows_) / outputHeight_;
    return std::min<int64_t>(int64_t(double(firstRow_) + double(line) * step), firstRow_ + rows_ - 1);
}

int Jp2ViewWindow::decodeStripAt(int64_t row)
{
    const Jp2StreamInfo& info = decoder_.info();
    const Jp2ComponentInfo& first = info.components[bands_[0].component];
    const uint64_t rowHeight = uint64_t(first.dy) << reduction_;
    uint64_t start = std::min<uint64_t>(uint64_t(row) * rowHeight, info.y1 - 1);
    if (uint64_t(info.tilesAcross) * info.tilesDown > 1)
        start = info.tileY0 + (start - info.tileY0) / info.tileHeight * info.tileHeight;
    const uint64_t from = std::max<uint64_t>(start, info.y0);
    const uint64_t to = std::min<uint64_t>(start + stripReferenceRows_, info.y1);
    servedFrom_ = servedTo_ = 0;
    const uint64_t areaY0 = std::max<int64_t>(info.y0, int64_t(from) - margin_);
    const uint64_t areaY1 = std::min<uint64_t>(info.y1, to + margin_);
    if (decoder_.decode(reduction_, areaX0_, uint32_t(areaY0), areaX1_, uint32_t(areaY1)) != EcwSuccess)
        return EcwFailure;
    servedFrom_ = std::min<int64_t>(row, jp2ReducedEdge(from, first.dy, reduction_));
    servedTo_ = std::max<int64_t>(row + 1, jp2ReducedEdge(to, first.dy, reduction_));
    return EcwSuccess;
}

uint8_t Jp2ViewWindow::toByte(const Band& band, int32_t value) const
{
    const int64_t sample = std::clamp<int64_t>(int64_t(value) + band.offset, 0, band.maximum);
    if (band.stretch)
        return uint8_t((sample * 255 + band.maximum / 2) / band.maximum);
    return uint8_t(sample >> band.shift);
}

int Jp2ViewWindow::readLine(uint8_t* const* lines)
{
    if (!lines || linesRead_ >= outputHeight_)
        return EcwFailure;
    const int64_t row = rowOfLine(linesRead_);
    if ((row < servedFrom_ || row >= servedTo_) && decodeStripAt(row) != EcwSuccess)
        return EcwFailure;
    const Jp2ComponentInfo& first = decoder_.info().components[bands_[0].component];
    const int64_t referenceRow = row * int64_t(first.dy) << reduction_;
    for (size_t j = 0; j < bands_.size(); ++j) {
        const Band& band = bands_[j];
        const Jp2Decoder::Plane plane = decoder_.plane(band.component);
        if (!plane.data || plane.width == 0 || plane.height == 0 || !lines[j])
            return EcwFailure;
        const int64_t planeRow =
            std::clamp<int64_t>(referenceRow / (int64_t(band.dy) << reduction_) - plane.y0, 0, plane.height - 1);
        const int32_t* samples = plane.data + size_t(planeRow) * plane.width;
        for (uint32_t i = 0; i < outputWidth_; ++i)
            lines[j][i] = toByte(band, samples[std::min(band.columns[i], plane.width - 1)]);
    }
    ++linesRead_;
    return EcwSuccess;
}
