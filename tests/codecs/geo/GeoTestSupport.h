// What the tests of the geospatial codecs share: one row as getRow leaves
// it, the message texts of the built-in codecs, and the windows of
// gdal_translate -srcwin.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/RowIterator.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataBuffer.h"
#include "platform/messages/MessageStrings.h"
#include "tests/support/RowReaders.h"

namespace geo_test {

using lumora_test::regionRows;

// What one getRow writes into a buffer of rowBytes() bytes filled with 0xEE.
inline std::vector<unsigned char> rowNow(Imbra::RowIteratorInterface& rows)
{
    Imbra::DataBuffer buffer(rows.rowBytes());
    std::memset(buffer.data(), 0xEE, size_t(buffer.length()));
    rows.getRow(buffer);
    return std::vector<unsigned char>(buffer.data(), buffer.data() + buffer.length());
}

// The text as the codecs load it (property names are compared with it), and as UTF-8.
inline Imbra::StringBuffer internalMessageBuffer(int id)
{
    Imbra::StringBuffer out;
    loadInternalResourceString(id, out);
    return out;
}

inline std::string internalMessage(int id) { return Imbra::utf8Text(internalMessageBuffer(id)); }

// A window of columns and rows, as gdal_translate -srcwin takes it.
struct Window {
    int column, row, width, height;
};

inline std::string srcwinOption(const Window& window)
{
    return "-srcwin " + std::to_string(window.column) + " " + std::to_string(window.row) + " " +
           std::to_string(window.width) + " " + std::to_string(window.height) + " ";
}

// The window's rows of the frame.
inline lumora_test::Rows windowRows(Imbra::ReadImageFileFrameInterface& frame, const Window& window)
{
    return regionRows(frame, window.row, window.column, window.row + window.height - 1,
                      window.column + window.width - 1);
}

} // namespace geo_test
