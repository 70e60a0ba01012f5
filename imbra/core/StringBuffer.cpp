/*
 * Holds text as an owned run of bytes tagged with a character type, and splits, joins and compares
 * paths. Copying, assigning and setString all go through set, the one place that replaces the
 * storage, so buffers do not share bytes and the destructor can free its own. Lengths are in bytes
 * and include the terminator when the bytes were measured by byteLengthOf or setString. Conversion
 * between character types is left to the session's run time.
 */
#include "imbra/core/StringBuffer.h"

#include <cstring>
#include <new>

#include "imbra/core/IMBRASession.h"
#include "imbra/core/RunTimeInterface.h"
#include "imbra/core/TextConversion.h"

namespace Imbra {

namespace {

// A copy of length bytes (zeros when bytes is null), or null when the length
// is not positive or memory runs out.
unsigned char* copyBytes(int length, const unsigned char* bytes)
{
    if (length <= 0)
        return nullptr;
    // Running out of memory gives null instead of an exception, and set turns that into a buffer
    // without data.
    unsigned char* copy = new (std::nothrow) unsigned char[static_cast<size_t>(length)];
    if (!copy)
        return nullptr;
    if (bytes)
        std::memcpy(copy, bytes, static_cast<size_t>(length));
    else
        std::memset(copy, 0, static_cast<size_t>(length));
    return copy;
}

// Counts 16-bit units, not characters: a surrogate pair counts as two. The text must be non-null
// and end in a zero unit.
size_t utf16Units(const char16_t* text)
{
    size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

bool isByteText(StringBuffer::CharacterType type)
{
    return type == StringBuffer::AnsiText || type == StringBuffer::Utf8Text ||
           type == StringBuffer::MultibyteText;
}

} // namespace

StringBuffer::StringBuffer() : length_(0), data_(nullptr), characterType_(Utf16Text) {}

// data_ must be null before set runs, since set frees the old pointer. The other constructors that
// call set start the same way.
StringBuffer::StringBuffer(int length, CharacterType type)
    : length_(0), data_(nullptr), characterType_(type)
{
    set(length, nullptr, type);
}

StringBuffer::StringBuffer(int length, const unsigned char* bytes, CharacterType type)
    : length_(0), data_(nullptr), characterType_(type)
{
    set(length, bytes, type);
}

StringBuffer::StringBuffer(const StringBuffer& other)
    : length_(0), data_(nullptr), characterType_(other.characterType_)
{
    set(other.length_, other.data_, other.characterType_);
}

StringBuffer::~StringBuffer() { delete[] data_; }

const unsigned char* StringBuffer::data() const { return data_; }

int StringBuffer::length() const { return length_; }

StringBuffer::CharacterType StringBuffer::characterType() const { return characterType_; }

void StringBuffer::set(int length, const unsigned char* bytes, CharacterType type)
{
    // Copy first: the source may be this buffer's own bytes.
    unsigned char* copy = copyBytes(length, bytes);
    delete[] data_;
    data_ = copy;
    // When nothing was copied the length falls to 0 with the data, so the two agree. The old text
    // is gone by then, even if the cause was a lack of memory.
    length_ = copy ? length : 0;
    characterType_ = type;
}

void StringBuffer::assign(const StringBuffer& other)
{
    // Skipping self-assignment saves a copy, and keeps the text from being lost should that copy
    // fail.
    if (&other != this)
        set(other.length_, other.data_, other.characterType_);
}

bool StringBuffer::isEmpty() const
{
    if (length_ <= 0 || !data_)
        return true;
    // Zero bytes alone count as empty, so a buffer holding just a terminator is empty although its
    // length is 1 or 2.
    for (int i = 0; i < length_; ++i)
        if (data_[i] != 0)
            return false;
    return true;
}

StringBuffer& StringBuffer::operator=(const StringBuffer& other)
{
    assign(other);
    return *this;
}

bool StringBuffer::operator==(const StringBuffer& other) const
{
    // Type, length and every byte must match, terminator included. The data checks come before
    // memcmp, so a buffer without data equals no other.
    return characterType_ == other.characterType_ && length_ == other.length_ && data_ &&
           other.data_ && std::memcmp(data_, other.data_, static_cast<size_t>(length_)) == 0;
}

bool StringBuffer::operator!=(const StringBuffer& other) const { return !(*this == other); }

int StringBuffer::byteLengthOf(const void* text, CharacterType type)
{
    if (!text)
        return 0;
    switch (type) {
    case AnsiText:
    case Utf8Text:
    // A multibyte text's bytes end at its first zero byte whatever the
    // locale, so its byte length is measured the same way.
    case MultibyteText:
        // The terminator is counted: "ab" gives 3.
        return static_cast<int>(std::strlen(static_cast<const char*>(text)) + 1);
    case Utf16Text:
    case WideText:
        // Two bytes for each unit and two for the terminator: u"ab" gives 6.
        return static_cast<int>(2 * utf16Units(static_cast<const char16_t*>(text)) + 2);
    }
    return 0;
}

StringBuffer::CharacterType StringBuffer::defaultCharacterType() { return Utf16Text; }

AsciiStringBuffer::AsciiStringBuffer() : StringBuffer(1, AnsiText) {}

AsciiStringBuffer::AsciiStringBuffer(const char* text) : StringBuffer() { setString(text); }

void AsciiStringBuffer::setString(const char* text)
{
    // Null is taken as the empty text, which still stores its one zero byte.
    if (!text)
        text = "";
    set(static_cast<int>(std::strlen(text) + 1), reinterpret_cast<const unsigned char*>(text),
        AnsiText);
}

void convertCharacterType(const StringBuffer& source, StringBuffer& destination,
                          StringBuffer::CharacterType target)
{
    // Call this only while a session with a run time exists.
    theSession()->runTime()->convertString(source, destination, target);
}

bool pathsEqual(const StringBuffer& a, const StringBuffer& b)
{
    // The byte types may be mixed, such as ANSI against UTF-8; the bytes are compared as they
    // stand, without conversion or case folding.
    if (isByteText(a.characterType()) && isByteText(b.characterType())) {
        if (!a.data() || !b.data())
            return !a.data() && !b.data();
        // Byte texts are compared up to their terminator, within their length.
        size_t na = strnlen(reinterpret_cast<const char*>(a.data()), static_cast<size_t>(a.length()));
        // The bound keeps the scan inside a buffer that has no terminator, so "a/b" stored in 3
        // bytes equals "a/b" stored in 4.
        size_t nb = strnlen(reinterpret_cast<const char*>(b.data()), static_cast<size_t>(b.length()));
        return na == nb && std::memcmp(a.data(), b.data(), na) == 0;
    }
    if (a.characterType() == StringBuffer::Utf16Text && b.characterType() == StringBuffer::Utf16Text) {
        std::u16string ta = utf16Text(a);
        std::u16string tb = utf16Text(b);
        return ta == tb;
    }
    // Any other pairing, such as UTF-16 against byte text, counts as different; no conversion is
    // tried.
    return false;
}

namespace {

// Room in 16-bit units with the terminator included, so a directory or file name may have 255
// units and an extension 256. Callers of splitPath must provide at least this much for each part
// they ask for.
constexpr size_t kDirectoryRoom = 256;
constexpr size_t kFileNameRoom = 256;
constexpr size_t kExtensionRoom = 257;

void clearPart(char16_t* part)
{
    if (part)
        part[0] = 0;
}

// The target needs room for count + 1 units and must not overlap the source. A null target means
// the caller does not want that part.
void copyPart(char16_t* out, const char16_t* begin, size_t count)
{
    if (!out)
        return;
    std::memcpy(out, begin, count * sizeof(char16_t));
    out[count] = 0;
}

} // namespace

bool splitPath(const char16_t* path, char16_t* drive, char16_t* directory,
               char16_t* fileName, char16_t* extension)
{
    // Clearing first leaves empty strings, not stale text, on each failure below. It also means
    // that path must not be one of the output buffers.
    clearPart(drive);
    clearPart(directory);
    clearPart(fileName);
    clearPart(extension);
    if (!path)
        return false;
    size_t length = utf16Units(path);
    // Paths on this platform have no drive part; the directory runs up to
    // and including the last separator, the extension from the last dot of
    // the file name.
    size_t nameStart = 0;
    for (size_t i = 0; i < length; ++i)
        if (path[i] == u'/')
            nameStart = i + 1;
    size_t extensionStart = length;
    // Stops at the start of the name, so a dot in a folder is passed over: "/a.b/c" has no
    // extension. "/a/b.tar.gz" splits into "/a/", "b.tar" and ".gz", while ".profile" is all
    // extension with an empty name.
    for (size_t i = length; i > nameStart; --i)
        if (path[i - 1] == u'.') {
            extensionStart = i - 1;
            break;
        }
    size_t directoryLength = nameStart;
    size_t nameLength = extensionStart - nameStart;
    size_t extensionLength = length - extensionStart;
    // All three lengths are checked before anything is copied, so no part is filled in when
    // another is too long. The limits apply even to parts passed as null.
    if (directoryLength + 1 > kDirectoryRoom || nameLength + 1 > kFileNameRoom ||
        extensionLength + 1 > kExtensionRoom)
        return false;
    copyPart(directory, path, directoryLength);
    copyPart(fileName, path + nameStart, nameLength);
    copyPart(extension, path + extensionStart, extensionLength);
    return true;
}

bool makePath(int room, char16_t* out, const char16_t* drive, const char16_t* directory,
              const char16_t* fileName, const char16_t* extension)
{
    if (!out || room <= 0)
        return false;
    // Joining in a separate string lets an input part share memory with out and lets the full
    // length be known before out is touched.
    std::u16string joined;
    if (drive)
        joined += drive;
    if (directory && directory[0]) {
        joined += directory;
        // The directory from splitPath already ends in a separator and gets no second one. With
        // "/a", "b" and "gz" the result is "/a/b.gz": 7 units, so room must be at least 8.
        if (joined.back() != u'/')
            joined += u'/';
    }
    if (fileName)
        joined += fileName;
    if (extension && extension[0]) {
        if (extension[0] != u'.')
            joined += u'.';
        joined += extension;
    }
    // A cut path would name another file: give none rather than a wrong one.
    if (joined.size() > static_cast<size_t>(room - 1)) {
        out[0] = 0;
        return false;
    }
    copyPart(out, joined.data(), joined.size());
    return true;
}

} // namespace Imbra
