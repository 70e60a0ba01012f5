#ifndef TESTS_CODECS_PICTURE_JFIFTESTSUPPORT_H
#define TESTS_CODECS_PICTURE_JFIFTESTSUPPORT_H

// Shared pieces of the JPEG codec tests: JPEG fixtures written by libjpeg and
// libjpeg's own decode of a file as the reference.

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "tests/support/CodecErrors.h"
#include "tests/support/FileBytes.h"
#include "tests/support/MemoryRows.h"
#include "tests/support/MemoryStream.h"
#include "tests/support/RowReaders.h"
#include "tests/support/ScratchSessionTest.h"

namespace JfifTesting {

using namespace lumora_test;

// How libjpeg writes a fixture.
struct JpegLayout {
    int width = 16;
    int height = 16;
    J_COLOR_SPACE input = JCS_RGB;       // JCS_GRAYSCALE, JCS_RGB or JCS_CMYK
    J_COLOR_SPACE stored = JCS_UNKNOWN;  // JCS_UNKNOWN: libjpeg's default for the input
    int quality = 90;
    bool progressive = false;
    bool arithmetic = false;
    int restartRows = 0;
    int lumaH = 0, lumaV = 0;            // luma sampling (chroma 1 x 1); 0: libjpeg's 2 x 2
    int densityUnit = 0;
    int xDensity = 1;
    int yDensity = 1;
    std::vector<std::string> comments;   // each written without a terminator
};

inline int componentsOf(J_COLOR_SPACE space) { return space == JCS_GRAYSCALE ? 1 : space == JCS_CMYK ? 4 : 3; }

// Samples of a test picture with gradients and edges.
inline Bytes testSamples(const JpegLayout& layout)
{
    const int n = componentsOf(layout.input);
    Bytes samples(static_cast<size_t>(layout.width) * layout.height * n);
    for (int y = 0; y < layout.height; ++y)
        for (int x = 0; x < layout.width; ++x)
            for (int c = 0; c < n; ++c)
                samples[(static_cast<size_t>(y) * layout.width + x) * n + c] =
                    static_cast<unsigned char>((x * 255 / std::max(1, layout.width - 1) + c * 60 + ((x / 4 + y / 4) % 2) * 90 + y * 3) % 256);
    return samples;
}

// The JPEG libjpeg writes for the layout and samples (width x height x components).
inline Bytes writeJpeg(const JpegLayout& layout, const Bytes& samples)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(layout.width);
    info.image_height = static_cast<JDIMENSION>(layout.height);
    info.input_components = componentsOf(layout.input);
    info.in_color_space = layout.input;
    jpeg_set_defaults(&info);
    if (layout.stored != JCS_UNKNOWN)
        jpeg_set_colorspace(&info, layout.stored);
    jpeg_set_quality(&info, layout.quality, TRUE);
    if (layout.progressive)
        jpeg_simple_progression(&info);
    if (layout.lumaH > 0 && layout.lumaV > 0 && info.num_components == 3) {
        info.comp_info[0].h_samp_factor = layout.lumaH;
        info.comp_info[0].v_samp_factor = layout.lumaV;
    }
    info.arith_code = layout.arithmetic;
    info.restart_in_rows = layout.restartRows;
    info.density_unit = static_cast<UINT8>(layout.densityUnit);
    info.X_density = static_cast<UINT16>(layout.xDensity);
    info.Y_density = static_cast<UINT16>(layout.yDensity);
    jpeg_start_compress(&info, TRUE);
    for (const std::string& text : layout.comments)
        jpeg_write_marker(&info, JPEG_COM, reinterpret_cast<const JOCTET*>(text.data()),
                          static_cast<unsigned int>(text.size()));
    const size_t rowBytes = static_cast<size_t>(layout.width) * info.input_components;
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(samples.data()) + info.next_scanline * rowBytes;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes bytes(out, out + size);
    std::free(out);
    return bytes;
}

