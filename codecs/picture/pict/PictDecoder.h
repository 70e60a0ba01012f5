#ifndef CODECS_PICTURE_PICT_PICTDECODER_H
#define CODECS_PICTURE_PICT_PICTDECODER_H

// Turns a QuickDraw picture (version 1 or 2) into a raster. It walks the
// picture's opcodes, passes over everything but the pixel copies (bitmaps,
// indexed and direct-colour pixmaps), records those, and draws them with
// their transfer modes onto a canvas the size of the picture frame when the
// first row is asked for. A picture of one indexed copy in copy mode gives
// 8-bit palette indexes; any other gives 24-bit RGB.
//
// Nothing throws: a picture that cannot be interpreted clears the success
// flag, and one whose size cannot be known is 0 x 0.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/picture/pict/PictPixelCopy.h"

namespace Imbra {
class FileSpecifier;
}

class PictCanvas;
class PictDataCursor;
struct PictOpcodeRule;

class PictDecoder {
public:
    PictDecoder();
    ~PictDecoder();
    PictDecoder(const PictDecoder&) = delete;
    PictDecoder& operator=(const PictDecoder&) = delete;

    // Reads the whole file and interprets it, recording the copies.
    void parse(const Imbra::FileSpecifier& file);

    bool succeeded() const { return success_; }
    int rows() const { return rows_; }
    int columns() const { return columns_; }
    // 8 or 24 once a copy was seen.
    int outputBits() const { return outputBits_; }
    int paletteEntries() const { return paletteEntries_; }
    // The first count entries as red, green, blue bytes when 1 <= count <=
    // the entries; nothing otherwise.
    void getPalette(int count, unsigned char* rgb) const;
    // Row `row` into destination, at most `length` bytes: columns palette
    // indexes, or columns pixels of red, green, blue and 255. The first
    // request draws the picture.
    void getRow(int row, unsigned char* destination, int64_t length);

private:
    void parseBytes(std::vector<unsigned char> bytes);
    void runOpcodes(PictDataCursor& data);
    // False at the end of the picture or when the walk must stop.
    bool runOpcode(unsigned opcode, PictDataCursor& data);
    void handleComment(unsigned kind, unsigned size, PictDataCursor& data);
    void readPixelPattern(PictDataCursor& data);
    void readBitsCopy(const PictOpcodeRule& rule, PictDataCursor& data);
    void readDirectCopy(PictDataCursor& data);

    struct PixMap {
        PictRect bounds;
        unsigned version = 0;
        unsigned packType = 0;
        unsigned pixelType = 0;
        unsigned pixelSize = 0;
        unsigned componentCount = 0;
        unsigned componentSize = 0;
    };
    // The PixMap record behind its row-bytes word.
    PixMap readPixMap(PictDataCursor& data);
    std::vector<PictRgb> readColorTable(PictDataCursor& data);

    // How the rows of a copy are stored.
    enum class RowForm {
        Packed,          // PackBits rows when row bytes are 8 or more, else plain
        Plain,           // row bytes bytes a row
        Interleaved32,   // plain rows of 32-bit pixels, one byte a component
        Triples32        // plain rows of three bytes a pixel
    };
    // Unpacks the rows of a copy's bounds into copy.pixels; copy.bounds,
    // copy.pixelSize (as stored) and copy.componentKind are set. Rows the
    // data does not hold are left out (rowsUnpacked) and clear the flag.
    void unpackRows(PictDataCursor& data, unsigned rowBytes, RowForm form, PictPixelCopy& copy);
    // Appends the pixels of `count` stored bytes to a row of `stride` bytes
    // at `filled`; what passes the stride is dropped.
    void expandBits(const unsigned char* bytes, size_t count, int pixelSize, unsigned char* row, int stride,
                    int& filled);
    // Records the copy while collecting, draws it otherwise.
    void drawPixels(PictPixelCopy copy);
    void drawDeferred();
    void takePalette();

    PictRect readRect(PictDataCursor& data);
    PictRgb readRgb(PictDataCursor& data);
    // Counts bytes against the memory budget; false (and the flag cleared)
    // when they do not fit.
    bool reserve(int64_t bytes);
    void fail() { success_ = false; }

    std::vector<unsigned char> file_;
    int64_t fileLength_;
    PictRect frame_;
    int rows_;
    int columns_;
    int version_;
    int outputBits_;
    unsigned char palette_[3 * 256];
    int paletteEntries_;
    std::unique_ptr<PictCanvas> canvas_;
    std::vector<PictPixelCopy> copies_;
    bool collecting_;
    bool drawn_;
    bool success_;
    int64_t reserved_;
    // Kept as the picture sets them; the op colour goes with each copy.
    PictRect clip_;
    PictRect keptRectangle_;
    PictRgb foreground_;
    PictRgb background_;
    PictRgb opColor_;
};

#endif
