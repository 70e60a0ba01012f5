#ifndef CODECS_GEO_DTED_DTEDREADFILE_H
#define CODECS_GEO_DTED_DTEDREADFILE_H

// Reading a DTED cell: one read file over its data set, listing the
// ".avg", ".min" and ".max" companions of a level-0 cell, and its single
// frame of signed 16-bit elevations stored one profile per row, which the
// library turns into north-up rows (orientation 6).

#include <memory>
#include <vector>

#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/core/FileSpecifier.h"

class DtedDataSet;
class DtedFormatCodec;

class DtedReadFile : public Imbra::ReadImageFileInterface {
public:
    // Never throws; a file that is not DTED gives no frame.
    DtedReadFile(const DtedFormatCodec* codec, const Imbra::FileSpecifier& file,
                 std::unique_ptr<CorrelationPropertySetIterator> correlations);
    ~DtedReadFile() override;
    DtedReadFile(const DtedReadFile&) = delete;
    DtedReadFile& operator=(const DtedReadFile&) = delete;

    const Imbra::ImageFormatCodec* formatCodec() const override;
    const Imbra::FileSpecifier& fileSpecifier() const override;
    // The cell, then its companions.
    int numberOfFiles() const override;
    Imbra::FileSpecifier getFile(int index) const override;
    // 1 for a valid cell, else 0.
    int numberOfFrames() const override;
    // Frame 0 while the file still passes the codec's detection.
    Imbra::ReadImageFileFrameInterface* newFrame(int index) override;

private:
    const DtedFormatCodec* codec_;
    Imbra::FileSpecifier file_;
    std::unique_ptr<DtedDataSet> dataSet_;
    std::unique_ptr<CorrelationPropertySetIterator> correlations_;
    std::vector<Imbra::FileSpecifier> companions_;
};

class DtedReadFileFrame : public Imbra::ReadImageFileFrameInterface {
public:
    // Borrows the data set and the side-file correlations (may be null).
    DtedReadFileFrame(DtedDataSet& dataSet, CorrelationPropertySetIterator* correlations);

    bool supportsReadMode(int mode) override;
    int frameIndex() override;
    // Longitude lines, latitude lines.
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
    // The header's properties, then the valid side-file correlations; the
    // side files are read the first time.
    Imbra::FormatCodecPropertySetIterator* newPropertySetIterator() override;
    Imbra::FormatCodecPropertyInterface* getProperty(const Imbra::StringBuffer& name) override;
    Imbra::FormatCodecPropertyInterface*
    getProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id) override;

private:
    DtedDataSet& dataSet_;
    CorrelationPropertySetIterator* correlations_;
    bool sideFilesRead_;
};

#endif
