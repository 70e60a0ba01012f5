#include "codecs/picture/png/PngLibraryCalls.h"

#include <csetjmp>

#include "imbra/codec/DataStream.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/image/DataModel.h"

using namespace Imbra;

namespace {

void errorCallback(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void warningCallback(png_structp, png_const_charp) {}

// Reads exactly count bytes; false when the stream ends or fails first.
bool readFromStream(DataStreamInterface* stream, png_bytep data, png_size_t count)
{
    try {
        png_size_t total = 0;
        while (total < count) {
            const png_size_t wanted = count - total;
            const int chunk = wanted > 1 << 30 ? 1 << 30 : static_cast<int>(wanted);
            int got = 0;
            stream->read(chunk, data + total, got);
            if (got <= 0)
                return false;
            total += static_cast<png_size_t>(got);
        }
        return true;
    } catch (IMBRAException* exception) {
        delete exception;
        return false;
    }
}

void readCallback(png_structp png, png_bytep data, png_size_t count)
{
    DataStreamInterface* stream = static_cast<DataStreamInterface*>(png_get_io_ptr(png));
    if (!stream || !readFromStream(stream, data, count))
        png_error(png, "Read Error");
}

} // namespace

png_structp newPngReadStruct()
{
    return png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, errorCallback, warningCallback);
}

void setPngStreamReader(png_structp png, DataStreamInterface* stream) { png_set_read_fn(png, stream, readCallback); }

bool readPngInfo(png_structp png, png_infop info)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    return true;
}

bool setPngTransformations(png_structp png, png_infop info, int dataModelType)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    const int bitDepth = png_get_bit_depth(png, info);
    if (bitDepth == 16)
        png_set_strip_16(png);
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_strip_alpha(png);
    switch (dataModelType) {
    case DataModel::KindRgb:
        if (png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB) {
            if (png_get_valid(png, info, PNG_INFO_tRNS))
                png_set_tRNS_to_alpha(png);
            else
                png_set_filler(png, 0xFFFF, PNG_FILLER_AFTER);
        }
        break;
    case DataModel::KindPalette:
        if (bitDepth < 8)
            png_set_packing(png);
        break;
    case DataModel::KindGray:
        // Expanding grey alone never turns a tRNS level into an alpha channel.
        if (bitDepth < 8) {
            png_set_expand_gray_1_2_4_to_8(png);
            png_set_packing(png);
        }
        break;
    default:
        break;
    }
    return true;
}

bool readPngRow(png_structp png, png_bytep row)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_row(png, row, nullptr);
    return true;
}

bool readPngImage(png_structp png, png_bytepp rows, png_uint_32 height)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        png_read_rows(png, rows, nullptr, height);
    return true;
}
