#ifndef CODECS_WAVELET_ECWCODEC_ECWREADFILE_H
#define CODECS_WAVELET_ECWCODEC_ECWREADFILE_H

// An ECW file opened for reading: one frame, described from the file's
// header. The frame keeps no view open; each row iterator opens its own.

#include <memory>

#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/LowPassReductions.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/core/FileSpecifier.h"

class EcwCorrelation;
class EcwFormatCodec;

class EcwReadFile : public Imbra::ReadImageFileInterface {
public:
    // The side-file correlations may be null.
    EcwReadFile(const EcwFormatCodec* codec, const Imbra::FileSpecifier& file,
                std::unique_ptr<CorrelationPropertySetIterator> correlations);
    ~EcwReadFile() override;

    const Imbra::ImageFormatCodec* formatCodec() const override;
    const Imbra::FileSpecifier& fileSpecifier() const override;
    int numberOfFiles() const override;
    Imbra::FileSpecifier getFile(int index) const override;
    int numberOfFrames() const override;
    // The one frame, whatever the index; built under the codecs' lock.
    Imbra::ReadImageFileFrameInterface* newFrame(int index) override;

private:
    const EcwFormatCodec* codec_;
    Imbra::FileSpecifier file_;
    std::unique_ptr<CorrelationPropertySetIterator> correlations_;
};

class EcwReadFileFrame : public Imbra::ReadImageFileFrameInterface,
                         public Imbra::SubSamplingInterface,
                         public Imbra::LowPassReductionsInterface {
public:
    // Reads the header through a view it closes again. A file that cannot be
    // read gives a frame of 0 x 0 without correlation or row iterator. The
    // side-file correlations (borrowed, may be null) read their files.
    EcwReadFileFrame(const Imbra::FileSpecifier& file, CorrelationPropertySetIterator* correlations);
    ~EcwReadFileFrame() override;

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
    // One 8-bit band, three bands as RGB with 0xFF in the fourth byte, four
    // bands with 0 in it; null for any other band count. Built under the
    // codecs' lock.
    Imbra::RowIteratorInterface* newRowIterator() override;
    bool hasSquareTiles(int, int) override;
    // The file's correlation, then the valid side-file ones; null when there is none.
    Imbra::FormatCodecPropertySetIterator* newPropertySetIterator() override;
    Imbra::FormatCodecPropertyInterface* getProperty(const Imbra::StringBuffer& name) override;
    Imbra::FormatCodecPropertyInterface*
    getProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id) override;

    // The file's stored levels below full resolution: each halves the one
    // above, sides rounded up. Any smaller size is delivered, as the
    // decoder's views deliver it.
    bool selectSubSampling(const Imbra::Size& full, const Imbra::Size& wanted, Imbra::Size& exact,
                           Imbra::Size& nearest) override;
    bool hasLowPassReductions() override;

private:
    Imbra::FileSpecifier file_;
    CorrelationPropertySetIterator* correlations_;
    std::unique_ptr<EcwCorrelation> correlation_;
    int columns_ = 0, rows_ = 0;
    // Stored levels: the reduced resolutions below full.
    int levels_ = 0;
    int bitsUsed_, dataModelType_, dataType_;
};

#endif
