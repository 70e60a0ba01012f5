/*
 * Opens the kit's view on a byte range of a file by handing it a stream limited to that range, and
 * puts the statuses of a refused window into words for the kit's log.
 */
#include "codecs/geo/nitf/NITFJ2K.h"

#include <memory>

#include "codecs/wavelet/ecw/EcwStatus.h"
#include "imbra/core/FileSpecifier.h"
#include "imbra/core/TextConversion.h"
#include "platform/ecwkit/EcwKitLog.h"

int NITFJ2K::openSegment(const Imbra::FileSpecifier& file, int64_t offset, int64_t length)
{
    close(true);
    // The unique_ptr frees the stream if the range cannot be opened; the move below passes it on
    // to the view.
    std::unique_ptr<NITFJ2KStream> stream(new NITFJ2KStream(offset, length));
    if (!stream->open(Imbra::utf16Text(file.path())))
        return EcwFileReadError;
    return open(std::move(stream));
}

void logSetViewError(int status)
{
    const char* reason = nullptr;
    switch (status) {
    case EcwNoMemory: reason = "the window does not fit in memory"; break;
    case EcwInvalidView: reason = "no file is open"; break;
    case EcwWindowOutsideImage: reason = "the window lies outside the image"; break;
    case EcwZeroOutputSize: reason = "the output is empty"; break;
    case EcwTooManyBands: reason = "more bands than the image has"; break;
    case EcwBandOutOfRange: reason = "a band the image does not have"; break;
    case EcwFailure: reason = "the output is larger than the window"; break;
    default: break;
    }
    // A status without words of its own is still logged, by its number.
    if (reason)
        EcwKitLog("SetView() Error - %s", reason);
    else
        EcwKitLog("SetView() Error - kit status %d", status);
}
