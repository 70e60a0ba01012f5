#ifndef CODECS_GEO_ARCINFO_BINARY_GRID_BAIGRIDREADFILE_H
#define CODECS_GEO_ARCINFO_BINARY_GRID_BAIGRIDREADFILE_H

// Reading an Arc/Info binary grid: one read file over the grid's dataset
// and its single frame, whose data model follows the output kind (8-bit
// gray or palette, 16- or 32-bit signed integers, 32-bit floats).

#include <memory>
#include <vector>

#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/core/FileSpecifier.h"

class BAIGridDataset;
class BAIGridFormatCodec;

class BAIGridReadFile : public Imbra::ReadImageFileInterface {
public:
    // Throws the dataset's IMBRAException when a required grid file cannot
    // be opened. An invalid grid gives a read file without files or frames.
    BAIGridReadFile(const BAIGridFormatCodec* codec, const Imbra::FileSpecifier& file,
                    std::unique_ptr<CorrelationPropertySetIterator> correlations);
    ~BAIGridReadFile() override;
    BAIGridReadFile(const BAIGridReadFile&) = delete;
    BAIGridReadFile& operator=(const BAIGridReadFile&) = delete;

    const Imbra::ImageFormatCodec* formatCodec() const override;
    const Imbra::FileSpecifier& fileSpecifier() const override;
    // The grid's component files, in the order they were opened.
    int numberOfFiles() const override;
    Imbra::FileSpecifier getFile(int index) const override;
    int numberOfFrames() const override;
    // The one frame for any index; null for an invalid grid.
    Imbra::ReadImageFileFrameInterface* newFrame(int index) override;

private:
    const BAIGridFormatCodec* codec_;
    Imbra::FileSpecifier file_;
    std::unique_ptr<CorrelationPropertySetIterator> correlations_;
    std::unique_ptr<BAIGridDataset> dataset_;
};

class BAIGridReadFileFrame : public Imbra::ReadImageFileFrameInterface {
public:
    // Borrows the dataset and the side-file correlations (may be null).
    BAIGridReadFileFrame(BAIGridDataset& dataset, CorrelationPropertySetIterator* correlations);
    ~BAIGridReadFileFrame() override;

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
    Imbra::RowIteratorInterface* newRowIterator() override;
    bool hasSquareTiles(int, int) override;
    // The grid's properties, then the valid side-file correlations; the
    // side files are read the first time.
    Imbra::FormatCodecPropertySetIterator* newPropertySetIterator() override;
    Imbra::FormatCodecPropertyInterface* getProperty(const Imbra::StringBuffer& name) override;
    Imbra::FormatCodecPropertyInterface*
    getProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id) override;

private:
    BAIGridDataset& dataset_;
    CorrelationPropertySetIterator* correlations_;
    bool sideFilesRead_;
    std::unique_ptr<Imbra::FormatCodecPropertySetIterator> properties_;
    int dataModelType_;
    int dataType_;
    int bitsUsed_;
    std::vector<unsigned char> palette_;
};

#endif
