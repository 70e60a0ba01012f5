#ifndef CODECS_WAVELET_JPEG2000_JPEG2000READFILE_H
#define CODECS_WAVELET_JPEG2000_JPEG2000READFILE_H

// A JPEG 2000 file opened for reading: one frame, which keeps the kit's file
// open for its lifetime; its row iterators read through that file and must
// be deleted before the frame, and used one at a time.

#include <memory>

#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/LowPassReductions.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/core/FileSpecifier.h"
#include "platform/ecwkit/EcwFile.h"

class Jpeg2000Correlation;
class Jpeg2000FormatCodec;
class Jpeg2000StringProperty;

class Jpeg2000ReadFile : public Imbra::ReadImageFileInterface {
public:
    // The side-file correlations may be null.
    Jpeg2000ReadFile(const Jpeg2000FormatCodec* codec, const Imbra::FileSpecifier& file,
                     std::unique_ptr<CorrelationPropertySetIterator> correlations);
    ~Jpeg2000ReadFile() override;

    const Imbra::ImageFormatCodec* formatCodec() const override;
    const Imbra::FileSpecifier& fileSpecifier() const override;
    int numberOfFiles() const override;
    Imbra::FileSpecifier getFile(int index) const override;
    int numberOfFrames() const override;
    // Null for any index but 0.
    Imbra::ReadImageFileFrameInterface* newFrame(int index) override;

private:
    const Jpeg2000FormatCodec* codec_;
    Imbra::FileSpecifier file_;
    std::unique_ptr<CorrelationPropertySetIterator> correlations_;
};

class Jpeg2000ReadFileFrame : public Imbra::ReadImageFileFrameInterface,
                              public Imbra::SubSamplingInterface,
                              public Imbra::LowPassReductionsInterface {
public:
    // A file the kit cannot open gives a frame of 0 x 0 without properties
    // or row iterator. The side-file correlations (borrowed, may be null)
    // read their files.
    Jpeg2000ReadFileFrame(const Imbra::FileSpecifier& file, CorrelationPropertySetIterator* correlations);
    ~Jpeg2000ReadFileFrame() override;

    bool supportsReadMode(int mode) override;
    int frameIndex() override;
    void dimensions(int& rows, int& columns) override;
    int dataModelType() override;
    int dataType() override;
    int bitsUsedPerPixel() override;
    int sampleFormat() override;
    int packing() override;
    int orientation() override;
    int paletteSize() override;
    void getPalette(int count, unsigned char* rgb) override;
    // One 8-bit band, or three bands as RGB with 0xFF in the fourth byte
    // (files of four bands too); null for other band counts.
    Imbra::RowIteratorInterface* newRowIterator() override;
    bool hasSquareTiles(int, int) override;
    // The correlation, datum and projection the file has, then the valid side-file correlations.
    Imbra::FormatCodecPropertySetIterator* newPropertySetIterator() override;
    // The first valid side-file correlation of that name.
    Imbra::FormatCodecPropertyInterface* getProperty(const Imbra::StringBuffer& name) override;
    Imbra::FormatCodecPropertyInterface*
    getProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id) override;

    // The file's own reduced resolutions: each halves the one above, sides
    // rounded up. Any smaller size is delivered, sampled from the smallest
    // level at or above it.
    bool selectSubSampling(const Imbra::Size& full, const Imbra::Size& wanted, Imbra::Size& exact,
                           Imbra::Size& nearest) override;
    bool hasLowPassReductions() override;

private:
    CEcwFile kitFile_;
    CorrelationPropertySetIterator* correlations_;
    std::unique_ptr<Jpeg2000Correlation> correlation_;
    std::unique_ptr<Jpeg2000StringProperty> datum_, projection_;
    int columns_ = 0, rows_ = 0;
    int bitsUsed_, dataModelType_, dataType_;
};

#endif
