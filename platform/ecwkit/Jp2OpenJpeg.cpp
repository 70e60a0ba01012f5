#include "platform/ecwkit/Jp2OpenJpeg.h"

#include "platform/ecwkit/EcwKitLog.h"

namespace {

// Called from inside OpenJPEG: nothing may leave it as an exception.
void logWarning(const char* message, void*)
{
    try {
        EcwKitLog("OpenJPEG warning: %s", message);
    } catch (...) {}
}

void logError(const char* message, void*)
{
    try {
        EcwKitLog("OpenJPEG error: %s", message);
    } catch (...) {}
}

} // namespace

void routeOpenJpegMessages(opj_codec_t* codec)
{
    opj_set_warning_handler(codec, logWarning, nullptr);
    opj_set_error_handler(codec, logError, nullptr);
}
