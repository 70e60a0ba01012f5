#ifndef CODECS_TIFF_RLCFORMATCODEC_H
#define CODECS_TIFF_RLCFORMATCODEC_H

// RLC files: bitonal images stored as big-endian run lists, one list a row.
// A trailer at the end of a file may list further images held in other RLC
// files, each of which becomes a frame. Read only, on files and on a
// caller's seekable stream.

#include <memory>
#include <vector>

#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/DataStream.h"
#include "imbra/codec/ImageFormatCodec.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/StreamHolder.h"
#include "imbra/core/FileSpecifier.h"


class RlcFormatCodec : public Imbra::ImageFormatCodec, public Imbra::ImageFormatCodecStreamingInterface {
public:
    RlcFormatCodec() = default;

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
    // 0 for run data that passes the check, 3 for a file with a trailer whose
    // run data fails it, 2 otherwise.
    FormatDecodability isDecodableFile(const Imbra::FileSpecifier& file,
                                       Imbra::CompanionFileResolverInterface* resolver) const override;
    bool isCompatibleDataModel(const Imbra::DataModel& model, Imbra::Size size) const override;
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file,
                                                    Imbra::CompanionFileResolverInterface* resolver) const override;
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file) const override;
    Imbra::WriteImageFileInterface* newWriteImageFile() const override;
    Imbra::ReadImageFileInterface* reopenReadImageFile(const Imbra::ReadImageFileInterface& file) const override;

    Imbra::ReadImageFileInterface* newReadImageFile(Imbra::DataStreamInterface* stream) const override;
    Imbra::WriteImageFileInterface* newWriteImageFile(Imbra::DataStreamInterface* stream) const override;

    // The check of the run data from byte 0 of a stream of the given size.
    static bool runDataPasses(Imbra::SeekableDataStreamInterface& stream, int64_t size, bool hasTrailer);

    static const char* const versionText;
};

class RlcFormatCodecApiVersion : public Imbra::FormatCodecApiVersionInterface {
};

class RlcReadFile : public Imbra::ReadImageFileInterface {
public:
    // The correlations may be null. The frame list is built here; the
    // file's own stream is opened for that only (an unopenable file throws
    // the stream's exception).
    RlcReadFile(const RlcFormatCodec* codec, const Imbra::FileSpecifier& file,
                std::unique_ptr<CorrelationPropertySetIterator> correlations,
                Imbra::CompanionFileResolverInterface* resolver);
    // On the caller's stream, which is not owned; a stream that cannot seek
    // gives an empty frame list.
    RlcReadFile(const RlcFormatCodec* codec, Imbra::DataStreamInterface* stream);
    RlcReadFile(const RlcReadFile&) = delete;
    RlcReadFile& operator=(const RlcReadFile&) = delete;

    const Imbra::ImageFormatCodec* formatCodec() const override;
    const Imbra::FileSpecifier& fileSpecifier() const override;
    int numberOfFiles() const override;
    Imbra::FileSpecifier getFile(int index) const override;
    int numberOfFrames() const override;
    // Throws the stream's exception when the frame's file cannot be opened,
    // and FormatCodecException "Corrupt image file" (8) when its size header
    // cannot be read or gives no pixels.
    Imbra::ReadImageFileFrameInterface* newFrame(int index) override;

    // The file named by a version-4 image record: its base name in the
    // folder of the image. False unless that is a regular file.
    static bool resolveNamedFile(const Imbra::FileSpecifier& image, const std::string& name,
                                 Imbra::FileSpecifier& out);

private:
    struct FrameEntry {
        Imbra::FileSpecifier file;
        int trailerEntry;
    };

    void buildFrameList(Imbra::SeekableDataStreamInterface& stream);

    const RlcFormatCodec* codec_;
    Imbra::CompanionFileResolverInterface* resolver_;
    Imbra::FileSpecifier file_;
    std::unique_ptr<CorrelationPropertySetIterator> correlations_;
    Imbra::SeekableDataStreamInterface* stream_;
    std::vector<FrameEntry> frames_;
};

// Sub-regions come out of whole decoded rows.
class RlcReadFileFrame : public Imbra::ReadImageFileFrameInterface, public Imbra::RegionReadCostInterface {
public:
    // stream is the frame's own or the caller's.
    RlcReadFileFrame(int index, const Imbra::FileSpecifier& image, int trailerEntry,
                     Imbra::StreamHolder<Imbra::SeekableDataStreamInterface> stream,
                     CorrelationPropertySetIterator* correlations);
    RlcReadFileFrame(const RlcReadFileFrame&) = delete;
    RlcReadFileFrame& operator=(const RlcReadFileFrame&) = delete;
    bool hasPixels() const { return rows_ >= 1 && columns_ >= 1; }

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
    int index_;
    Imbra::FileSpecifier image_;
    int trailerEntry_;
    Imbra::StreamHolder<Imbra::SeekableDataStreamInterface> stream_;
    CorrelationPropertySetIterator* correlations_;
    int rows_;
    int columns_;
};

class RlcRowIteratorUC_1_1 : public Imbra::RowIteratorInterface {
public:
    RlcRowIteratorUC_1_1(Imbra::SeekableDataStreamInterface* stream, int rows, int columns);

    int rowBytes() override;
    // Rows are read in order, each once. Runs outside the row are clipped,
    // and pairs beyond what a row can hold are read past and ignored.
    void getRow(Imbra::DataBuffer& row) override;
    bool nextRow() override;
    int numberOfRows() override;
    int numberOfColumns() override;
    void firstRow() override;
    void finish() override;

private:
    bool readValues(int count);

    Imbra::SeekableDataStreamInterface* stream_;
    int rows_;
    int columns_;
    int row_;
    int rowBytes_;
    int maximumPairs_;
    std::vector<unsigned char> runs_;
    int nextCount_;
    bool dataEnded_;
};

#endif
