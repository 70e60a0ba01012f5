#ifndef CODECS_TIFF_IG4FORMATCODEC_H
#define CODECS_TIFF_IG4FORMATCODEC_H

// IG4 files: one bitonal image stored as CCITT Group 4 blocks of a fixed
// number of rows (bits of a coded byte least significant first), found
// through a block table that the file's trailer points to. Read only, on
// files only.

#include <memory>
#include <vector>

#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/DataStream.h"
#include "imbra/codec/ImageFormatCodec.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/core/FileSpecifier.h"

class CCITTDecoder;
class DecodeBlockStream;

class Ig4FormatCodec : public Imbra::ImageFormatCodec {
public:
    Ig4FormatCodec() = default;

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
    FormatDecodability isDecodableFile(const Imbra::FileSpecifier& file,
                                       Imbra::CompanionFileResolverInterface* resolver) const override;
    bool isCompatibleDataModel(const Imbra::DataModel& model, Imbra::Size size) const override;
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file,
                                                    Imbra::CompanionFileResolverInterface* resolver) const override;
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file) const override;
    Imbra::WriteImageFileInterface* newWriteImageFile() const override;
    Imbra::ReadImageFileInterface* reopenReadImageFile(const Imbra::ReadImageFileInterface& file) const override;

    static const char* const versionText;
};

class Ig4FormatCodecApiVersion : public Imbra::FormatCodecApiVersionInterface {
};

class Ig4ReadFile : public Imbra::ReadImageFileInterface {
public:
    // Opens a read stream on the file (throwing the stream's exception when
    // it cannot); the correlations may be null.
    Ig4ReadFile(const Ig4FormatCodec* codec, const Imbra::FileSpecifier& file,
                std::unique_ptr<CorrelationPropertySetIterator> correlations);
    Ig4ReadFile(const Ig4ReadFile&) = delete;
    Ig4ReadFile& operator=(const Ig4ReadFile&) = delete;

    const Imbra::ImageFormatCodec* formatCodec() const override;
    const Imbra::FileSpecifier& fileSpecifier() const override;
    int numberOfFiles() const override;
    Imbra::FileSpecifier getFile(int index) const override;
    int numberOfFrames() const override;
    // Throws FormatCodecException "Corrupt image file" (8) when the size
    // header, the trailer or the block table does not describe the image.
    Imbra::ReadImageFileFrameInterface* newFrame(int index) override;

private:
    const Ig4FormatCodec* codec_;
    Imbra::FileSpecifier file_;
    std::unique_ptr<FormatStreamIo> stream_;
    std::unique_ptr<CorrelationPropertySetIterator> correlations_;
};

// Where the coded blocks of an IG4 image lie.
struct Ig4BlockLayout {
    int rows = 0;
    int columns = 0;
    int rowsPerBlock = 0;
    std::vector<int64_t> offsets;
    std::vector<int64_t> sizes;

    // From the size header, the trailer and the block table; false unless
    // 1 to 256 blocks of at least one row cover every row, their offsets
    // ascend and every block lies inside the file.
    bool read(Imbra::SeekableDataStreamInterface& stream);
};

// Sub-regions come out of whole decoded rows.
class Ig4ReadFileFrame : public Imbra::ReadImageFileFrameInterface, public Imbra::RegionReadCostInterface {
public:
    // Opens a stream of its own; the correlations are the read file's.
    Ig4ReadFileFrame(const Imbra::FileSpecifier& file, CorrelationPropertySetIterator* correlations);
    bool isUsable() const { return usable_; }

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
    bool decodesWholeRows() override { return true; }
    bool hasSquareTiles(int, int) override;
    Imbra::FormatCodecPropertySetIterator* newPropertySetIterator() override;
    Imbra::FormatCodecPropertyInterface* getProperty(const Imbra::StringBuffer& name) override;
    Imbra::FormatCodecPropertyInterface* getProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id) override;

private:
    Imbra::FileSpecifier file_;
    FormatStreamIo stream_;
    CorrelationPropertySetIterator* correlations_;
    Ig4BlockLayout layout_;
    bool usable_;
};

class Ig4RowIteratorUC_1_1 : public Imbra::RowIteratorInterface {
public:
    // Reads the frame's stream, which must outlive the iterator.
    Ig4RowIteratorUC_1_1(Imbra::SeekableDataStreamInterface* stream, const Ig4BlockLayout& layout);
    ~Ig4RowIteratorUC_1_1() override;
    Ig4RowIteratorUC_1_1(const Ig4RowIteratorUC_1_1&) = delete;
    Ig4RowIteratorUC_1_1& operator=(const Ig4RowIteratorUC_1_1&) = delete;

    int rowBytes() override;
    // Loads and starts decoding a block at its first row; then decodes the row.
    void getRow(Imbra::DataBuffer& row) override;
    bool nextRow() override;
    int numberOfRows() override;
    int numberOfColumns() override;
    void firstRow() override;
    void finish() override;

private:
    void loadBlock(int block);

    Imbra::SeekableDataStreamInterface* stream_;
    Ig4BlockLayout layout_;
    int row_;
    int rowBytes_;
    std::vector<unsigned char> block_;
    std::vector<unsigned char> rowBuffer_;
    std::unique_ptr<DecodeBlockStream> blockStream_;
    std::unique_ptr<CCITTDecoder> decoder_;
    bool decoding_;
};

#endif
