#ifndef CODECS_WAVELET_ECW_ECWFILEIO_H
#define CODECS_WAVELET_ECW_ECWFILEIO_H

// The decoder's small file layer: read-only files by UTF-8 name over the
// kit's file layer, big-endian readers for files and memory. Every operation
// answers false on success and true on failure.

#include <cstdint>

struct EcwFileHandle;

// Opens the file read-only; none when it cannot be opened.
EcwFileHandle* EcwFileOpen(const char* utf8Name);
bool EcwFileClose(EcwFileHandle* handle);
bool EcwFileRead(EcwFileHandle* handle, void* buffer, uint64_t count);
bool EcwFileSetPos(EcwFileHandle* handle, uint64_t offset);
bool EcwFileGetPos(EcwFileHandle* handle, uint64_t* offset);
// The file's length; UINT64_MAX when the installed callbacks cannot tell.
uint64_t EcwFileSize(EcwFileHandle* handle);
// The operating system's code of the last failed read or seek (0 when none).
int EcwFileLastError(EcwFileHandle* handle);

bool EcwFileReadUint8(EcwFileHandle* handle, uint8_t* value);
bool EcwFileReadUint16(EcwFileHandle* handle, uint16_t* value);
bool EcwFileReadUint32(EcwFileHandle* handle, uint32_t* value);
// Eight bytes as stored.
bool EcwFileReadIeee8(EcwFileHandle* handle, uint8_t bytes[8]);

// Big-endian values at *cursor, which moves on; true when fewer bytes than
// needed are left before end.
bool EcwMemReadUint32(const uint8_t** cursor, const uint8_t* end, uint32_t* value);
bool EcwMemReadUint16(const uint8_t** cursor, const uint8_t* end, uint16_t* value);

// Replacements for the five primitive operations; each answers false on
// success. Any null argument answers 47 and changes nothing; 0 otherwise.
struct EcwFileIoCallbacks {
    bool (*open)(const char16_t* name, void** client);
    bool (*close)(void* client);
    bool (*read)(void* client, void* buffer, uint32_t count);
    bool (*seek)(void* client, uint64_t offset);
    bool (*tell)(void* client, uint64_t* offset);
};
int EcwFileSetIoCallbacks(bool (*open)(const char16_t*, void**), bool (*close)(void*),
                          bool (*read)(void*, void*, uint32_t), bool (*seek)(void*, uint64_t),
                          bool (*tell)(void*, uint64_t*));

#endif
