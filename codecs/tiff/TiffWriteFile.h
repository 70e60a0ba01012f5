#ifndef CODECS_TIFF_TIFFWRITEFILE_H
#define CODECS_TIFF_TIFFWRITEFILE_H

// What the TIFF codec writes files with: one libtiff handle opened for
// writing, frames that each become one directory, and rows taken from a
// row iterator by scanline, by strip or by tile. A write that fails removes
// the file it created.

#include <cstdint>

#include <tiffio.h>

#include "codecs/tiff/TiffStreamBinding.h"
#include "imbra/codec/WriteImageFile.h"
#include "imbra/core/FileSpecifier.h"

class TiffBandWriter;
class TiffFormatCodec;
class TiffWriteFileFrame;

namespace Imbra {
class RowBandSourceInterface;
}

class TiffWriteFile : public Imbra::WriteImageFileInterface {
public:
    explicit TiffWriteFile(const TiffFormatCodec* codec);
    TiffWriteFile(const TiffWriteFile&) = delete;
    TiffWriteFile& operator=(const TiffWriteFile&) = delete;
    // Closes the file; removes it when this write file created it and no
    // frame was written completely.
    ~TiffWriteFile() override;

    Imbra::WriteImageFileFrameInterface* newFrame() override;
    const Imbra::ImageFormatCodec* formatCodec() const override;
    // Type 0 only; opens (creates or truncates) the file.
    bool setFileSpecifier(const Imbra::FileSpecifier& file) override;
    const Imbra::FileSpecifier& fileSpecifier() const override { return file_; }
    int numberOfFrames() override { return 1; }
    Imbra::FileSpecifier getFileSpecifier(int) override { return file_; }
    // The number of frames written; unchanged when the frame is foreign, its
    // size differs from the rows', or any write fails (the rest of the rows
    // is then not pulled).
    int writeFrame(Imbra::WriteImageFileFrameInterface* frame, Imbra::RowIteratorInterface* rows) override;

private:
    void close();
    bool writeRows(TiffWriteFileFrame& frame, Imbra::RowIteratorInterface& rows);
    // A writer of the frame from band readers; null when the frame's layout
    // does not suit one.
    TiffBandWriter* newBandWriter(TiffWriteFileFrame& frame, Imbra::RowBandSourceInterface& bands,
                                  std::int64_t rowBytes, int storedBits, bool packed);

    const TiffFormatCodec* codec_;
    Imbra::FileSpecifier file_;
    int framesWritten_;
    TiffHandle handle_;
    bool created_;
    bool failed_;
};

#endif
