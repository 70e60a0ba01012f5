/*
 * Puts ECW and JPEG 2000 files behind one interface. A non-null ecwView_ means an ECW file is open
 * and calls go to the ECW decoder; otherwise they go to the JPEG 2000 base class. The two are not
 * open together, since each open closes what was open before.
 */
#include "platform/ecwkit/EcwFile.h"

#include "codecs/wavelet/ecw/EcwView.h"
#include "imbra/core/TextConversion.h"

CEcwFile::CEcwFile() = default;

CEcwFile::~CEcwFile()
{
    if (ecwView_)
        EcwCbmDestroyView(ecwView_, true);
}

int CEcwFile::open(const std::u16string& path)
{
    close(true);
    const std::string name = Imbra::utf16ToUtf8(path);
    EcwView* view = nullptr;
    // Any failure of the ECW decoder leads to the JPEG 2000 attempt below, so the status for a
    // file that is neither kind comes from the base class.
    if (!name.empty() && EcwCbmCreateView(name.c_str(), &view, nullptr) == EcwSuccess) {
        ecwView_ = view;
        return EcwSuccess;
    }
    return CEcwJP2FileView::open(path);
}

int CEcwFile::close(bool freeCache)
{
    if (ecwView_) {
        EcwCbmDestroyView(ecwView_, freeCache);
        ecwView_ = nullptr;
    }
    return CEcwJP2FileView::close(freeCache);
}

int CEcwFile::fileType() const { return ecwView_ ? EcwFileTypeEcw : CEcwJP2FileView::fileType(); }

const EcwFileInfo* CEcwFile::fileInfo() const
{
    if (!ecwView_)
        return CEcwJP2FileView::fileInfo();
    const EcwFileInfo* info = nullptr;
    return EcwCbmViewFileInfo(ecwView_, &info) == EcwSuccess ? info : nullptr;
}

int CEcwFile::setView(uint32_t bandCount, const uint32_t* bands, uint32_t outputWidth, uint32_t outputHeight,
                      uint32_t startColumn, uint32_t startRow, uint32_t endColumn, uint32_t endRow)
{
    if (!ecwView_)
        return CEcwJP2FileView::setView(bandCount, bands, outputWidth, outputHeight, startColumn, startRow, endColumn,
                                        endRow);
    // The decoder takes the window before the output size, the reverse of this method's order, and
    // the same window is passed a second time after the size.
    return EcwCbmSetViewWindow(ecwView_, bandCount, bands, startColumn, startRow, endColumn, endRow, outputWidth,
                               outputHeight, startColumn, startRow, endColumn, endRow);
}

int CEcwFile::readLineBands(uint8_t* const* lines)
{
    return ecwView_ ? EcwCbmReadViewLineBands(ecwView_, lines) : CEcwJP2FileView::readLineBands(lines);
}

int CEcwFile::readLineRgba(uint8_t* pixels)
{
    return ecwView_ ? EcwCbmReadViewLinePacked(ecwView_, pixels, EcwRGBA) : CEcwJP2FileView::readLineRgba(pixels);
}
