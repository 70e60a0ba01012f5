#ifndef IMBRA_CORE_IMBRAEXCEPTION_H
#define IMBRA_CORE_IMBRAEXCEPTION_H

// The library's exceptions. Each is created with new and thrown as a
// pointer; whoever catches one deletes it through the base class.

#include "imbra/core/StringBuffer.h"

namespace Imbra {

class IMBRAException {
public:
    IMBRAException();
    explicit IMBRAException(const StringBuffer& message);
    IMBRAException(const IMBRAException& other);
    IMBRAException& operator=(const IMBRAException&) = delete;
    virtual ~IMBRAException();
    virtual const StringBuffer& message() const;

private:
    StringBuffer message_;
};

// Declares one exception class of the family: a message and a code whose
// meaning is fixed per class.
#define IMBRA_DECLARE_CODED_EXCEPTION(Name)                                         \
    class Name : public IMBRAException {                                            \
    public:                                                                         \
        Name(const AsciiStringBuffer& message, int code)                            \
            : IMBRAException(message), code_(code) {}                               \
        Name(const Name& other) = default;                                          \
        virtual int code() const { return code_; }                                  \
                                                                                    \
    private:                                                                        \
        int code_;                                                                  \
    };

// 0 "Must be called before loading any images";
// 2 "Session probably not initialized correctly if at all."
IMBRA_DECLARE_CODED_EXCEPTION(IMBRASettingsException)
// 2 "Invalid Page Volume"
IMBRA_DECLARE_CODED_EXCEPTION(SystemException)
// "Unable to create temporary file" with 1, 3, 9 or 10
IMBRA_DECLARE_CODED_EXCEPTION(FileIOException)
IMBRA_DECLARE_CODED_EXCEPTION(TemporaryFilePagingSystemException)
IMBRA_DECLARE_CODED_EXCEPTION(ImageConstructionException)
IMBRA_DECLARE_CODED_EXCEPTION(ImageException)
IMBRA_DECLARE_CODED_EXCEPTION(ImageContextException)
IMBRA_DECLARE_CODED_EXCEPTION(ImageFilterException)
IMBRA_DECLARE_CODED_EXCEPTION(RgbPaletteModelException)

#undef IMBRA_DECLARE_CODED_EXCEPTION

class FileDescriptorException : public IMBRAException {
public:
    enum ErrorCode {
        CannotOpenFile = 0,      // the codec could not open the file
        CannotReadStreams = 1,   // the codec cannot read streams (an unsupported encoding)
        CannotCopy = 3,          // the descriptor cannot be copied, or an unexpected layout
        NoCodec = 4              // no codec, an empty path, no stream support or no frame
    };
    FileDescriptorException(const AsciiStringBuffer& message, int code)
        : IMBRAException(message), code_(code) {}
    FileDescriptorException(const FileDescriptorException& other) = default;
    virtual int code() const { return code_; }

private:
    int code_;
};

class FormatCodecException : public IMBRAException {
public:
    enum ErrorCode {
        InvalidFrameAttributes = 0,     // invalid frame attributes or a null parameter
        RequiredPropertiesNotSet = 1,
        InvalidRowIteratorDimensions = 2,
        RowIteratorParameterMismatch = 3,
        ParameterMismatch = 4,
        MultipleFramesNotSupported = 5,
        InvalidParameter = 6,           // invalid parameter or colour model
        InvalidDataModel = 7,           // invalid bits per pixel, bits used or data model
        CorruptFile = 8,                // corrupt file or missing data
        InvalidBitsPerPixel = 9,
        UnsupportedDataModel = 10       // unsupported data-model type or palette
    };
    FormatCodecException(const AsciiStringBuffer& message, int code)
        : IMBRAException(message), code_(code) {}
    FormatCodecException(const FormatCodecException& other) = default;
    virtual int code() const { return code_; }

private:
    int code_;
};

// The session's memory budget cannot hold what an image needs at once (a
// strip, a window, a band of tiles): "the memory budget of N MB is too small
// for this image". A refusal of the user's setting, not a damaged file.
class MemoryBudgetException : public IMBRAException {
public:
    explicit MemoryBudgetException(const StringBuffer& message) : IMBRAException(message) {}
    MemoryBudgetException(const MemoryBudgetException& other) = default;
};

// Throws MemoryBudgetException naming the session's current budget.
[[noreturn]] void throwMemoryBudgetTooSmall();

// Owns a caught exception pointer and deletes it when the guard ends.
class ExceptionGuard {
public:
    explicit ExceptionGuard(IMBRAException* exception) : exception_(exception) {}
    ~ExceptionGuard() { delete exception_; }
    ExceptionGuard(const ExceptionGuard&) = delete;
    ExceptionGuard& operator=(const ExceptionGuard&) = delete;
    IMBRAException* get() const { return exception_; }
    IMBRAException* operator->() const { return exception_; }

private:
    IMBRAException* exception_;
};

} // namespace Imbra

#endif
