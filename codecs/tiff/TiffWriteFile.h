#ifndef CODECS_TIFF_TIFFWRITEFILE_H
#define CODECS_TIFF_TIFFWRITEFILE_H

// What the TIFF codec writes files with: one libtiff handle opened for
// writing, frames that each become one directory, and rows taken from a
// row iterator by scanline, by strip or by tile. A file whose first image
// passes what classic TIFF's 4-byte offsets reach is written as BigTIFF. A
// write that fails removes the file it created, writes its cause as a debug
// line ("no space left on device", the system's text of any other write
// error), and lets a library exception of the rows pass once the file is
// gone. What the writer holds at once fits a buffer's share of the memory
// budget: a strip or a row of tiles that cannot is a budget too small for
// the image (MemoryBudgetException).

#include <cstdint>
#include <string>

#include <tiffio.h>

#include "codecs/tiff/TiffOutputFile.h"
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
    bool writeFrameRows(TiffWriteFileFrame& frame, Imbra::RowIteratorInterface& rows);
    // Starts the file again as BigTIFF when the first frame needs it.
    bool chooseFormat(TiffWriteFileFrame& frame);
    bool writeRows(TiffWriteFileFrame& frame, Imbra::RowIteratorInterface& rows);
    // Marks the write failed and writes its cause as a debug line.
    void fail(const std::string& cause);
    // A writer of the frame from band readers; null when the frame's layout
    // does not suit one.
    TiffBandWriter* newBandWriter(TiffWriteFileFrame& frame, Imbra::RowBandSourceInterface& bands,
                                  std::int64_t rowBytes, int storedBits, bool packed);

    const TiffFormatCodec* codec_;
    Imbra::FileSpecifier file_;
    int framesWritten_;
    TiffOutputFile output_;
    TiffHandle handle_;
    bool bigTiff_ = false;
    bool created_;
    bool failed_;
    // Why the rows were not written, where the writer knows it.
    std::string cause_;
};

#endif
