#ifndef CODECS_WAVELET_MRSIDCODEC_MRSIDREADFILE_H
#define CODECS_WAVELET_MRSIDCODEC_MRSIDREADFILE_H

// A MrSID file opened for reading: one MrSID image reader, shared by the
// file's one frame and its row iterators.

#include <memory>

#include "codecs/wavelet/mrsid/MrSIDImageReader.h"
#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/LowPassReductions.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/core/FileSpecifier.h"
#include "platform/sidkit/KitReferenceCountedObject.h"

class MrSidCorrelation;
class MrSidFormatCodec;

class MrSidReadFile : public Imbra::ReadImageFileInterface {
public:
    // Opens the reader; a file it cannot open leaves the read file without
    // one. The side-file correlations may be null.
    MrSidReadFile(const MrSidFormatCodec* codec, const Imbra::FileSpecifier& file,
                  std::unique_ptr<CorrelationPropertySetIterator> correlations);
    ~MrSidReadFile() override;

    const Imbra::ImageFormatCodec* formatCodec() const override;
    const Imbra::FileSpecifier& fileSpecifier() const override;
    int numberOfFiles() const override;
    Imbra::FileSpecifier getFile(int index) const override;
    int numberOfFrames() const override;
    // The one frame, whatever the index (built under the codecs' lock); null
    // without a reader.
    Imbra::ReadImageFileFrameInterface* newFrame(int index) override;

private:
    const MrSidFormatCodec* codec_;
    Imbra::FileSpecifier file_;
    Sidkit::KitReference<Sidkit::MrSIDImageReader> reader_;
    std::unique_ptr<CorrelationPropertySetIterator> correlations_;
};

class MrSidReadFileFrame : public Imbra::ReadImageFileFrameInterface,
                           public Imbra::SubSamplingInterface,
                           public Imbra::LowPassReductionsInterface {
public:
    // Both borrowed from the read file (correlations may be null); the side-
    // file correlations read their files for the image's size.
    MrSidReadFileFrame(Sidkit::MrSIDImageReader& reader, CorrelationPropertySetIterator* correlations);
    ~MrSidReadFileFrame() override;

    bool supportsReadMode(int mode) override;
    int frameIndex() override;
    void dimensions(int& rows, int& columns) override;
    // Gray of unsigned 8 bits, generic 16-bit data for gray of unsigned 16
    // bits, RGB (24 bits used in 32) for every RGB image, generic 64-bit data
    // for anything else.
    int dataModelType() override;
    int dataType() override;
    int bitsUsedPerPixel() override;
    int sampleFormat() override;
    int packing() override;
    int orientation() override;
    int paletteSize() override;
    void getPalette(int count, unsigned char* rgb) override;
    // Under the codecs' lock; null for generic 64-bit data.
    Imbra::RowIteratorInterface* newRowIterator() override;
    bool hasSquareTiles(int, int) override;
    Imbra::FormatCodecPropertySetIterator* newPropertySetIterator() override;
    Imbra::FormatCodecPropertyInterface* getProperty(const Imbra::StringBuffer& name) override;
    // 7: the image's correlation, else the first valid side-file one; 14:
    // sample format for 16-bit gray images.
    Imbra::FormatCodecPropertyInterface*
    getProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id) override;

    // The image's levels of reduction by powers of two: each halves the one
    // above, sides rounded down.
    bool selectSubSampling(const Imbra::Size& full, const Imbra::Size& wanted, Imbra::Size& exact,
                           Imbra::Size& nearest) override;
    bool hasLowPassReductions() override;

private:
    bool isSixteenBitGray() const;

    Sidkit::MrSIDImageReader& reader_;
    CorrelationPropertySetIterator* correlations_;
    int bitsUsed_, dataModelType_, dataType_;
};

#endif
