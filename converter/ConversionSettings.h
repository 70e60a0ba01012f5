#pragma once
// What a host may ask of a conversion beyond the source, the destination and
// the coordinate system: the code page of a shapefile's attribute text, and
// an observer that hears how far the conversion has come and what about the
// data the user should know.

#include <cstdint>
#include <string>

class ConversionObserver {
public:
    virtual ~ConversionObserver() = default;
    // done of the source's total records have been converted.
    virtual void Progress(std::uint64_t done, std::uint64_t total) = 0;
    // Something about the data that did not stop the conversion, as one line
    // that names the file ("the attribute table 'x.dbf' ...").
    virtual void Warning(const std::string& text) = 0;
};

struct ConversionSettings {
    // The iconv name of a shapefile's attribute-text code page. Empty: the
    // one its .cpg file or language byte declares, else UTF-8 when all its
    // text is UTF-8, else Windows-1252.
    std::string encoding;
    ConversionObserver* observer = nullptr;  // may be null
};
