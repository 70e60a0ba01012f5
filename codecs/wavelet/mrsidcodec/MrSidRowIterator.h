#ifndef CODECS_WAVELET_MRSIDCODEC_MRSIDROWITERATOR_H
#define CODECS_WAVELET_MRSIDCODEC_MRSIDROWITERATOR_H

// Rows of a MrSID frame: a region of the image, at full size or reduced by
// the power of two nearest to the region's ratio to the output size (the
// reader decodes at that magnification; nothing is scaled here). Rows are
// decoded in strips of at least 10 rows whose rows and scene take up to
// 200 MiB together, fewer where they would pass a buffer's share of the
// memory budget, each one scene read under the codecs' lock. Gray rows hold 8- or 16-bit
// samples (16 in the machine's order), RGB rows 4 bytes a pixel: the most
// significant byte of each of the first three samples, then 0xFF. A budget
// too small for a single row throws MemoryBudgetException from firstRow, and
// one too small for the reader's decoding of a strip from getRow. Coded data
// that does not make up the image it claims throws FormatCodecException
// "Corrupt image file" from firstRow, before the strip is allocated; a scene
// the reader cannot decode throws it from getRow.

#include <cstdint>
#include <memory>

#include "codecs/wavelet/WindowRowIterator.h"

namespace Sidkit {
class KitImage;
class KitSceneBuffer;
class KitSceneNavigator;
class MrSIDImageReader;
} // namespace Sidkit

// The halvings the image can be read at: round(-log2(its minimum
// magnification)), halves rounded up.
int mrsidReductionLevels(const Sidkit::KitImage& image);

class MrSidRowIteratorUC : public WindowRowIterator {
public:
    static constexpr int64_t StripBytes = 209715200;
    static constexpr int FewestStripRows = 10;

    // The reader is borrowed from the frame's read file. bitsPerPixel: 8, 16
    // or 32.
    MrSidRowIteratorUC(Sidkit::MrSIDImageReader& reader, int bitsPerPixel);
    ~MrSidRowIteratorUC() override;
    MrSidRowIteratorUC(const MrSidRowIteratorUC&) = delete;
    MrSidRowIteratorUC& operator=(const MrSidRowIteratorUC&) = delete;

    int rowBytes() override;
    void getRow(Imbra::DataBuffer& row) override;
    bool nextRow() override;
    void firstRow() override;
    void finish() override;
    // Reduces only to a size smaller than the whole image in both directions.
    void setOutputSize(const Imbra::Size& size) override;

    // Of the pass firstRow prepared.
    int reductionLevel() const { return level_; }
    int stripHeight() const { return stripRows_; }

private:
    void prepareDecoding();
    void decodeStrip();
    void exportRgb(const Sidkit::KitSceneBuffer& scene);

    Sidkit::MrSIDImageReader& reader_;
    std::unique_ptr<Sidkit::KitSceneNavigator> navigator_;
    int bits_;
    int level_ = 0;
    int64_t currentRow_ = 0;
    int outputColumns_ = 0, outputRows_ = 0;
    int64_t rowBytes_ = 0;
    std::unique_ptr<unsigned char[]> strip_;
    int stripRows_ = 0;
    int rowInStrip_ = 0;
    bool decodeNext_ = false;
};

#endif
