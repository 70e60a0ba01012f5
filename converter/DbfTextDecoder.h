#pragma once
// The text of a shapefile's attribute table in the code page it declares,
// decoded to UTF-16. The code page comes from the .cpg file beside the table,
// else from the language byte of the table's header; a table that declares
// neither is UTF-8. Bytes that are not text in the code page become U+FFFD.

#include <iconv.h>
#include <shapefil.h>

#include <string>

class DbfTextDecoder {
public:
    // The iconv name of the table's code page, "UTF-8" when it declares none
    // or names one that means nothing here.
    static std::string CodePageOf(DBFHandle table);
    // The iconv name of a code page as a .cpg file or the language byte
    // ("LDID/87") names it; empty for a name that means nothing here.
    static std::string IconvName(const std::string& declared);

    // A code page iconv does not know is read as UTF-8.
    explicit DbfTextDecoder(const std::string& codePage);
    ~DbfTextDecoder();
    DbfTextDecoder(const DbfTextDecoder&) = delete;
    DbfTextDecoder& operator=(const DbfTextDecoder&) = delete;

    const std::string& CodePage() const { return m_codePage; }
    std::u16string Decode(const char* text); // null gives an empty text

private:
    std::string m_codePage;
    iconv_t m_converter = reinterpret_cast<iconv_t>(-1);
    std::string m_utf8;
};
