#ifndef IMBRA_CODEC_WRITEFRAMECHECKS_H
#define IMBRA_CODEC_WRITEFRAMECHECKS_H

// The argument checks of a write file: setFileSpecifier takes file paths
// only, and a writeFrame starts with the checks below, always in this order,
// so that every codec answers the same mistake with the same code:
//
//     int BmpWriteFile::writeFrame(WriteImageFileFrameInterface* frameInterface, RowIteratorInterface* rows)
//     {
//         BmpWriteFileFrame& frame = frameToWrite<BmpWriteFileFrame>(frameInterface, rows);
//         checkRowsForFrame(frame.requiredPropertiesSet(), *rows, frame.rows(), frame.columns());
//         checkParametersAgree(frame.attributesAgree());
//         checkSingleFrame(written_, "BMP");
//         ...
//
// Each check throws FormatCodecException; a codec's own checks go between
// them where its format needs them.

#include "imbra/codec/CodecErrors.h"
#include "imbra/codec/RowIterator.h"
#include "imbra/codec/WriteImageFile.h"
#include "imbra/core/FileSpecifier.h"

namespace Imbra {

// setFileSpecifier's answer: a file path becomes the target; any other
// specifier is refused and the target left as it was.
bool takeFilePath(const FileSpecifier& file, FileSpecifier& target);

// "NULL parameter" (InvalidFrameAttributes) for a null frame or iterator.
void checkFrameArguments(const WriteImageFileFrameInterface* frame, const RowIteratorInterface* rows);

// The frame as the codec's frame class, after checkFrameArguments; "Invalid
// Frame Attributes" (InvalidFrameAttributes) for a frame of another codec.
template <class Frame>
Frame& frameToWrite(WriteImageFileFrameInterface* frame, const RowIteratorInterface* rows)
{
    checkFrameArguments(frame, rows);
    Frame* own = dynamic_cast<Frame*>(frame);
    if (!own)
        throwCodecError("Invalid Frame Attributes", FormatCodecException::InvalidFrameAttributes);
    return *own;
}

// "Required Properties Not Set" unless they are; then "Invalid RowIterator
// dimensions" for an iterator without rows or columns; then
// "RowIterator-Set Parameters mismatch" when its size is not the frame's.
void checkRowsForFrame(bool requiredPropertiesSet, RowIteratorInterface& rows, int frameRows, int frameColumns);

// "Parameters Set mismatch" when the frame's attributes do not make an image of the format.
void checkParametersAgree(bool agree);

// "<formatName> does not support multiple frames" after the first frame.
void checkSingleFrame(bool alreadyWritten, const char* formatName);

} // namespace Imbra

#endif
