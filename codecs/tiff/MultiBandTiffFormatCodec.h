#ifndef CODECS_TIFF_MULTIBANDTIFFFORMATCODEC_H
#define CODECS_TIFF_MULTIBANDTIFFFORMATCODEC_H

// Band-separated multi-band TIFF files: uncompressed planar pages whose
// ImageDescription begins with the band-list text. Every sample plane of
// such a page is a frame of its own, 8-bit grey or 16-bit data. Read only,
// on paths only. The TIFF classes do the libtiff work.

#include <memory>
#include <vector>

#include <tiffio.h>

#include "codecs/tiff/TiffDirectory.h"
#include "codecs/tiff/TiffStreamBinding.h"
#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/ImageFormatCodec.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/core/FileSpecifier.h"

class QBTiffFormatCodec : public Imbra::ImageFormatCodec {
public:
    QBTiffFormatCodec();

    void codecVersion(int& major, int& minor, int& build) const override;
    void apiVersion(int& major, int& minor) const override;
    int capabilities() const override;
    bool canCreateFile(const Imbra::FileSpecifier& file) const override;
    bool hasWeakSignature() const override;
    bool usesCompanionFiles() const override;
    bool reservedQuery() const override;
    bool supportsAccess(int kind) const override;
    bool supportsProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id,
                          const Imbra::StringBuffer* name) const override;
    int numberOfExtensions() const override;
    void extension(int index, Imbra::StringBuffer& out) const override;
    bool formatName(Imbra::StringBuffer& out) const override;
    bool formatDescription(Imbra::StringBuffer& out) const override;
    void formatNotes(Imbra::StringBuffer& out) const override;
    // 0 when the file holds a band page, else 2.
    FormatDecodability isDecodableFile(const Imbra::FileSpecifier& file,
                                       Imbra::CompanionFileResolverInterface* resolver) const override;
    bool isCompatibleDataModel(const Imbra::DataModel& model, Imbra::Size size) const override;
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file,
                                                    Imbra::CompanionFileResolverInterface* resolver) const override;
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file) const override;
    Imbra::WriteImageFileInterface* newWriteImageFile() const override;
    Imbra::ReadImageFileInterface* reopenReadImageFile(const Imbra::ReadImageFileInterface& file) const override;

    // The name text of a TIFF property kind (0 .. 16); false for other kinds.
    virtual bool propertyName(int kind, Imbra::StringBuffer& out) const;

    static const char* const versionText;
};

class QBTiffFormatCodecApiVersion : public Imbra::FormatCodecApiVersionInterface {
};

// Whether a directory is a band page: uncompressed, 8 or 16 bits of
// unsigned samples, 3 or 4 separate planes of an RGB photometric, strips,
// the band-list description and (unless includeReduced) not a reduced image.
bool isBandListPage(const TiffDirectory& page, bool includeReduced);

// One frame of a multi-band file: a sample plane of a band page.
struct QBTiffBand {
    TiffDirectory page;
    int sample;
};

// Every band of every band page, in directory and sample order. Detection
// and the read file both take their bands from here, so that a file the
// codec claims always has its frames.
std::vector<QBTiffBand> listBands(TIFF* handle);

class QBTiffReadFile : public Imbra::ReadImageFileInterface {
public:
    // The correlations may be null. A file that does not open has no bands.
    QBTiffReadFile(const QBTiffFormatCodec* codec, const Imbra::FileSpecifier& file,
                   std::unique_ptr<CorrelationPropertySetIterator> correlations);
    QBTiffReadFile(const QBTiffReadFile&) = delete;
    QBTiffReadFile& operator=(const QBTiffReadFile&) = delete;

    const Imbra::ImageFormatCodec* formatCodec() const override;
    const Imbra::FileSpecifier& fileSpecifier() const override;
    int numberOfFiles() const override;
    Imbra::FileSpecifier getFile(int index) const override;
    int numberOfFrames() const override;
    Imbra::ReadImageFileFrameInterface* newFrame(int index) override;

private:
    const QBTiffFormatCodec* codec_;
    Imbra::FileSpecifier file_;
    std::unique_ptr<CorrelationPropertySetIterator> correlations_;
    std::vector<QBTiffBand> bands_;
};

class QBTiffReadFileFrame : public Imbra::ReadImageFileFrameInterface {
public:
    // Opens a libtiff handle of its own, kept until the frame is deleted;
    // the correlations are the read file's.
    QBTiffReadFileFrame(const Imbra::FileSpecifier& file, CorrelationPropertySetIterator* correlations,
                        const QBTiffBand& band);
    QBTiffReadFileFrame(const QBTiffReadFileFrame&) = delete;
    QBTiffReadFileFrame& operator=(const QBTiffReadFileFrame&) = delete;

    bool supportsReadMode(int mode) override;
    // The directory of the band's page.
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
    Imbra::FormatCodecPropertySetIterator* newPropertySetIterator() override;
    Imbra::FormatCodecPropertyInterface* getProperty(const Imbra::StringBuffer& name) override;
    Imbra::FormatCodecPropertyInterface* getProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id) override;

private:
    bool selectDirectory();

    Imbra::FileSpecifier file_;
    CorrelationPropertySetIterator* correlations_;
    TiffHandle handle_;
    QBTiffBand band_;
    int rows_;
    int columns_;
    int bitsPerSample_;
    int orientationTag_;
};

#endif
