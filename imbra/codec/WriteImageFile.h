#ifndef IMBRA_CODEC_WRITEIMAGEFILE_H
#define IMBRA_CODEC_WRITEIMAGEFILE_H

// What a codec hands out for writing: a file and the frame whose attributes
// the caller describes before the rows are written through a row iterator.

#include "imbra/codec/FormatCodecProperty.h"
#include "imbra/codec/RowIterator.h"

namespace Imbra {

class ImageFormatCodec;
class FileSpecifier;
class WriteImageFileFrameInterface;

class WriteImageFileInterface {
public:
    virtual ~WriteImageFileInterface() = default;   // closes the file
    // Null when no target is open.
    virtual WriteImageFileFrameInterface* newFrame() = 0;
    virtual const ImageFormatCodec* formatCodec() const = 0;
    // Refuses any specifier whose Type is not 0.
    virtual bool setFileSpecifier(const FileSpecifier& file) = 0;
    // Type 1 until set, or when writing to a stream.
    virtual const FileSpecifier& fileSpecifier() const = 0;
    virtual int numberOfFrames() = 0;
    virtual FileSpecifier getFileSpecifier(int index) = 0;
    // Encodes the frame with every row the iterator delivers; nonzero on success.
    virtual int writeFrame(WriteImageFileFrameInterface* frame, RowIteratorInterface* rows) = 0;
};

class WriteImageFileFrameInterface {
public:
    virtual ~WriteImageFileFrameInterface() = default;
    virtual void setDimensions(int rows, int columns) = 0;
    virtual void setDataModelType(int dataModelType) = 0;
    virtual void setBitsPerPixel(int bits) = 0;
    virtual void setBitsUsedPerPixel(int bits) = 0;
    virtual void setPaletteSize(int count) = 0;
    // count entries of three bytes.
    virtual void setPalette(const unsigned char* rgb) = 0;
    virtual FormatCodecPropertySetIterator* newPropertySetIterator() = 0;
    virtual FormatCodecPropertyInterface* getProperty(const StringBuffer& name) = 0;
    // A new property with the frame's current or default value, null when the codec has none.
    virtual FormatCodecPropertyInterface* newProperty(FormatCodecPropertyInterface::PropertyIdentifier id) = 0;
    // Keeps a copy when the codec accepts the property; false for null or a refusal.
    virtual bool setProperty(const FormatCodecPropertyInterface* property) = 0;
    virtual void clearProperties() = 0;
    virtual bool requiredPropertiesSet() = 0;
};

} // namespace Imbra

#endif
