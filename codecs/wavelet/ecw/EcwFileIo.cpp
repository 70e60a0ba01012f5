/*
 * Gives the decoder one read-only file interface over two backends, the kit's file class or a set
 * of installed callbacks. EcwFileOpen picks the backend once, and the handle keeps that choice for
 * its whole life. The multi-byte file readers all go through EcwFileRead, so chunking and failure
 * handling sit in one place. The kit's methods used here report success as true, so their results
 * are inverted to fit this layer's true-on-failure answers.
 */
#include "codecs/wavelet/ecw/EcwFileIo.h"

#include <memory>
#include <mutex>
#include <new>

#include "codecs/wavelet/ecw/EcwStatus.h"
#include "imbra/core/TextConversion.h"
#include "platform/ecwkit/EcwKitFile.h"

struct EcwFileHandle {
    std::unique_ptr<EcwKitFile> file;
    void* client = nullptr;
    EcwFileIoCallbacks callbacks{};
};

namespace {

// Guards installed only; calls through the callbacks run without it.
std::mutex callbackMutex;
EcwFileIoCallbacks installed{};

// Testing open alone is enough, because EcwFileSetIoCallbacks refuses a set with any null member.
bool hasCallbacks(const EcwFileIoCallbacks& callbacks) { return callbacks.open != nullptr; }

} // namespace

EcwFileHandle* EcwFileOpen(const char* utf8Name)
{
    if (!utf8Name)
        return nullptr;
    EcwFileIoCallbacks callbacks;
    {
        // The set is copied under the lock, so a concurrent install cannot hand out a mix of old
        // and new functions. Handles already open keep their own copy.
        std::lock_guard<std::mutex> hold(callbackMutex);
        callbacks = installed;
    }
    const std::u16string name = Imbra::utf8ToUtf16(utf8Name);
    std::unique_ptr<EcwFileHandle> handle(new (std::nothrow) EcwFileHandle);
    if (!handle)
        return nullptr;
    if (hasCallbacks(callbacks)) {
        if (callbacks.open(name.c_str(), &handle->client))
            return nullptr;
        handle->callbacks = callbacks;
        return handle.release();
    }
    handle->file = EcwKitFile::open(name);
    return handle->file ? handle.release() : nullptr;
}

bool EcwFileClose(EcwFileHandle* handle)
{
    if (!handle)
        return true;
    bool failed = false;
    if (hasCallbacks(handle->callbacks))
        failed = handle->callbacks.close(handle->client);
    // The handle is gone even when the close callback reports failure, so a caller must not retry
    // with it.
    delete handle;
    return failed;
}

bool EcwFileRead(EcwFileHandle* handle, void* buffer, uint64_t count)
{
    if (!handle)
        return true;
    if (hasCallbacks(handle->callbacks)) {
        auto* bytes = static_cast<unsigned char*>(buffer);
        while (count > 0) {
            // The callback takes a 32-bit count, so larger reads are split. A count of 0x90000000
            // goes out as 0x40000000, 0x40000000 and 0x10000000.
            const uint32_t chunk = count > 0x40000000u ? 0x40000000u : uint32_t(count);
            if (handle->callbacks.read(handle->client, bytes, chunk))
                return true;
            bytes += chunk;
            count -= chunk;
        }
        return false;
    }
    return !handle->file->read(buffer, count);
}

bool EcwFileSetPos(EcwFileHandle* handle, uint64_t offset)
{
    // The kit takes a signed offset; a larger value would turn negative in the cast.
    if (!handle || offset > uint64_t(INT64_MAX))
        return true;
    if (hasCallbacks(handle->callbacks))
        return handle->callbacks.seek(handle->client, offset);
    return !handle->file->setPosition(int64_t(offset));
}

bool EcwFileGetPos(EcwFileHandle* handle, uint64_t* offset)
{
    if (!handle || !offset)
        return true;
    if (hasCallbacks(handle->callbacks))
        return handle->callbacks.tell(handle->client, offset);
    *offset = uint64_t(handle->file->position());
    return false;
}

uint64_t EcwFileSize(EcwFileHandle* handle)
{
    if (!handle || !handle->file)
        return UINT64_MAX;
    return uint64_t(handle->file->size());
}

int EcwFileLastError(EcwFileHandle* handle)
{
    return handle && handle->file ? handle->file->lastError() : 0;
}

bool EcwFileReadUint8(EcwFileHandle* handle, uint8_t* value) { return EcwFileRead(handle, value, 1); }

bool EcwFileReadUint16(EcwFileHandle* handle, uint16_t* value)
{
    uint8_t bytes[2];
    // On a short read the caller's value stays untouched.
    if (EcwFileRead(handle, bytes, 2))
        return true;
    *value = uint16_t((bytes[0] << 8) | bytes[1]);
    return false;
}

bool EcwFileReadUint32(EcwFileHandle* handle, uint32_t* value)
{
    uint8_t bytes[4];
    if (EcwFileRead(handle, bytes, 4))
        return true;
    *value = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    return false;
}

bool EcwFileReadIeee8(EcwFileHandle* handle, uint8_t bytes[8]) { return EcwFileRead(handle, bytes, 8); }

bool EcwMemReadUint32(const uint8_t** cursor, const uint8_t* end, uint32_t* value)
{
    // Comparing the distance left avoids forming a pointer beyond end. On failure neither the
    // cursor nor the value changes.
    if (end - *cursor < 4)
        return true;
    const uint8_t* at = *cursor;
    *value = (uint32_t(at[0]) << 24) | (uint32_t(at[1]) << 16) | (uint32_t(at[2]) << 8) | at[3];
    *cursor = at + 4;
    return false;
}

bool EcwMemReadUint16(const uint8_t** cursor, const uint8_t* end, uint16_t* value)
{
    if (end - *cursor < 2)
        return true;
    const uint8_t* at = *cursor;
    *value = uint16_t((at[0] << 8) | at[1]);
    *cursor = at + 2;
    return false;
}

int EcwFileSetIoCallbacks(bool (*open)(const char16_t*, void**), bool (*close)(void*),
                          bool (*read)(void*, void*, uint32_t), bool (*seek)(void*, uint64_t),
                          bool (*tell)(void*, uint64_t*))
{
    if (!open || !close || !read || !seek || !tell)
        return EcwInvalidView;
    std::lock_guard<std::mutex> hold(callbackMutex);
    installed = EcwFileIoCallbacks{open, close, read, seek, tell};
    return EcwSuccess;
}
