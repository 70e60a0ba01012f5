#ifndef CODECS_PICTURE_HDR_HDRREADFILE_H
#define CODECS_PICTURE_HDR_HDRREADFILE_H

// Reading Radiance RGBE files: the read file parses the header once and
// shows a single frame of float RGB pixels.

#include <memory>

#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/core/FileSpecifier.h"

class HDRFormatCodec;
class HDRHeader;

class HDRReadFile : public Imbra::ReadImageFileInterface {
public:
    // The side-file correlations may be null. The header is parsed
    // here; a header that does not parse still gives a read file whose
    // frame shows the sizes found.
    HDRReadFile(const HDRFormatCodec* codec, const Imbra::FileSpecifier& file,
                std::unique_ptr<CorrelationPropertySetIterator> correlations);
    ~HDRReadFile() override;
    HDRReadFile(const HDRReadFile&) = delete;
    HDRReadFile& operator=(const HDRReadFile&) = delete;

    const Imbra::ImageFormatCodec* formatCodec() const override;
    const Imbra::FileSpecifier& fileSpecifier() const override;
    int numberOfFiles() const override;
    Imbra::FileSpecifier getFile(int index) const override;
    int numberOfFrames() const override;
    // Null for any index but 0.
    Imbra::ReadImageFileFrameInterface* newFrame(int index) override;

    const HDRHeader& header() const { return *header_; }

private:
    const HDRFormatCodec* codec_;
    Imbra::FileSpecifier file_;
    std::unique_ptr<CorrelationPropertySetIterator> correlations_;
    std::unique_ptr<HDRHeader> header_;
};

// Sub-regions come out of whole decoded rows.
class HDRReadFileFrame : public Imbra::ReadImageFileFrameInterface, public Imbra::RegionReadCostInterface {
public:
    // Borrows the header and the correlations (may be null), which are
    // given the frame's size and read from their side files.
    HDRReadFileFrame(int index, const HDRHeader& header, CorrelationPropertySetIterator* correlations);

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
    // The iterator borrows the header: it must not outlive the read file.
    Imbra::RowIteratorInterface* newRowIterator() override;
    bool decodesWholeRows() override { return true; }
    bool hasSquareTiles(int, int) override;
    Imbra::FormatCodecPropertySetIterator* newPropertySetIterator() override;
    Imbra::FormatCodecPropertyInterface* getProperty(const Imbra::StringBuffer& name) override;
    Imbra::FormatCodecPropertyInterface* getProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id) override;

private:
    int index_;
    const HDRHeader& header_;
};

#endif
