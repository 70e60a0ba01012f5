/*
 * Opens a view on a file, sets its window, reads the output lines from top to bottom and destroys
 * the view again. readWindow keeps each band in its own vector and serves readBytes and
 * readFloats, while readPacked interleaves the bands of a pixel. The first status other than 0
 * stops the reading and is handed back, so callers check it before they trust the samples.
 */
#ifndef TESTS_CODECS_WAVELET_ECW_ECWREADBACK_H
#define TESTS_CODECS_WAVELET_ECW_ECWREADBACK_H

// Reads a window of an ECW file through a view, for the decoder's tests.

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/wavelet/ecw/EcwView.h"

namespace EcwDecoderTest {

// The end column and row belong to the window. width and height are the output size, which may
// differ from the window's own.
struct Window {
    uint32_t startColumn, startRow, endColumn, endRow, width, height;
};

// An output size of 0 stands for the image's own size. The image must not be empty, since width -
// 1 would wrap around.
inline Window wholeImage(uint32_t width, uint32_t height, uint32_t outWidth = 0, uint32_t outHeight = 0)
{
    return Window{0, 0, width - 1, height - 1, outWidth ? outWidth : width, outHeight ? outHeight : height};
}

// Samples of every requested band, band after band, row by row; the status
// of the first call that failed (0 when all succeeded).
template <typename Sample>
struct ReadBack {
    int status = 0;
    // Indexed by position in the request, not by band number in the file.
    std::vector<std::vector<Sample>> bands;
    // width is the output width of the window that was read; it is not stored here, and nothing is
    // range-checked.
    Sample at(uint32_t band, uint32_t column, uint32_t row, uint32_t width) const
    {
        return bands[band][size_t(row) * width + column];
    }
};

// Sample has to match cellType, because the lines are passed on as untyped pointers; the two
// wrappers below pair them up.
template <typename Sample>
ReadBack<Sample> readWindow(const std::string& path, const std::vector<uint32_t>& bands, const Window& window,
                            int cellType)
{
    ReadBack<Sample> result;
    EcwView* view = nullptr;
    result.status = EcwCbmCreateView(path.c_str(), &view, nullptr);
    if (result.status != 0)
        return result;
    result.status = EcwCbmSetViewWindow(view, uint32_t(bands.size()), bands.data(), window.startColumn,
                                        window.startRow, window.endColumn, window.endRow, window.width,
                                        window.height, window.startColumn, window.startRow, window.endColumn,
                                        window.endRow);
    // If the window is refused, bands stays empty. If a line fails later, the rows after it keep
    // their zeros.
    if (result.status == 0) {
        result.bands.assign(bands.size(), std::vector<Sample>(size_t(window.width) * window.height));
        std::vector<void*> lines(bands.size());
        for (uint32_t row = 0; row < window.height && result.status == 0; ++row) {
            for (size_t b = 0; b < bands.size(); ++b)
                lines[b] = result.bands[b].data() + size_t(row) * window.width;
            result.status = EcwCbmReadViewLineBandsTyped(view, cellType, lines.data());
        }
    }
    // Reached after success and after a failed window or line, so a created view is always
    // released.
    EcwCbmDestroyView(view, true);
    return result;
}

inline ReadBack<uint8_t> readBytes(const std::string& path, const std::vector<uint32_t>& bands, const Window& window)
{
    return readWindow<uint8_t>(path, bands, window, EcwCellUint8);
}

inline ReadBack<float> readFloats(const std::string& path, const std::vector<uint32_t>& bands, const Window& window)
{
    return readWindow<float>(path, bands, window, EcwCellFloat32);
}

inline std::vector<uint8_t> readPacked(const std::string& path, const std::vector<uint32_t>& bands,
                                       const Window& window, EcwPackedLayout layout, int* status)
{
    // The two layouts with alpha take 4 bytes a pixel, the others 3.
    const size_t pixel = layout == EcwRGBA || layout == EcwBGRA ? 4 : 3;
    std::vector<uint8_t> samples(size_t(window.width) * window.height * pixel);
    EcwView* view = nullptr;
    *status = EcwCbmCreateView(path.c_str(), &view, nullptr);
    // Only a failed open gives an empty vector; later failures return the full size with the
    // unread rows still zero.
    if (*status != 0)
        return {};
    *status = EcwCbmSetViewWindow(view, uint32_t(bands.size()), bands.data(), window.startColumn, window.startRow,
                                  window.endColumn, window.endRow, window.width, window.height, 0, 0, 0, 0);
    for (uint32_t row = 0; row < window.height && *status == 0; ++row)
        *status = EcwCbmReadViewLinePacked(view, samples.data() + size_t(row) * window.width * pixel, layout);
    EcwCbmDestroyView(view, true);
    return samples;
}

} // namespace EcwDecoderTest

#endif
