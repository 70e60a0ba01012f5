// What the GeoSPOT tests share: a scratch session with a codec of its own,
// sets written into the scratch folder, headers parsed on their own, and the
// read file and frames of a set.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "codecs/geo/geospot/GeospotFormatCodec.h"
#include "codecs/geo/geospot/SpotHeader.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/RowIterator.h"
#include "tests/codecs/geo/geospot/GeospotTestWriter.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RowReaders.h"
#include "tests/support/ScratchSessionTest.h"

namespace spot_test {

using lumora_test::fileSpec;

class GeospotTest : public lumora_test::ScratchSessionTest {
protected:
    // Writes name.bil (the raw samples) and name.hdr; answers the image's path.
    std::string writeSet(const std::string& name, const SpotLayout& layout, const SampleFunction& sample,
                         const std::string& moreHeader = std::string())
    {
        fixture(name + ".hdr", text(headerText(layout, moreHeader)));
        return fixture(name + ".bil", rawImage(layout, sample));
    }
    // A set of the layout with the pattern's samples.
    std::string writePatternSet(const std::string& name, const SpotLayout& layout,
                                const std::string& moreHeader = std::string())
    {
        return writeSet(name, layout, pattern(layout), moreHeader);
    }
    static SampleFunction pattern(const SpotLayout& layout)
    {
        const int bits = layout.bits;
        return [bits](int b, int r, int c) { return patternSample(bits, b, r, c); };
    }
    // Writes an image file of that many bytes and the header text beside it.
    std::string writeHeaderAndImage(const std::string& name, const std::string& header, size_t imageBytes)
    {
        fixture(name + ".hdr", text(header));
        return fixture(name + ".bil", Bytes(imageBytes, 0));
    }
    // The header beside an image file of that many bytes.
    std::unique_ptr<SpotHeader> parseHeader(const std::string& name, const std::string& header, long long imageBytes)
    {
        const std::string headerPath = fixture(name + ".hdr", text(header));
        std::unique_ptr<SpotHeader> spot(new SpotHeader());
        spot->parse(codec_, nullptr, imageBytes, fileSpec(headerPath));
        return spot;
    }
    Imbra::ImageFormatCodec::FormatDecodability statusOf(const std::string& header, long long imageBytes)
    {
        return parseHeader("status", header, imageBytes)->status();
    }
    Imbra::ImageFormatCodec::FormatDecodability detect(const std::string& image,
                                                       Imbra::CompanionFileResolverInterface* resolver = nullptr)
    {
        return codec_.isDecodableFile(fileSpec(image), resolver);
    }
    std::unique_ptr<Imbra::ReadImageFileInterface> open(const std::string& image)
    {
        return std::unique_ptr<Imbra::ReadImageFileInterface>(codec_.newReadImageFile(fileSpec(image)));
    }
    static Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

    GeospotFormatCodec codec_;
};

// A read file with one of its frames.
struct OpenFrame {
    std::unique_ptr<Imbra::ReadImageFileInterface> file;
    std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame;
};

// Every row of the frame's iterator, each cut to its region's bytes.
inline lumora_test::Rows regionRows(Imbra::ReadImageFileFrameInterface& frame, size_t bytesEach)
{
    return lumora_test::cutRows(lumora_test::readRows(frame), bytesEach);
}

} // namespace spot_test
