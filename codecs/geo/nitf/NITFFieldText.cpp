/*
 * Cuts fixed-width fields out of a byte buffer and converts them to text or numbers. Positional
 * and cursor reads share one bounds check, which sets a lasting overrun flag when a field does not
 * fit. A parser can therefore read a run of fields and ask for the overrun once at the end.
 */
#include "codecs/geo/nitf/NITFFieldText.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imbra/codec/CompanionText.h"

char* copyField(char* destination, const char* source, int position, int width)
{
    std::memcpy(destination, source + position, static_cast<size_t>(width));
    destination[width] = '\0';
    return destination;
}

char* trimTrailingBlanks(char* text)
{
    if (!text)
        return nullptr;
    for (size_t n = std::strlen(text); n > 0 && text[n - 1] == ' '; --n)
        text[n - 1] = '\0';
    return text;
}

// Leading white space and a sign are accepted, and reading stops at the first other character: "
// 12A" gives 12, "-3" gives -3.
int64_t fieldNumber(const char* text) { return std::strtoll(text, nullptr, 10); }

double fieldReal(const char* text)
{
    double value = 0;
    return readTextDouble(text, value) ? value : 0.0;
}

NITFFieldReader::NITFFieldReader(const unsigned char* bytes, int64_t length)
    : bytes_(bytes), length_(bytes ? length : 0), cursor_(0), overrun_(false)
{
}

bool NITFFieldReader::fits(int64_t position, int64_t width) const
{
    // Subtracting avoids the overflow that position + width could cause. With length 10, width 2
    // fits at 8 and width 3 does not.
    return position >= 0 && width >= 0 && position <= length_ && width <= length_ - position;
}

const unsigned char* NITFFieldReader::bytes(int64_t position, int64_t width) const
{
    if (!fits(position, width)) {
        overrun_ = true;
        return nullptr;
    }
    return bytes_ + position;
}

std::string NITFFieldReader::text(int64_t position, int width) const
{
    const unsigned char* field = bytes(position, width);
    if (!field)
        return std::string();
    // The extra byte takes the terminator; a zero byte inside the field ends the text early.
    std::vector<char> copy(static_cast<size_t>(width) + 1);
    copyField(copy.data(), reinterpret_cast<const char*>(field), 0, width);
    return std::string(trimTrailingBlanks(copy.data()));
}

int64_t NITFFieldReader::number(int64_t position, int width) const
{
    return fieldNumber(text(position, width).c_str());
}

double NITFFieldReader::real(int64_t position, int width) const { return fieldReal(text(position, width).c_str()); }

// After a misfit the cursor stands at the end, so later fields of nonzero width fail too.
const unsigned char* NITFFieldReader::advance(int64_t width)
{
    const unsigned char* field = bytes(cursor_, width);
    if (field)
        cursor_ += width;
    else
        cursor_ = length_;
    return field;
}

std::string NITFFieldReader::nextText(int width)
{
    const std::string field = text(cursor_, width);
    advance(width);
    return field;
}

int64_t NITFFieldReader::nextNumber(int width) { return fieldNumber(nextText(width).c_str()); }
double NITFFieldReader::nextReal(int width) { return fieldReal(nextText(width).c_str()); }
const unsigned char* NITFFieldReader::nextBytes(int64_t width) { return advance(width); }
void NITFFieldReader::skip(int64_t width) { advance(width); }

NITFExtensionArea NITFFieldReader::nextExtensionArea(bool withOverflow)
{
    NITFExtensionArea area;
    int64_t declared = nextNumber(5);
    if (declared <= 0)
        return area;
    if (withOverflow) {
        area.overflow = static_cast<int>(nextNumber(3));
        // The overflow digits count towards the declared length: 00123 leaves 120 bytes of
        // records.
        declared -= 3;
    }
    area.start = cursor_;
    area.length = std::max<int64_t>(0, std::min(declared, length_ - cursor_));
    cursor_ += area.length;
    return area;
}
