#ifndef TESTS_CODECS_TIFF_BITONALCODECTESTSUPPORT_H
#define TESTS_CODECS_TIFF_BITONALCODECTESTSUPPORT_H

// Shared pieces of the CALS, IG4, RLC and multi-band TIFF tests: bitonal
// test pictures, PBM files of them, and reading and writing them as rows.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "imbra/codec/ReadImageFile.h"
#include "tests/support/CodecErrors.h"
#include "tests/support/Commands.h"
#include "tests/support/FileBytes.h"
#include "tests/support/MemoryRows.h"
#include "tests/support/RowReaders.h"
#include "tests/support/ScratchSessionTest.h"

namespace BitonalTesting {

using namespace lumora_test;

// Packed rows, first pixel in the most significant bit, 1 black.
struct Bitmap {
    int rows = 0;
    int columns = 0;
    std::vector<unsigned char> bits;

    Bitmap() = default;
    Bitmap(int r, int c) : rows(r), columns(c), bits(static_cast<size_t>(r) * rowBytes(), 0) {}
    int rowBytes() const { return (columns + 7) / 8; }
    bool pixel(int r, int c) const { return bits[static_cast<size_t>(r) * rowBytes() + c / 8] & (0x80 >> (c % 8)); }
    void set(int r, int c, bool black)
    {
        unsigned char& byte = bits[static_cast<size_t>(r) * rowBytes() + c / 8];
        byte = black ? (byte | (0x80 >> (c % 8))) : (byte & ~(0x80 >> (c % 8)));
    }
    const unsigned char* row(int r) const { return bits.data() + static_cast<size_t>(r) * rowBytes(); }
    bool operator==(const Bitmap& o) const { return rows == o.rows && columns == o.columns && bits == o.bits; }
};

// Shapes with long runs, short runs and edges at every bit position.
inline Bitmap testPicture(int rows, int columns)
{
    Bitmap b(rows, columns);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const int dx = c - columns / 2, dy = r - rows / 2;
            const bool disc = dx * dx + dy * dy < (rows * rows) / 9;
            const bool stripes = (c / 3 + r / 5) % 4 == 0;
            const bool border = r == 0 || c == columns - 1;
            b.set(r, c, disc != stripes || border);
        }
    return b;
}

// Writes a plain PBM (P4) file and reads one back.
inline void writePbm(const std::string& path, const Bitmap& b)
{
    std::string head = "P4\n" + std::to_string(b.columns) + " " + std::to_string(b.rows) + "\n";
    std::vector<unsigned char> bytes(head.begin(), head.end());
    bytes.insert(bytes.end(), b.bits.begin(), b.bits.end());
    writeBytes(path, bytes);
}

// Every row of a frame through its row iterator.
inline Bitmap readFrame(Imbra::ReadImageFileFrameInterface* frame)
{
    int rows = 0, columns = 0;
    frame->dimensions(rows, columns);
    std::unique_ptr<Imbra::RowIteratorInterface> it(frame->newRowIterator());
    if (!it)
        return Bitmap();
    Bitmap b(rows, columns);
    const Rows read = readRows(*it, 0xAA);
    for (size_t r = 0; r < read.size() && r < static_cast<size_t>(rows); ++r)
        std::copy_n(read[r].begin(), std::min(read[r].size(), static_cast<size_t>(b.rowBytes())),
                    b.bits.begin() + static_cast<long>(r * static_cast<size_t>(b.rowBytes())));
    return b;
}

// The rows of a bitmap for a writer.
inline MemoryRowIterator bitmapRows(const Bitmap& b)
{
    return MemoryRowIterator(splitRows(b.bits, b.rowBytes(), b.rows), b.columns);
}

using BitonalCodecTest = ScratchSessionTest;

} // namespace BitonalTesting

#endif
