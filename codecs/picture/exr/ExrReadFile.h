#ifndef CODECS_PICTURE_EXR_EXRREADFILE_H
#define CODECS_PICTURE_EXR_EXRREADFILE_H

// Reading OpenEXR files: the read file owns the OpenEXR input files; its
// frames borrow them and the side-file correlations, so the read file must
// outlive its frames.

#include <map>
#include <memory>
#include <exception>
#include <string>

#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfPixelType.h>
#include <OpenEXR/ImfTiledInputFile.h>

#include "imbra/codec/CodecErrors.h"
#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/core/FileSpecifier.h"

class EXRFormatCodec;

// Runs OpenEXR calls and turns their exceptions (a damaged file, a missing
// level, a failed allocation) into the library's exception.
template <typename Call>
auto callOpenExr(Call call) -> decltype(call())
{
    try {
        return call();
    } catch (const std::exception&) {
        Imbra::throwCorruptImageFile();
    }
}

class EXRReadFile : public Imbra::ReadImageFileInterface {
public:
    // The correlations may be null.
    EXRReadFile(const EXRFormatCodec* codec, const Imbra::FileSpecifier& file,
                std::unique_ptr<CorrelationPropertySetIterator> correlations);
    EXRReadFile(const EXRReadFile&) = delete;
    EXRReadFile& operator=(const EXRReadFile&) = delete;

    const Imbra::ImageFormatCodec* formatCodec() const override;
    const Imbra::FileSpecifier& fileSpecifier() const override;
    int numberOfFiles() const override;
    Imbra::FileSpecifier getFile(int index) const override;
    // One composite frame for the colour channels, one for the
    // luminance-chroma channels, one for every other channel.
    int numberOfFrames() const override;
    Imbra::ReadImageFileFrameInterface* newFrame(int index) override;

    // How many of the frames are composite (0, 1 or 2).
    int numberOfCompositeFrames() const;
    Imf::InputFile& inputFile() { return *input_; }
    // Null for a scan-line file.
    Imf::TiledInputFile* tiledInputFile() { return tiled_.get(); }
    CorrelationPropertySetIterator* correlations() { return correlations_.get(); }

private:
    const EXRFormatCodec* codec_;
    Imbra::FileSpecifier file_;
    std::unique_ptr<CorrelationPropertySetIterator> correlations_;
    std::unique_ptr<Imf::InputFile> input_;
    std::unique_ptr<Imf::TiledInputFile> tiled_;
};

class EXRReadFileFrame : public Imbra::ReadImageFileFrameInterface, public Imbra::SubSamplingInterface {
public:
    // Throws FormatCodecException "Corrupt image file" (8) for a channel of
    // an unknown pixel type or an unusable data window.
    EXRReadFileFrame(EXRReadFile* file, int index);

    // Sequential rows always; sub-sampled rows for the composite frame of a
    // tiled file with mip-map or rip-map levels.
    bool supportsReadMode(int mode) override;
    int frameIndex() override;
    void dimensions(int& rows, int& columns) override;
    int dataModelType() override;
    int dataType() override;
    int bitsUsedPerPixel() override;
    int sampleFormat() override;
    int packing() override;
    // Always top-left: OpenEXR places every row by its y coordinate whatever
    // order the file stores them in.
    int orientation() override;
    int paletteSize() override;
    void getPalette(int count, unsigned char* rgb) override;
    Imbra::RowIteratorInterface* newRowIterator() override;
    // Whether the tiles are square and size pixels on a side.
    bool hasSquareTiles(int count, int size) override;
    Imbra::FormatCodecPropertySetIterator* newPropertySetIterator() override;
    // Always null.
    Imbra::FormatCodecPropertyInterface* getProperty(const Imbra::StringBuffer& name) override;
    Imbra::FormatCodecPropertyInterface* getProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id) override;

    bool selectSubSampling(const Imbra::Size& full, const Imbra::Size& wanted, Imbra::Size& exact,
                           Imbra::Size& larger) override;

    // The level for a reduction by ratio among count levels: exact when a
    // power of two equals the ratio, else the coarser level that reduces
    // more and its finer neighbour.
    static void chooseExrLevel(double ratio, int count, int& coarser, int& finer);

private:
    struct Channel {
        Imf::PixelType type;
        int xSampling;
        int ySampling;
    };

    EXRReadFile* file_;
    int index_;
    int rows_;
    int columns_;
    bool tiled_;
    bool hasComposite_;
    bool compositeFrame_;
    std::map<std::string, Channel> channels_;
    std::string channelName_;
    Channel channel_;
    int dataModelType_;
    int dataType_;
    int bitsUsed_;
    int sampleFormat_;
};

#endif
