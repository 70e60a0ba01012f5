#ifndef CODECS_GEO_AAIGRID_AAIGRIDREADFILE_H
#define CODECS_GEO_AAIGRID_AAIGRIDREADFILE_H

// Reading an Arc/Info ASCII grid: one read file over the dataset and its
// single frame of 32-bit samples.

#include <memory>

#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/core/FileSpecifier.h"

class AAIGridDataset;
class AAIGridFormatCodec;

class AAIGridReadFile : public Imbra::ReadImageFileInterface {
public:
    // Throws IMBRAException "Bad File name. Cannot open file." when the file
    // cannot be opened; a header that does not parse still gives a read
    // file with one frame, which has no size.
    AAIGridReadFile(const AAIGridFormatCodec* codec, const Imbra::FileSpecifier& file,
                    std::unique_ptr<CorrelationPropertySetIterator> correlations);
    ~AAIGridReadFile() override;
    AAIGridReadFile(const AAIGridReadFile&) = delete;
    AAIGridReadFile& operator=(const AAIGridReadFile&) = delete;

    const Imbra::ImageFormatCodec* formatCodec() const override;
    const Imbra::FileSpecifier& fileSpecifier() const override;
    int numberOfFiles() const override;
    // The grid file for any index.
    Imbra::FileSpecifier getFile(int index) const override;
    int numberOfFrames() const override;
    // Frame 0 while the file still passes the codec's detection.
    Imbra::ReadImageFileFrameInterface* newFrame(int index) override;

private:
    const AAIGridFormatCodec* codec_;
    Imbra::FileSpecifier file_;
    std::unique_ptr<CorrelationPropertySetIterator> correlations_;
    std::unique_ptr<AAIGridDataset> dataset_;
};

class AAIGridReadFileFrame : public Imbra::ReadImageFileFrameInterface {
public:
    // Borrows the dataset and the side-file correlations (may be null).
    AAIGridReadFileFrame(AAIGridDataset& dataset, CorrelationPropertySetIterator* correlations, bool geographic);
    ~AAIGridReadFileFrame() override;

    bool supportsReadMode(int mode) override;
    int frameIndex() override;
    // 0 and 0 for a grid whose header did not parse.
    void dimensions(int& rows, int& columns) override;
    int dataModelType() override;
    int dataType() override;
    int bitsUsedPerPixel() override;
    int sampleFormat() override;
    int packing() override;
    int orientation() override;
    int paletteSize() override;
    void getPalette(int count, unsigned char* rgb) override;
    Imbra::RowIteratorInterface* newRowIterator() override;
    bool hasSquareTiles(int, int) override;
    // The grid's four properties, then the valid side-file correlations;
    // null for a grid whose header did not parse.
    Imbra::FormatCodecPropertySetIterator* newPropertySetIterator() override;
    Imbra::FormatCodecPropertyInterface* getProperty(const Imbra::StringBuffer& name) override;
    Imbra::FormatCodecPropertyInterface*
    getProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id) override;

private:
    AAIGridDataset& dataset_;
    CorrelationPropertySetIterator* correlations_;
    bool geographic_;
    bool sideFilesRead_;
    std::unique_ptr<Imbra::FormatCodecPropertySetIterator> properties_;
};

#endif
