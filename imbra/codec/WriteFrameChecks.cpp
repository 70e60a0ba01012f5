/*
 * Turns the mistakes a caller can make before a frame is written into FormatCodecException codes,
 * raised through throwCodecError. The functions keep no state: a codec passes in what it knows of
 * its frame and file, and a check that finds nothing wrong simply returns.
 */
#include "imbra/codec/WriteFrameChecks.h"

#include <string>

namespace Imbra {

bool takeFilePath(const FileSpecifier& file, FileSpecifier& target)
{
    if (file.type() != FileSpecifier::FilePath)
        return false;
    target = file;
    return true;
}

void checkFrameArguments(const WriteImageFileFrameInterface* frame, const RowIteratorInterface* rows)
{
    if (!frame || !rows)
        throwCodecError("NULL parameter", FormatCodecException::InvalidFrameAttributes);
}

void checkRowsForFrame(bool requiredPropertiesSet, RowIteratorInterface& rows, int frameRows, int frameColumns)
{
    if (!requiredPropertiesSet)
        throwCodecError("Required Properties Not Set", FormatCodecException::RequiredPropertiesNotSet);
    // Emptiness is tested before the comparison, so a 0 by 0 iterator gets the dimensions code
    // even when the frame is 0 by 0 as well.
    if (rows.numberOfColumns() < 1 || rows.numberOfRows() < 1)
        throwCodecError("Invalid RowIterator dimensions", FormatCodecException::InvalidRowIteratorDimensions);
    if (rows.numberOfColumns() != frameColumns || rows.numberOfRows() != frameRows)
        throwCodecError("RowIterator-Set Parameters mismatch", FormatCodecException::RowIteratorParameterMismatch);
}

void checkParametersAgree(bool agree)
{
    if (!agree)
        throwCodecError("Parameters Set mismatch", FormatCodecException::ParameterMismatch);
}

void checkSingleFrame(bool alreadyWritten, const char* formatName)
{
    if (alreadyWritten)
        throwCodecError((std::string(formatName) + " does not support multiple frames").c_str(),
                        FormatCodecException::MultipleFramesNotSupported);
}

} // namespace Imbra
