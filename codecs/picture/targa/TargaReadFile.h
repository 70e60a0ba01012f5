#ifndef CODECS_PICTURE_TARGA_TARGAREADFILE_H
#define CODECS_PICTURE_TARGA_TARGAREADFILE_H

// Reading Targa images: the read file keeps the stream and everything read
// from the header; its single frame and that frame's row iterators work on
// that state and must not outlive the read file.

#include <memory>

#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/DataStream.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/StreamHolder.h"
#include "imbra/core/FileSpecifier.h"

class TargaFormatCodec;
class TargaRunLengthInput;

// What the header, colour map and extension area of a Targa file say.
struct TargaReadingState {
    static constexpr int HeaderBytes = 18;
    static constexpr int FooterBytes = 26;
    static constexpr int ExtensionBytes = 495;

    TargaReadingState();
    ~TargaReadingState();

    // Reads the header, footer, extension area and colour map from the stream.
    void read(Imbra::SeekableDataStreamInterface& stream);
    // Whether the rows of this combination of image type and depth can be
    // decoded (the row buffer is sized by the model, not by the depth).
    bool isDecodable() const;
    // Whether the pixel data the file holds could make the claimed image.
    bool fitsInFile() const;

    int width() const { return header[12] | header[13] << 8; }
    int height() const { return header[14] | header[15] << 8; }
    int depth() const { return header[16]; }
    int descriptor() const { return header[17]; }
    // Bytes a stored pixel takes (a depth of 15 is stored in two bytes).
    int pixelBytes() const { return (depth() + 7) / 8; }
    int bitsUsed() const;
    int orientation() const;

    unsigned char header[HeaderBytes];
    bool hasExtension;
    unsigned char extension[ExtensionBytes];
    int64_t pixelDataOffset;
    int64_t dataBytes;   // from the pixel data's offset to the end of the file
    int dataModelType;
    int fileRowBytes;
    int currentRow;
    unsigned char palette[256 * 3];
    int paletteEntries;
    std::unique_ptr<TargaRunLengthInput> runLengthInput;
    bool alpha;
    bool runLengthCoded;
};

class TargaReadFile : public Imbra::ReadImageFileInterface {
public:
    // The correlations may be null; the stream of the file is made here and
    // its exception passes to the caller.
    TargaReadFile(const TargaFormatCodec* codec, const Imbra::FileSpecifier& file,
                  std::unique_ptr<CorrelationPropertySetIterator> correlations);
    // On the caller's stream, which is never deleted.
    TargaReadFile(const TargaFormatCodec* codec, Imbra::SeekableDataStreamInterface* stream);
    TargaReadFile(const TargaReadFile&) = delete;
    TargaReadFile& operator=(const TargaReadFile&) = delete;

    const Imbra::ImageFormatCodec* formatCodec() const override;
    const Imbra::FileSpecifier& fileSpecifier() const override;
    int numberOfFiles() const override;
    Imbra::FileSpecifier getFile(int index) const override;
    // 1 while the stream is open for reading; 0 once the rows have been read.
    int numberOfFrames() const override;
    // Throws FormatCodecException "Corrupt image file" (8) for pixels this
    // reader cannot decode.
    Imbra::ReadImageFileFrameInterface* newFrame(int index) override;

    TargaReadingState& state() { return state_; }
    Imbra::SeekableDataStreamInterface* stream() { return stream_.get(); }
    // Ends reading: the stream is closed for good.
    void closeStream();

private:
    const TargaFormatCodec* codec_;
    Imbra::FileSpecifier file_;
    // Declared first: the reading state's run-length input reads it until the end.
    Imbra::StreamHolder<Imbra::SeekableDataStreamInterface> stream_;
    bool open_;
    std::unique_ptr<CorrelationPropertySetIterator> correlations_;
    TargaReadingState state_;
};

class TargaReadFileFrame : public Imbra::ReadImageFileFrameInterface {
public:
    // Reads the side files of the correlations, which may be null.
    TargaReadFileFrame(TargaReadFile* file, std::unique_ptr<CorrelationPropertySetIterator> correlations);
    TargaReadFileFrame(const TargaReadFileFrame&) = delete;
    TargaReadFileFrame& operator=(const TargaReadFileFrame&) = delete;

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
    Imbra::FormatCodecPropertySetIterator* newPropertySetIterator() override;
    // Always null: no property is looked up by name.
    Imbra::FormatCodecPropertyInterface* getProperty(const Imbra::StringBuffer& name) override;
    Imbra::FormatCodecPropertyInterface* getProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id) override;

private:
    TargaReadFile* file_;
    std::unique_ptr<CorrelationPropertySetIterator> correlations_;
};

#endif
