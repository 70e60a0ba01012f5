/*
 * Finds the code page of an attribute table and turns its texts into UTF-16. CodePageOf normalizes
 * the declared name with IconvName and tests it with IsKnown; without a usable name it scans the
 * table's bytes. The constructor then settles on one of three ways to decode: UTF-8 directly,
 * Windows-1252 through a table, or iconv by way of UTF-8. Decode follows that choice for each
 * text. The iconv handle and the UTF-8 buffer are reused from call to call, so one decoder must
 * not be used by two threads at once.
 */
#include "converter/DbfTextDecoder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/fdo/FdoStringUtility.h"

namespace {

const char* const kReplacement = "\xEF\xBF\xBD";

// The code pages of the header's language byte (the dBASE language driver
// numbers that shapefile writers use).
struct LanguageDriver {
    int id;
    const char* codePage;
};
constexpr LanguageDriver kLanguageDrivers[] = {
    {0x01, "CP437"},  {0x02, "CP850"},  {0x03, "CP1252"}, {0x04, "MACINTOSH"}, {0x08, "CP865"},  {0x09, "CP437"},
    {0x0A, "CP850"},  {0x0B, "CP437"},  {0x0D, "CP437"},  {0x0E, "CP850"},     {0x0F, "CP437"},  {0x10, "CP850"},
    {0x11, "CP437"},  {0x12, "CP850"},  {0x13, "CP932"},  {0x14, "CP850"},     {0x15, "CP437"},  {0x16, "CP850"},
    {0x17, "CP865"},  {0x18, "CP437"},  {0x19, "CP437"},  {0x1A, "CP850"},     {0x1B, "CP437"},  {0x1C, "CP863"},
    {0x1D, "CP850"},  {0x1F, "CP852"},  {0x22, "CP852"},  {0x23, "CP852"},     {0x24, "CP860"},  {0x25, "CP850"},
    {0x26, "CP866"},  {0x37, "CP850"},  {0x40, "CP852"},  {0x4D, "CP936"},     {0x4E, "CP949"},  {0x4F, "CP950"},
    {0x50, "CP874"},  {0x57, "CP1252"}, {0x58, "CP1252"}, {0x59, "CP1252"},    {0x64, "CP852"},  {0x65, "CP866"},
    {0x66, "CP865"},  {0x67, "CP861"},  {0x6A, "CP737"},  {0x6B, "CP857"},     {0x6C, "CP863"},  {0x78, "CP950"},
    {0x79, "CP949"},  {0x7A, "CP936"},  {0x7B, "CP932"},  {0x7C, "CP874"},     {0x7D, "CP1255"}, {0x7E, "CP1256"},
    {0x86, "CP737"},  {0x87, "CP852"},  {0x88, "CP857"},  {0xC8, "CP1250"},    {0xC9, "CP1251"}, {0xCA, "CP1254"},
    {0xCB, "CP1253"}, {0xCC, "CP1257"},
};

// Lets spellings compare equal: "Windows-1252" and "windows 1252" both become "WINDOWS1252".
std::string UpperWithoutBlanks(const std::string& text)
{
    std::string upper;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '_' && c != '-')
            upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return upper;
}

