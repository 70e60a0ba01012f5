#ifndef CODECS_PICTURE_PICT_PICTHEADER_H
#define CODECS_PICTURE_PICT_PICTHEADER_H

// The start of a picture: its size word, its frame and its version opcode.
// A picture file normally begins with a 512-byte preamble that nothing
// reads; a picture taken from elsewhere may start at byte 0.

#include <cstddef>
#include <cstdint>

enum class PictVersion { None, One, Two };

constexpr int kPictPreambleBytes = 512;
// The bytes of a picture's start that the header test looks at.
constexpr int kPictHeaderTestBytes = 512;

// The version of a picture that starts `base` bytes into a file of fileSize
// bytes, judged from `count` bytes at that start: None unless the size word
// does not pass the file's size, the frame is neither empty nor inverted (as
// unsigned numbers) and the version opcode follows. A version-1 picture also
// needs a size word that equals the file's size, with or without the bytes
// before the picture.
PictVersion pictVersionAt(const unsigned char* start, size_t count, int64_t fileSize, int64_t base);

// Where the picture of a whole file in memory starts: behind the preamble,
// or at byte 0 when only there a picture starts.
int64_t pictPictureStart(const unsigned char* file, size_t length);

#endif
