// What the MG3 decoding tests share: an encoded container opened as the
// reader would (container, image source, plane source, decoder tool), and
// scenes read through the kit into band-interleaved bytes.
#pragma once

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "codecs/wavelet/mrsid/mg3/MG3DecoderTool.h"
#include "codecs/wavelet/mrsid/mg3/MG3FileSimpleContainer.h"
#include "codecs/wavelet/mrsid/mg3/MG3ImageSource.h"
#include "codecs/wavelet/mrsid/mg3/MG3PlaneSource.h"
#include "platform/sidkit/KitOMemStream.h"
#include "platform/sidkit/KitSceneBuffer.h"
#include "tests/codecs/wavelet/mg3encoder/Mg3Encoder.h"

namespace mg3test {

// Encoder options with the given levels and subblock size, the rest default.
inline mg3encoder::EncoderOptions encoderOptions(unsigned levels, uint16_t subblockSize)
{
    mg3encoder::EncoderOptions options;
    options.levels = uint8_t(levels);
    options.subblockSize = subblockSize;
    return options;
}

// Sets an environment variable for its lifetime (unset again after).
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = std::make_unique<std::string>(old);
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (old_)
            setenv(name_.c_str(), old_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::unique_ptr<std::string> old_;
};

// One image of a container, opened for decoding; status is the first
// failure on the way (0 when everything opened).
struct DecodingSession {
    explicit DecodingSession(const mg3writer::Bytes& bytes, uint32_t imageId = 0, int memoryModel = 2,
                             int streamMode = 0)
        : container(std::make_unique<Sidkit::KitOMemStream>(std::vector<unsigned char>(bytes.begin(), bytes.end())),
                    streamMode),
          imageSource(container, imageId), planeSource(imageSource, memoryModel),
          tool(new Sidkit::MG3FileSimpleDecoderTool())
    {
        status = container.open();
        if (status == 0)
            status = imageSource.open();
        if (status == 0)
            status = planeSource.open();
        if (status == 0)
            status = tool->initialize(planeSource);
    }

    // Reads a scene of the shown image (level 2^-level magnification) into
    // band-interleaved bytes.
    int read(const mg3encoder::PixelRect& rect, int level, mg3writer::Bytes& samples)
    {
        const Sidkit::KitScene scene(double(rect.x0), double(rect.y0), double(rect.width()), double(rect.height()),
                                     std::ldexp(1.0, -level));
        Sidkit::KitSceneBuffer buffer(tool->pixelProps(), uint32_t(rect.width()), uint32_t(rect.height()));
        const int result = tool->read(scene, buffer);
        if (result == 0) {
            samples.assign(size_t(rect.width()) * rect.height() * tool->pixelProps().bytesPerPixel(), 0);
            buffer.exportBandInterleaved(samples.data());
        }
        return result;
    }

    // The whole shown image at a level.
    mg3encoder::PixelRect whole(int level) const
    {
        uint32_t width = 0, height = 0;
        tool->dimensionsAtMagnification(std::ldexp(1.0, -level), width, height);
        return mg3encoder::PixelRect{0, 0, int64_t(width) - 1, int64_t(height) - 1};
    }

    Sidkit::MG3FileSimpleContainer container;
    Sidkit::MG3FileSimpleImageSource imageSource;
    Sidkit::MG3FileSimplePlaneSource planeSource;
    Sidkit::KitReference<Sidkit::MG3FileSimpleDecoderTool> tool;
    int status = -1;
};

} // namespace mg3test
