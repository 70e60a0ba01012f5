#ifndef CODECS_PICTURE_PCX_PCXREADFILE_H
#define CODECS_PICTURE_PCX_PCXREADFILE_H

// Reading PCX images: the read file checks the header; its frame reads the
// header and palette once and hands out row iterators over its stream.

#include <cstdint>
#include <memory>

#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/DataStream.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/StreamHolder.h"
#include "imbra/core/FileSpecifier.h"

class PcxFormatCodec;

// The fields of the 128-byte header.
struct PcxHeader {
    static constexpr int Bytes = 128;

    unsigned char bytes[Bytes] = {};

    // False unless the manufacturer, version and encoding are known.
    bool isValid() const;
    int version() const { return bytes[1]; }
    bool runLengthCoded() const { return bytes[2] == 1; }
    int bitsPerPlane() const { return bytes[3]; }
    int planes() const { return bytes[65]; }
    int planeBits() const { return planes() * bitsPerPlane(); }
    int columns() const;
    int rows() const;
    int horizontalDpi() const { return Imbra::littleEndian16(bytes + 12); }
    int verticalDpi() const { return Imbra::littleEndian16(bytes + 14); }
    int bytesPerLine() const { return Imbra::littleEndian16(bytes + 66); }
    int paletteInformation() const { return Imbra::littleEndian16(bytes + 68); }
};

class PcxReadFile : public Imbra::ReadImageFileInterface {
public:
    // The correlations may be null.
    PcxReadFile(const PcxFormatCodec* codec, const Imbra::FileSpecifier& file,
                std::unique_ptr<CorrelationPropertySetIterator> correlations);
    // On the caller's stream, which is never deleted.
    PcxReadFile(const PcxFormatCodec* codec, Imbra::SeekableDataStreamInterface* stream);
    PcxReadFile(const PcxReadFile&) = delete;
    PcxReadFile& operator=(const PcxReadFile&) = delete;

    const Imbra::ImageFormatCodec* formatCodec() const override;
    const Imbra::FileSpecifier& fileSpecifier() const override;
    int numberOfFiles() const override;
    Imbra::FileSpecifier getFile(int index) const override;
    int numberOfFrames() const override;
    // Null for a header that fails its check. Making a frame on a file whose
    // stream cannot be made lets the stream's exception pass; pixels of a
    // layout this reader cannot decode throw FormatCodecException
    // "Corrupt image file" (8).
    Imbra::ReadImageFileFrameInterface* newFrame(int index) override;

private:
    const PcxFormatCodec* codec_;
    Imbra::FileSpecifier file_;
    Imbra::SeekableDataStreamInterface* stream_;
    std::unique_ptr<CorrelationPropertySetIterator> correlations_;
};

// Sub-regions come out of whole decoded rows.
class PcxReadFileFrame : public Imbra::ReadImageFileFrameInterface, public Imbra::RegionReadCostInterface {
public:
    // The correlations may be null.
    PcxReadFileFrame(Imbra::StreamHolder<Imbra::SeekableDataStreamInterface> stream,
                     std::unique_ptr<CorrelationPropertySetIterator> correlations, const Imbra::FileSpecifier& file);
    PcxReadFileFrame(const PcxReadFileFrame&) = delete;
    PcxReadFileFrame& operator=(const PcxReadFileFrame&) = delete;

    // Whether a row iterator exists for the header's planes and bits.
    bool isDecodable() const;
    // Whether the data behind the header could make the claimed scan lines.
    bool fitsInFile();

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
    // A decoder of the whole frame from its first row.
    Imbra::RowIteratorInterface* newDecoder();
    void readHeader();
    void readSideFiles();
    bool hasDensity() const;

    Imbra::FileSpecifier file_;
    Imbra::StreamHolder<Imbra::SeekableDataStreamInterface> stream_;
    std::unique_ptr<CorrelationPropertySetIterator> correlations_;
    PcxHeader header_;
    int planeBits_;
    int rows_;
    int columns_;
    int paletteEntries_;
    int dataModelType_;
    int dataType_;
    unsigned char palette_[256 * 3];
    bool hasFullPalette_;
};

#endif
