#ifndef TESTS_CODECS_PICTURE_TARGATESTSUPPORT_H
#define TESTS_CODECS_PICTURE_TARGATESTSUPPORT_H

// Shared pieces of the Targa tests: a builder of small Targa files and a
// reader of every row of a frame.

#include <initializer_list>
#include <memory>
#include <vector>

#include "codecs/picture/targa/TargaFormatCodec.h"
#include "imbra/codec/ReadImageFile.h"
#include "tests/support/CodecErrors.h"
#include "tests/support/FileBytes.h"
#include "tests/support/MemoryRows.h"
#include "tests/support/RowReaders.h"
#include "tests/support/ScratchSessionTest.h"

namespace TargaTesting {

using namespace lumora_test;

// A Targa file put together field by field.
struct TargaBytes {
    std::vector<unsigned char> bytes;

    // The 18-byte header.
    TargaBytes(int type, int width, int height, int depth, int descriptor = 0, int mapType = 0, int mapLength = 0,
               int entrySize = 0)
    {
        bytes = {0, static_cast<unsigned char>(mapType), static_cast<unsigned char>(type), 0, 0,
                 static_cast<unsigned char>(mapLength & 255), static_cast<unsigned char>(mapLength >> 8),
                 static_cast<unsigned char>(entrySize), 0, 0, 0, 0,
                 static_cast<unsigned char>(width & 255), static_cast<unsigned char>(width >> 8),
                 static_cast<unsigned char>(height & 255), static_cast<unsigned char>(height >> 8),
                 static_cast<unsigned char>(depth), static_cast<unsigned char>(descriptor)};
    }
    TargaBytes& add(std::initializer_list<int> values)
    {
        for (int v : values)
            bytes.push_back(static_cast<unsigned char>(v));
        return *this;
    }
    TargaBytes& addRepeated(int count, int value)
    {
        bytes.insert(bytes.end(), static_cast<size_t>(count), static_cast<unsigned char>(value));
        return *this;
    }
    // The footer, pointing at an extension area when offset is above 0.
    TargaBytes& addFooter(int extensionOffset = 0)
    {
        add({extensionOffset & 255, (extensionOffset >> 8) & 255, (extensionOffset >> 16) & 255, extensionOffset >> 24,
             0, 0, 0, 0});
        for (const char* s = "TRUEVISION-XFILE"; *s; ++s)
            bytes.push_back(static_cast<unsigned char>(*s));
        return add({'.', 0});
    }
    // An extension area of the given attributes type; answers its offset.
    int addExtension(int attributesType)
    {
        const int offset = static_cast<int>(bytes.size());
        std::vector<unsigned char> area(495, 0);
        area[0] = 495 & 255;
        area[1] = 495 >> 8;
        area[494] = static_cast<unsigned char>(attributesType);
        bytes.insert(bytes.end(), area.begin(), area.end());
        return offset;
    }
};

// Rows as the iterator delivers them.
struct DecodedImage {
    int rows = 0;
    int columns = 0;
    int rowBytes = 0;
    std::vector<std::vector<unsigned char>> data;
};

inline DecodedImage readAllRows(Imbra::ReadImageFileFrameInterface& frame)
{
    DecodedImage image;
    std::unique_ptr<Imbra::RowIteratorInterface> rows(frame.newRowIterator());
    image.rows = rows->numberOfRows();
    image.columns = rows->numberOfColumns();
    image.rowBytes = rows->rowBytes();
    image.data = readRows(*rows);
    return image;
}

// A session and a private folder for each test, and the codec.
class TargaTest : public ScratchSessionTest {
protected:
    Imbra::ImageFormatCodec::FormatDecodability detect(const std::vector<unsigned char>& bytes)
    {
        return codec_.isDecodableFile(fileSpec(fixture("probe.tga", bytes)), nullptr);
    }

    TargaFormatCodec codec_;
};

} // namespace TargaTesting

#endif
