#ifndef IMBRA_CORE_STRINGBUFFER_H
#define IMBRA_CORE_STRINGBUFFER_H

// Every text that crosses the library's interfaces: an owned byte array that
// knows its length in bytes (terminator included) and its character type.
// Copies are always deep.

namespace Imbra {

class StringBuffer {
public:
    enum CharacterType {
        AnsiText = 0,       // single-byte text, one zero byte terminates
        Utf8Text = 1,       // UTF-8, one zero byte terminates
        Utf16Text = 2,      // UTF-16 (char16_t units), two zero bytes terminate
        WideText = 3,       // wide text, measured like UTF-16
        MultibyteText = 4   // multibyte text of the calling thread's locale
    };

    StringBuffer();
    StringBuffer(int length, CharacterType type);
    StringBuffer(int length, const unsigned char* bytes, CharacterType type);
    StringBuffer(const StringBuffer& other);
    virtual ~StringBuffer();

    virtual const unsigned char* data() const;
    virtual int length() const;
    virtual CharacterType characterType() const;
    // Replaces the contents by length bytes copied from bytes (zeros when
    // bytes is null). A failed allocation leaves the buffer empty.
    virtual void set(int length, const unsigned char* bytes, CharacterType type);
    virtual void assign(const StringBuffer& other);
    // True for no bytes or only zero bytes.
    virtual bool isEmpty() const;

    StringBuffer& operator=(const StringBuffer& other);
    // Equal only when types, lengths and every byte agree and both have data.
    bool operator==(const StringBuffer& other) const;
    bool operator!=(const StringBuffer& other) const;

    // Byte length of a zero-terminated text of the type, terminator included;
    // 0 for an unknown type.
    static int byteLengthOf(const void* text, CharacterType type);
    static CharacterType defaultCharacterType();

private:
    int length_;
    unsigned char* data_;
    CharacterType characterType_;
};

// A buffer of single-byte text made from a C string; every exception message
// is one.
class AsciiStringBuffer : public StringBuffer {
public:
    AsciiStringBuffer();
    explicit AsciiStringBuffer(const char* text);
    virtual void setString(const char* text);
};

// Converts the source into the target character type through the session's
// run time (see RunTimeInterface::convertString).
void convertCharacterType(const StringBuffer& source, StringBuffer& destination,
                          StringBuffer::CharacterType target);

// Byte texts (types 0, 1, 4) compare exactly; two UTF-16 texts compare unit by
// unit up to the terminator; any other pair is unequal.
bool pathsEqual(const StringBuffer& a, const StringBuffer& b);

// Splits a UTF-16 path into drive (room 3 units), directory (256), file name
// (256) and extension (257, dot included). Null outputs are skipped. A part
// longer than its room makes every output empty and the answer false.
bool splitPath(const char16_t* path, char16_t* drive, char16_t* directory,
               char16_t* fileName, char16_t* extension);

// Joins the parts into out (at most room units, terminator included): the
// directory gets a trailing separator, an extension without a dot gets one.
// False, with an empty out, when the path does not fit.
bool makePath(int room, char16_t* out, const char16_t* drive, const char16_t* directory,
              const char16_t* fileName, const char16_t* extension);

} // namespace Imbra

#endif
