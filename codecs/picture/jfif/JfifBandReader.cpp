/*
 * Decodes bands of rows from a JPEG file through libjpeg, keeping the decompressor open between
 * calls. Both read methods go through decode, which continues from next_ when the band lies ahead
 * and starts the file again when it lies behind, so bands are cheapest in ascending order. Bad
 * arguments give false, while open and decode failures throw. libjpeg calls run inside
 * jfifGuarded, which reports their errors as a false result.
 */
#include "codecs/picture/jfif/JfifBandReader.h"

#include <algorithm>

#include "imbra/codec/CodecErrors.h"
#include "imbra/codec/DataStream.h"
#include "imbra/core/FileSpecifier.h"

using namespace Imbra;

namespace {

// Lines libjpeg is asked for at once.
constexpr int kLines = 16;

} // namespace

JfifBandReader::JfifBandReader(const StringBuffer& path, int rows, int columns, int components)
    : path_(path), rows_(rows), columns_(columns), components_(components),
      lines_(static_cast<size_t>(columns) * components * kLines), row_(components == 3 ? size_t(columns) * 4 : 0)
{
    // Must come before start, which hands errors_.pub to libjpeg.
    setJfifReadErrors(errors_);
}

JfifBandReader::~JfifBandReader() = default;

// Has to match the buffers allocated by the constructor: 100 columns of 3 components take 100 * 3
// * 16 + 400 = 5200 bytes.
int64_t JfifBandReader::workingBytes(int columns, int components)
{
    return int64_t(columns) * components * kLines + (components == 3 ? int64_t(columns) * 4 : 0);
}

void JfifBandReader::start()
{
    // The old decompressor reads from the old stream, so it goes before that stream is replaced.
    decompressor_.reset();
    stream_ = std::make_unique<FormatStreamIo>(FileSpecifier(path_, FileSpecifier::FilePath), false);
    if (!stream_->open(DataStreamInterface::Reading))
        throwCorruptImageFile();
    // Stays in a local pointer until libjpeg has initialised it; decompressor_ takes over only a
    // struct that was created successfully.
    std::unique_ptr<jpeg_decompress_struct> created(new jpeg_decompress_struct());
    created->err = &errors_.pub;
    if (!jfifGuarded(errors_, [&] { jpeg_create_decompress(created.get()); }))
        throwCorruptImageFile();
    decompressor_.reset(created.release());
    jpeg_decompress_struct* info = decompressor_.get();
    FormatStreamIo* stream = stream_.get();
    // The order matters: jpeg_read_header sets default output parameters, so the colour space and
    // DCT method are chosen after it and before jpeg_start_decompress. The sizes are then compared
    // because the line buffers were allocated from the constructor's numbers.
    if (!jfifGuarded(errors_, [&] {
            setJfifStreamSource(info, stream);
            limitJfifDecompressor(info);
            jpeg_read_header(info, TRUE);
            info->out_color_space = components_ == 3 ? JCS_RGB : JCS_GRAYSCALE;
            info->dct_method = JDCT_IFAST;
            jpeg_start_decompress(info);
        }) ||
        static_cast<int>(info->output_width) != columns_ || static_cast<int>(info->output_height) != rows_ ||
        info->output_components != components_)
        throwCorruptImageFile();
    next_ = 0;
    finished_ = false;
}

void JfifBandReader::finish()
{
    jpeg_decompress_struct* info = decompressor_.get();
    if (!jfifGuarded(errors_, [&] { jpeg_finish_decompress(info); }))
        throwCorruptImageFile();
}

template <class Target, class Done>
void JfifBandReader::decode(int first, int end, Target target, Done done)
{
    // libjpeg cannot go back. With next_ at 32, a band from row 40 continues, while one from row
    // 16 decodes the file again from the top.
    if (!decompressor_ || first < next_)
        start();
    jpeg_decompress_struct* info = decompressor_.get();
    const size_t stride = size_t(columns_) * components_;
    JSAMPROW own[kLines];
    for (int i = 0; i < kLines; ++i)
        own[i] = lines_.data() + i * stride;
    JSAMPROW lines[kLines];
    while (next_ < end) {
        // Rows above the band are passed over; a failing group is read again
        // line by line, and a failure then reaches the caller.
        const bool above = next_ < first;
        // A group does not cross the start of the band: for rows 20 to 29 from the top, groups of
        // up to 16 and 4 are skipped, then up to 10 are delivered.
        const int wanted = std::min(kLines, (above ? first : end) - next_);
        for (int i = 0; i < wanted; ++i)
            lines[i] = above ? own[i] : target(next_ + i, own[i]);
        JDIMENSION got = 0;
        if (!jfifGuarded(errors_, [&] { got = jpeg_read_scanlines(info, lines, static_cast<JDIMENSION>(wanted)); })) {
            if (wanted == 1 || !jfifGuarded(errors_, [&] { got = jpeg_read_scanlines(info, lines, 1); }))
                throwCorruptImageFile();
        }
        if (got == 0)
            throwCorruptImageFile();
        if (!above)
            done(next_, lines, static_cast<int>(got));
        next_ += static_cast<int>(got);
    }
    // jpeg_finish_decompress is valid only once all rows are read; finished_ prevents a second
    // call when an empty band at the end is requested.
    if (next_ == rows_ && !finished_) {
        finished_ = true;
        finish();
    }
}

bool JfifBandReader::readRows(int first, int count, bool packed, const RowSink& take)
{
    if (first < 0 || count < 0 || first + count > rows_)
        return false;
    decode(first, first + count, [](int, unsigned char* own) { return own; },
           [&](int row, JSAMPROW* lines, int got) {
               for (int i = 0; i < got; ++i) {
                   const unsigned char* line = lines[i];
                   if (components_ == 3 && !packed) {
                       unsigned char* out = row_.data();
                       for (int c = 0; c < columns_; ++c) {
                           // Widens 3-byte pixels to 4 with opaque alpha: 10 20 30 becomes 10 20
                           // 30 255. The sink must use or copy the line before returning, since
                           // row_ is overwritten by the next one.
                           out[4 * c] = line[3 * c];
                           out[4 * c + 1] = line[3 * c + 1];
                           out[4 * c + 2] = line[3 * c + 2];
                           out[4 * c + 3] = 255;
                       }
                       line = out;
                   }
                   take(row + i, line);
               }
           });
    return true;
}

bool JfifBandReader::readRowsInto(int first, int count, bool packed, unsigned char* out, int64_t stride,
                                  int64_t rowBytes)
{
    // Four-byte pixels cannot be decoded in place, since libjpeg delivers three bytes each here.
    if (components_ == 3 && !packed)
        return RowBandReaderInterface::readRowsInto(first, count, packed, out, stride, rowBytes);
    if (first < 0 || count < 0 || first + count > rows_ || rowBytes < int64_t(columns_) * components_)
        return false;
    // libjpeg writes straight into the caller's memory, so nothing is left to do per group. In a
    // band from row 10, row 12 lands at out + 2 * stride.
    decode(first, first + count, [&](int row, unsigned char*) { return out + (row - first) * stride; },
           [](int, JSAMPROW*, int) {});
    return true;
}
