#ifndef CODECS_GEO_NITF_NITFFIELDTEXT_H
#define CODECS_GEO_NITF_NITFFIELDTEXT_H

// NITF headers are fixed-width ASCII fields. Numbers are plain decimal
// conversions of a field's bytes (blanks and other characters give 0), texts
// lose their trailing blanks.

#include <cstdint>
#include <string>

// Copies width bytes from source + position into destination and terminates
// them; destination holds width + 1 bytes.
char* copyField(char* destination, const char* source, int position, int width);
// Replaces the trailing blanks of a terminated text by terminators; null stays null.
char* trimTrailingBlanks(char* text);

// An extension area of a header: a 5-digit length, a 3-digit overflow
// segment number when the length is not 0 (in most headers), and that
// length less 3 bytes of tagged records. start counts from the header's
// first byte.
struct NITFExtensionArea {
    int64_t start = 0;
    int64_t length = 0;
    int overflow = 0;
};

// The fields of one header or subheader held in memory. Every read stays
// inside those bytes: a field that does not fit reads as empty (0 for a
// number) and marks the reader as overrun, so that a parser can refuse a
// header whose fields run past its end.
class NITFFieldReader {
public:
    NITFFieldReader(const unsigned char* bytes, int64_t length);

    bool fits(int64_t position, int64_t width) const;
    // The field's bytes with trailing blanks removed.
    std::string text(int64_t position, int width) const;
    int64_t number(int64_t position, int width) const;
    double real(int64_t position, int width) const;
    // The field's bytes, null when they do not fit.
    const unsigned char* bytes(int64_t position, int64_t width) const;

    // Reading field after field from a cursor.
    void seek(int64_t position) { cursor_ = position; }
    int64_t position() const { return cursor_; }
    std::string nextText(int width);
    int64_t nextNumber(int width);
    double nextReal(int width);
    const unsigned char* nextBytes(int64_t width);
    void skip(int64_t width);
    // The extension area at the cursor, its data cut at the end of the bytes.
    NITFExtensionArea nextExtensionArea(bool withOverflow);

    bool overrun() const { return overrun_; }
    int64_t length() const { return length_; }

private:
    const unsigned char* advance(int64_t width);

    const unsigned char* bytes_;
    int64_t length_;
    int64_t cursor_;
    mutable bool overrun_;
};

// Plain decimal conversions of a terminated text.
int64_t fieldNumber(const char* text);
double fieldReal(const char* text);

#endif