inline Bytes writeJpeg(const JpegLayout& layout) { return writeJpeg(layout, testSamples(layout)); }

// What libjpeg itself decodes from the bytes with the reader's settings
// (RGB for colour, CMYK for CMYK and YCCK, the fast integer DCT).
struct Decoded {
    int width = 0;
    int height = 0;
    int components = 0;
    J_COLOR_SPACE space = JCS_UNKNOWN;
    int densityUnit = 0, xDensity = 0, yDensity = 0;
    bool progressive = false;
    Bytes samples;
    std::vector<Bytes> comments;
    std::vector<int> markers;   // marker codes in file order, up to the first SOS
    unsigned quantization0[DCTSIZE2] = {};
};

inline Decoded decodeWithLibjpeg(const Bytes& bytes)
{
    Decoded d;
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    errors.emit_message = [](j_common_ptr, int) {};
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&info, JPEG_COM, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK)
        info.out_color_space = JCS_CMYK;
    else if (info.jpeg_color_space != JCS_GRAYSCALE)
        info.out_color_space = JCS_RGB;
    info.dct_method = JDCT_IFAST;
    d.densityUnit = info.density_unit;
    d.xDensity = info.X_density;
    d.yDensity = info.Y_density;
    d.progressive = info.progressive_mode;
    for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next)
        d.comments.emplace_back(m->data, m->data + m->data_length);
    if (info.quant_tbl_ptrs[0])
        for (int i = 0; i < DCTSIZE2; ++i)
            d.quantization0[i] = info.quant_tbl_ptrs[0]->quantval[i];
    jpeg_start_decompress(&info);
    d.width = static_cast<int>(info.output_width);
    d.height = static_cast<int>(info.output_height);
    d.components = info.output_components;
    d.space = info.out_color_space;
    d.samples.resize(static_cast<size_t>(d.width) * d.height * d.components);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = d.samples.data() + static_cast<size_t>(info.output_scanline) * d.width * d.components;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    // Marker order from the bytes themselves.
    size_t p = 2;
    while (p + 4 <= bytes.size() && bytes[p] == 0xFF) {
        const int marker = bytes[p + 1];
        d.markers.push_back(marker);
        if (marker == 0xDA)
            break;
        p += 2 + ((static_cast<size_t>(bytes[p + 2]) << 8) | bytes[p + 3]);
    }
    return d;
}

// The pixels the reader should deliver for libjpeg's decode: grey as is,
// colour as red, green, blue, 255, CMYK converted to RGB through K.
inline Bytes expectedRows(const Decoded& d)
{
    if (d.components == 1)
        return d.samples;
    Bytes out(static_cast<size_t>(d.width) * d.height * 4);
    for (size_t p = 0; p < static_cast<size_t>(d.width) * d.height; ++p) {
        if (d.components == 3) {
            std::copy_n(&d.samples[p * 3], 3, &out[p * 4]);
        } else {
            const int k = d.samples[p * 4 + 3];
            for (int c = 0; c < 3; ++c)
                out[p * 4 + c] = static_cast<unsigned char>((d.samples[p * 4 + c] * k + 127) / 255);
        }
        out[p * 4 + 3] = 255;
    }
    return out;
}

// Every row of the frame through a new row iterator, rowBytes each, as one block.
inline Bytes readAllRows(Imbra::ReadImageFileFrameInterface* frame, int* rowBytes = nullptr)
{
    const Rows rows = readRows(*frame);
    if (rowBytes)
        *rowBytes = rows.empty() ? 0 : static_cast<int>(rows[0].size());
    return joinedRows(rows);
}

// The rows of a block of pixels for the writer.
inline MemoryRowIterator pixelRows(const Bytes& pixels, int rows, int columns, int pixelBytes)
{
    return MemoryRowIterator(splitRows(pixels, columns * pixelBytes, rows), columns);
}

using JfifTest = ScratchSessionTest;

} // namespace JfifTesting

#endif
