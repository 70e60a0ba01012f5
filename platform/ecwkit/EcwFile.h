#ifndef PLATFORM_ECWKIT_ECWFILE_H
#define PLATFORM_ECWKIT_ECWFILE_H

// The kit's file: an ECW file (file type 1, read by the ECW decoder through
// a view of its file cache) or a JPEG 2000 file (file type 2, the JPEG 2000
// view it derives from). Both answer the same file information, set-view and
// line reads. ECW files are opened by name only; a stream is read as JPEG
// 2000.

#include "platform/ecwkit/EcwJP2FileView.h"

struct EcwView;

class CEcwFile : public CEcwJP2FileView {
public:
    CEcwFile();
    ~CEcwFile() override;

    int open(const std::u16string& path) override;
    using CEcwJP2FileView::open;
    // Closes the ECW view, freeing the file's cached blocks when it was the
    // file's last view and freeCache is set.
    int close(bool freeCache) override;
    int fileType() const override;
    const EcwFileInfo* fileInfo() const override;
    int setView(uint32_t bandCount, const uint32_t* bands, uint32_t outputWidth, uint32_t outputHeight,
                uint32_t startColumn, uint32_t startRow, uint32_t endColumn, uint32_t endRow) override;
    int readLineBands(uint8_t* const* lines) override;
    int readLineRgba(uint8_t* pixels) override;

private:
    EcwView* ecwView_ = nullptr;
};

#endif
