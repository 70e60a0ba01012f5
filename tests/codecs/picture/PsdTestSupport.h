#ifndef TESTS_CODECS_PICTURE_PSDTESTSUPPORT_H
#define TESTS_CODECS_PICTURE_PSDTESTSUPPORT_H

// Shared pieces of the PSD tests: a session over a private folder, a
// builder of PSD bytes field by field, files made with the model's own
// writer, and ImageMagick's view of a file.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "codecs/picture/psd/PsdDocument.h"
#include "tests/support/Commands.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchSessionTest.h"

namespace PsdTesting {

using lumora_test::Bytes;
using lumora_test::fileSpec;

// Big-endian bytes put together field by field.
struct PsdBytes {
    Bytes bytes;

    PsdBytes& u8(int v)
    {
        bytes.push_back(static_cast<unsigned char>(v));
        return *this;
    }
    PsdBytes& u16(int v) { return u8(v >> 8).u8(v); }
    PsdBytes& u32(uint32_t v) { return u16(int(v >> 16)).u16(int(v & 0xFFFF)); }
    PsdBytes& text(const char* t)
    {
        for (; *t; ++t)
            u8(*t);
        return *this;
    }
    PsdBytes& add(const Bytes& more)
    {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    PsdBytes& repeat(size_t count, int value)
    {
        bytes.insert(bytes.end(), count, static_cast<unsigned char>(value));
        return *this;
    }
    // A block behind its 4-byte length.
    PsdBytes& lengthPrefixed(const PsdBytes& body) { return u32(uint32_t(body.bytes.size())).add(body.bytes); }

    // The 26-byte header.
    static PsdBytes header(int channels, uint32_t rows, uint32_t columns, int depth, int mode, int version = 1)
    {
        PsdBytes b;
        b.text("8BPS").u16(version).repeat(6, 0).u16(channels).u32(rows).u32(columns).u16(depth).u16(mode);
        return b;
    }
};

// A layer record as the tests build it; the extra data are given whole.
struct LayerRecordBytes {
    int32_t top = 0, left = 0, bottom = 0, right = 0;
    std::vector<std::pair<int, uint32_t>> channels; // id, data length
    std::string name;
    Bytes blocks;       // tagged blocks after the name
    Bytes extraPrefix;  // mask and blending ranges; two empty ones by default
    bool hasPrefix = false;

    Bytes bytes() const
    {
        PsdBytes b;
        b.u32(uint32_t(top)).u32(uint32_t(left)).u32(uint32_t(bottom)).u32(uint32_t(right)).u16(int(channels.size()));
        for (const auto& c : channels)
            b.u16(c.first).u32(c.second);
        b.text("8BIM").text("norm").u8(255).u8(0).u8(0).u8(0);
        PsdBytes extra;
        if (hasPrefix)
            extra.add(extraPrefix);
        else
            extra.u32(0).u32(0);
        PsdBytes pascal;
        pascal.u8(int(name.size())).text(name.c_str());
        while (pascal.bytes.size() % 4 != 0)
            pascal.u8(0);
        extra.add(pascal.bytes).add(blocks);
        return b.lengthPrefixed(extra).bytes;
    }
};

// A tagged block of layer or document information.
inline Bytes taggedBlock(const char* key, const Bytes& data)
{
    PsdBytes b;
    b.text("8BIM").text(key).u32(uint32_t(data.size())).add(data);
    return b.bytes;
}

// One layer to write with the model: its rectangle, channel compression
// and one plane per channel (ids -1, 0, 1, 2 for four planes, 0 to n - 1
// otherwise), samples in host order.
struct LayerSpec {
    int top, left, bottom, right;
    std::string name;
    int compression;
    std::vector<Bytes> planes;
};

struct DocumentSpec {
    int rows, columns, depth;
    int compositeCompression;
    std::vector<Bytes> composite; // three planes
    std::vector<LayerSpec> layers;
};

// Writes the document with PsdDocument's writer; false when any step fails.
inline bool writeDocument(const std::string& path, const DocumentSpec& spec)
{
    std::unique_ptr<PsdDocument, void (*)(PsdDocument*)> document(PsdDocument::open(fileSpec(path), true),
                                                                  &PsdDocument::close);
    if (!document)
        return false;
    PsdDocumentInfo info;
    info.setNewFileHeader(3, uint32_t(spec.rows), uint32_t(spec.columns), uint16_t(spec.depth));
    info.setHorizontalResolution(72.0f);
    info.setVerticalResolution(72.0f);
    info.setResolutionUnit(1);
    info.layerCount = int(spec.layers.size());
    info.prepareResources();
    if (!document->create(info))
        return false;
    for (size_t k = 0; k < spec.layers.size(); ++k) {
        const LayerSpec& layer = spec.layers[k];
        PsdLayerRecord record;
        record.setBounds(layer.top, layer.left, layer.bottom, layer.right);
        record.setName(layer.name);
        record.channelCount = uint16_t(layer.planes.size());
        if (!record.addColorChannels(layer.compression, int(layer.planes.size())) || !document->addLayer(record, int(k)))
            return false;
    }
    for (size_t k = 0; k < spec.layers.size(); ++k)
        for (size_t c = 0; c < spec.layers[k].planes.size(); ++c)
            if (!document->writeChannelData(int(k), int(c), spec.layers[k].planes[c].data()))
                return false;
    const unsigned char* const planes[3] = {spec.composite[0].data(), spec.composite[1].data(),
                                            spec.composite[2].data()};
    return document->writeCompositeImage(spec.columns, spec.rows, spec.compositeCompression, planes);
}

// A plane of samples whose values follow the position and a seed; 16-bit
// samples in host order.
inline Bytes patternPlane(int width, int height, int depth, int seed)
{
    Bytes plane;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Flat stretches and changes, so that runs and literals both occur.
            const int value = ((x / 3) * 37 + y * 11 + seed * 53) & 0xFF;
            if (depth == 16) {
                const uint16_t sample = static_cast<uint16_t>(value * 257 + x);
                const unsigned char* b = reinterpret_cast<const unsigned char*>(&sample);
                plane.insert(plane.end(), b, b + 2);
            } else {
                plane.push_back(static_cast<unsigned char>(value));
            }
        }
    return plane;
}

// The standard output of a command, or false when it fails.
inline bool commandOutput(const std::string& command, Bytes& out)
{
    int status = 0;
    out = lumora_test::commandBytes(command + " 2>/dev/null", &status);
    return status == 0;
}

#define PSD_REQUIRE_IMAGEMAGICK()                                      \
    do {                                                               \
        if (!lumora_test::haveImageMagick())                           \
            GTEST_SKIP() << "ImageMagick's convert is not installed";  \
    } while (0)

// A session over a private folder, with ImageMagick run in that folder.
class PsdSessionTest : public lumora_test::ScratchSessionTest {
protected:
    std::string save(const Bytes& bytes, const std::string& name = "image.psd") const { return fixture(name, bytes); }
    // Runs an ImageMagick command in the folder; false when it fails.
    bool magick(const std::string& arguments) const
    {
        return std::system(("cd '" + folder() + "' && convert " + arguments + " >/dev/null 2>&1").c_str()) == 0;
    }
};

} // namespace PsdTesting

#endif