bool AllDigits(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

std::string DbfTextDecoder::IconvName(const std::string& declared)
{
    const std::string name = UpperWithoutBlanks(declared);
    if (name.empty())
        return std::string();
    if (name.compare(0, 5, "LDID/") == 0) {
        const std::string number = name.substr(5);
        // At most three digits keeps atoi in range. Anything else becomes 0, which the table does
        // not list, so it yields an empty name. "LDID/87" gives 87, or 0x57, and so CP1252.
        const int id = AllDigits(number) && number.size() <= 3 ? std::atoi(number.c_str()) : 0;
        for (const LanguageDriver& driver : kLanguageDrivers)
            if (driver.id == id)
                return driver.codePage;
        return std::string();
    }
    if (name == "UTF8" || name == "65001")
        return "UTF-8";
    // "ANSI 1252", "OEM 850", "CP1252", "WINDOWS-1252": a Windows code page.
    for (const char* prefix : {"ANSI", "OEM", "CP", "WINDOWS"}) {
        const std::size_t length = std::strlen(prefix);
        // The rest must be all digits, so a name that merely begins with a prefix falls through to
        // the later rules.
        if (name.compare(0, length, prefix) == 0 && AllDigits(name.substr(length)))
            return "CP" + name.substr(length);
    }
    // "8859-1", "ISO 8859-15", "88591", and the Windows numbers of those (28591).
    std::string iso = name.compare(0, 3, "ISO") == 0 ? name.substr(3) : name;
    // 28605 - 28590 = 15 gives ISO-8859-15. Both ISO rules must come before the plain number rule
    // below, which would turn 28605 into CP28605.
    if (AllDigits(iso) && iso.size() == 5 && iso.compare(0, 3, "285") == 0)
        return "ISO-8859-" + std::to_string(std::atoi(iso.c_str()) - 28590);
    // "ISO 8859-15" has become "885915" by now, and what follows the first four digits is the part
    // number, 15.
    if (AllDigits(iso) && iso.size() > 4 && iso.compare(0, 4, "8859") == 0)
        return "ISO-8859-" + iso.substr(4);
    if (AllDigits(name))
        return "CP" + name;
    // The text as declared, not the folded name, because iconv names can contain the hyphens that
    // folding removed. CodePageOf still checks it with IsKnown.
    return declared;
}

namespace {

// Windows-1252 from 0x80 to 0x9F; the five bytes it leaves undefined read as
// ISO-8859-1 reads them. Every other byte is its own code point.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Tests by exclusion, so a field of a type not named here is treated as text.
bool IsTextField(DBFFieldType type) { return type != FTInteger && type != FTDouble && type != FTLogical && type != FTDate; }

// Whether every field name and every text field of every record is UTF-8.
bool AllTextIsUtf8(DBFHandle table)
{
    const int fields = DBFGetFieldCount(table);
    std::vector<int> textFields;
    for (int field = 0; field < fields; ++field) {
        char name[XBASE_FLDNAME_LEN_READ + 1] = {};
        // This call also fills name, which is checked below for fields of every type.
        if (IsTextField(DBFGetFieldInfo(table, field, name, nullptr, nullptr)))
            textFields.push_back(field);
        if (!DbfTextDecoder::IsUtf8(name, std::strlen(name)))
            return false;
    }
    if (textFields.empty())
        return true;
    const int records = DBFGetRecordCount(table);
    for (int record = 0; record < records; ++record) {
        const char* tuple = DBFReadTuple(table, record);
        // A record that cannot be read ends the scan, and the records before it decide.
        if (!tuple)
            break;
        for (int field : textFields) {
            const char* value = tuple + table->panFieldOffset[field];
            const std::size_t width = static_cast<std::size_t>(table->panFieldSize[field]);
            // Values sit in the record at fixed widths without a terminator, hence the bounded
            // length. A character cut off at the field's width makes the table count as not UTF-8.
            if (!DbfTextDecoder::IsUtf8(value, strnlen(value, width)))
                return false;
        }
    }
    return true;
}

} // namespace

std::string DbfTextDecoder::CodePageOf(DBFHandle table)
{
    // shapelib gives the .cpg file's first line, or else the language byte
    // as "LDID/<number>"; a byte of 0 declares nothing.
    const char* declared = table ? DBFGetCodePage(table) : nullptr;
    const std::string name = declared ? IconvName(declared) : std::string();
    if (!name.empty() && IsKnown(name))
        return name;
    // Pure ASCII passes the scan, so such a table is reported as UTF-8. A null table is too.
    return !table || AllTextIsUtf8(table) ? "UTF-8" : "CP1252";
}

bool DbfTextDecoder::IsKnown(const std::string& codePage)
{
    if (codePage.empty())
        return false;
    const iconv_t converter = iconv_open("UTF-8", codePage.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1))
        return false;
    iconv_close(converter);
    return true;
}

