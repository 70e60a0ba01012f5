/*
 * Delivers a frame's rows from a view set on the kit file, one decoded line per getRow. firstRow
 * must come first: it sets the view and stores its status, and rowData, which both getRow versions
 * call, turns a bad status or a short buffer into an exception. The kit file belongs to the frame,
 * and the stored view number tells finish which view to end.
 */
#include "codecs/wavelet/jpeg2000/Jpeg2000RowIterator.h"

#include "codecs/wavelet/ecw/EcwStatus.h"
#include "imbra/codec/CodecErrors.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/image/DataBuffer.h"
#include "platform/ecwkit/EcwFile.h"

using namespace Imbra;

Jpeg2000RowIteratorUC::Jpeg2000RowIteratorUC(CEcwFile& file, int rows, int columns, std::vector<uint32_t> bands)
    : WindowRowIterator(rows, columns), file_(file), bands_(std::move(bands)), viewStatus_(EcwInvalidView)
{}

Jpeg2000RowIteratorUC::~Jpeg2000RowIteratorUC() { finish(); }

void Jpeg2000RowIteratorUC::firstRow()
{
    file_.setReadAhead(true);
    // A refusal is not thrown here but kept for the first getRow. The clamps stop a negative size
    // from turning into a huge unsigned one.
    viewStatus_ = file_.setView(uint32_t(bands_.size()), bands_.data(), uint32_t(std::max(numberOfColumns(), 0)),
                                uint32_t(std::max(numberOfRows(), 0)), uint32_t(startColumn()), uint32_t(startRow()),
                                uint32_t(endColumn()), uint32_t(endRow()));
    viewNumber_ = file_.viewNumber();
}

void Jpeg2000RowIteratorUC::finish()
{
    if (viewNumber_)
        file_.endView(viewNumber_);
    // Clearing the number makes a second finish, such as the destructor's, do nothing.
    viewNumber_ = 0;
}

unsigned char* Jpeg2000RowIteratorUC::rowData(DataBuffer& row)
{
    if (viewStatus_ == EcwNoMemory)
        throwMemoryBudgetTooSmall();
    if (viewStatus_ != EcwSuccess)
        throwCorruptImageFile();
    if (row.length() < rowBytes())
        throwCodecError("Invalid parameter", FormatCodecException::InvalidParameter);
    return row.data();
}

Jpeg2000RowIteratorUC_8_8::Jpeg2000RowIteratorUC_8_8(CEcwFile& file, int rows, int columns)
    : Jpeg2000RowIteratorUC(file, rows, columns, {0})
{}

int Jpeg2000RowIteratorUC_8_8::rowBytes() { return numberOfColumns(); }

void Jpeg2000RowIteratorUC_8_8::getRow(DataBuffer& row)
{
    uint8_t* lines[1] = {rowData(row)};
    if (file().readLineBands(lines) != EcwSuccess)
        throwCorruptImageFile();
}

Jpeg2000RowIteratorUC_24_32::Jpeg2000RowIteratorUC_24_32(CEcwFile& file, int rows, int columns)
    : Jpeg2000RowIteratorUC(file, rows, columns, {0, 1, 2})
{}

int Jpeg2000RowIteratorUC_24_32::rowBytes() { return 4 * numberOfColumns(); }

void Jpeg2000RowIteratorUC_24_32::getRow(DataBuffer& row)
{
    uint8_t* pixels = rowData(row);
    if (file().readLineRgba(pixels) != EcwSuccess)
        throwCorruptImageFile();
    const int bytes = rowBytes();
    // For 3 columns the row has 12 bytes, and bytes 3, 7 and 11 are set, whatever the kit put
    // there.
    for (int i = 3; i < bytes; i += 4)
        pixels[i] = 0xFF;
}
