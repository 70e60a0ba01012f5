#pragma once
// The text of a shapefile's attribute table, decoded to UTF-16 from its code
// page. The code page is the one the user names, else the one the .cpg file
// beside the table or the language byte of its header declares; a table that
// declares none (or one that means nothing here) is read as UTF-8 when every
// text field and field name of the file is UTF-8, and else as Windows-1252.
//
// Windows-1252 is read whole: the five bytes it leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) are read as ISO-8859-1 reads them, so every byte
// stays a character. Under any other code page a byte that is no character
// becomes U+FFFD, and the decoder counts the texts that held one.

#include <iconv.h>
#include <shapefil.h>

#include <cstddef>
#include <cstdint>
#include <string>

class DbfTextDecoder {
public:
    // The code page of the table's text: declared, else chosen from its
    // bytes (see above). The iconv name, or "UTF-8" or "CP1252".
    static std::string CodePageOf(DBFHandle table);
    // The iconv name of a code page as a .cpg file or the language byte
    // ("LDID/87") names it; empty for a name that means nothing here.
    static std::string IconvName(const std::string& declared);
    // Whether iconv can decode text of that name into UTF-8.
    static bool IsKnown(const std::string& codePage);
    // Whether the bytes are UTF-8 text (no overlong forms or surrogates).
    static bool IsUtf8(const char* text, std::size_t length);

    // A code page iconv does not know is read as UTF-8.
    explicit DbfTextDecoder(const std::string& codePage);
    ~DbfTextDecoder();
    DbfTextDecoder(const DbfTextDecoder&) = delete;
    DbfTextDecoder& operator=(const DbfTextDecoder&) = delete;

    const std::string& CodePage() const { return m_codePage; }
    std::u16string Decode(const char* text); // null gives an empty text
    // How many decoded texts held bytes that became U+FFFD.
    std::uint64_t DamagedTexts() const { return m_damagedTexts; }

private:
    enum class Kind { Utf8, Windows1252, Iconv };
    std::u16string DecodeWithIconv(const char* text);

    std::string m_codePage;
    Kind m_kind = Kind::Utf8;
    iconv_t m_converter = reinterpret_cast<iconv_t>(-1);
    std::string m_utf8;
    std::uint64_t m_damagedTexts = 0;
};
