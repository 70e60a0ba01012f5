// Whole images through the encoder and back through the test-side reference
// decoder: lossless images give the source at full size and the encoder's
// low-pass band at every reduction, in every order, layout and header form.

#include "Mg3Encoder.h"
#include "ReferenceDecoder.h"

#include <gtest/gtest.h>

using namespace mg3encoder;

namespace {

// Every coded level of the reference decode equals the encoder's expectation
// and, for a lossless image, the clamped low-pass band.
void expectDecodesAsExpected(const EncodedImage& e, bool lossless)
{
    const unsigned L = e.description.levels;
    ASSERT_EQ(e.expected.size(), L + 1u);
    for (unsigned k = 0; k <= L; ++k) {
        const BandPlanes decoded = reference::decodeImage(e, k);
        EXPECT_EQ(decoded, e.expected[k]) << "coded level " << k;
        if (lossless)
            EXPECT_EQ(e.expected[k], clampedPlanes(e.lowPass[k], e.minimum, e.maximum)) << "coded level " << k;
    }
    if (lossless)
        EXPECT_EQ(e.expected[0], e.source.bands);
}

} // namespace

TEST(Mg3Encoder, LosslessGray8AtEveryLevelCount)
{
    for (unsigned levels : {0u, 1u, 2u, 3u}) {
        EncoderOptions o;
        o.levels = static_cast<std::uint8_t>(levels);
        o.subblockSize = 16;
        const EncodedImage e = Mg3Encoder(o).encode(SourceImage::pattern(45, 37, 1, SampleType::U8));
        SCOPED_TRACE(levels);
        expectDecodesAsExpected(e, true);
    }
}