bool DbfTextDecoder::IsUtf8(const char* text, std::size_t length)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (i < length) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra;
        // minimum is the smallest code point that needs this many bytes. C3 A9 gives (3 << 6) |
        // 0x29 = 0xE9, which is at least 0x80 and valid; C0 AF gives 0x2F, an overlong form, and
        // is rejected below.
        char32_t c, minimum;
        if ((b & 0xE0) == 0xC0)
            extra = 1, c = b & 0x1F, minimum = 0x80;
        else if ((b & 0xF0) == 0xE0)
            extra = 2, c = b & 0x0F, minimum = 0x800;
        else if ((b & 0xF8) == 0xF0)
            extra = 3, c = b & 0x07, minimum = 0x10000;
        else
            return false;
        // The sequence would run past the end: a final C3 leaves 1 byte where 2 are needed.
        if (length - i <= extra)
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (s[i + k] & 0x3F);
        }
        if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

DbfTextDecoder::DbfTextDecoder(const std::string& codePage) : m_codePage(codePage)
{
    const std::string name = UpperWithoutBlanks(m_codePage);
    // m_kind is already Utf8 and no converter is opened.
    if (name == "UTF8")
        return;
    if (name == "CP1252" || name == "WINDOWS1252") {
        m_kind = Kind::Windows1252;
        return;
    }
    m_converter = iconv_open("UTF-8", m_codePage.c_str());
    // The name is changed too, so that CodePage() reports what is really used.
    if (m_converter == reinterpret_cast<iconv_t>(-1))
        m_codePage = "UTF-8";
    else
        m_kind = Kind::Iconv;
}

DbfTextDecoder::~DbfTextDecoder()
{
    if (m_converter != reinterpret_cast<iconv_t>(-1))
        iconv_close(m_converter);
}

std::u16string DbfTextDecoder::Decode(const char* text)
{
    if (!text)
        return std::u16string();
    switch (m_kind) {
    case Kind::Windows1252: {
        std::u16string wide;
        for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c)
            wide.push_back(*c >= 0x80 && *c < 0xA0 ? kWindows1252High[*c - 0x80] : static_cast<char16_t>(*c));
        return wide;
    }
    case Kind::Iconv:
        return DecodeWithIconv(text);
    case Kind::Utf8:
        break;
    }
    // Counts the text once, however many bad bytes it has; the conversion goes ahead either way.
    if (!IsUtf8(text, std::strlen(text)))
        ++m_damagedTexts;
    return FdoStringUtility::Utf8ToUtf16(text);
}

std::u16string DbfTextDecoder::DecodeWithIconv(const char* text)
{
    m_utf8.clear();
    char* in = const_cast<char*>(text);
    std::size_t inLeft = std::strlen(text);
    char buffer[1024];
    bool damaged = false;
    // Returns the converter to its initial state, so nothing left from the previous text affects
    // this one.
    iconv(m_converter, nullptr, nullptr, nullptr, nullptr);
    while (inLeft > 0) {
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t result = iconv(m_converter, &in, &inLeft, &out, &outLeft);
        // Saved at once, because the append below may change errno.
        const int error = errno;
        m_utf8.append(buffer, static_cast<std::size_t>(out - buffer));
        // E2BIG means the buffer is full. iconv has already advanced in and inLeft, so the next
        // turn continues with an empty buffer. After success inLeft is 0 and the loop ends.
        if (result != static_cast<std::size_t>(-1) || error == E2BIG)
            continue;
        // A byte that is no character of the code page, or an incomplete
        // sequence at the end: replaced, and decoding goes on after it.
        m_utf8 += kReplacement;
        damaged = true;
        // Skipping exactly one byte guarantees progress and lets the next byte start a character
        // of its own.
        ++in;
        --inLeft;
        iconv(m_converter, nullptr, nullptr, nullptr, nullptr);
    }
    char* out = buffer;
    std::size_t outLeft = sizeof buffer;
    // With no input, iconv writes out what it still holds: for some code pages, such as CP1255, it
    // can keep back a character that might combine with the next. Without this call the end of a
    // text could be lost.
    iconv(m_converter, nullptr, nullptr, &out, &outLeft);
    m_utf8.append(buffer, static_cast<std::size_t>(out - buffer));
    if (damaged)
        ++m_damagedTexts;
    return FdoStringUtility::Utf8ToUtf16(m_utf8);
}
