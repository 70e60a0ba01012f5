#ifndef CODECS_WAVELET_JPEG2000_JP2COMPRESSOR_H
#define CODECS_WAVELET_JPEG2000_JP2COMPRESSOR_H

// Hands a frame's record to the kit's JPEG 2000 encoder and feeds it the
// image line by line from the writer's row iterator: grey rows as they are,
// RGB rows (four bytes a pixel) split into three band lines.

#include "imbra/core/FileSpecifier.h"
#include "imbra/image/DataBuffer.h"
#include "platform/ecwkit/EcwJP2FileView.h"

namespace Imbra {
class RowIteratorInterface;
}

class CJp2Compressor : public CEcwJP2FileView {
public:
    // Starts the iterator's rows.
    CJp2Compressor(const Imbra::FileSpecifier& file, Imbra::RowIteratorInterface& rows, const EcwFileInfo& info);
    // Finishes the iterator's rows.
    ~CJp2Compressor() override;

    // Writes the file: 0 when the whole image was written; otherwise the
    // kit's status, and a file this call created is removed again. Throws
    // the stream's exception when the path cannot be opened.
    int compress();

protected:
    // The iterator's next row as band lines; 1 when the iterator asks to stop.
    int writeLineBands(uint8_t* const* lines) override;

private:
    Imbra::FileSpecifier file_;
    Imbra::RowIteratorInterface& rows_;
    EcwFileInfo info_;
    Imbra::DataBuffer row_;
};

#endif
