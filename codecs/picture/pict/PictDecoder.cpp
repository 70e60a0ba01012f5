/*
 * Decoding runs in two phases that share one routine, drawPixels. parse loads the file, and
 * runOpcodes walks it with a single cursor whose position and overrun mark are common to the
 * readers below; each pixel copy is unpacked and handed to drawPixels, which records it while
 * collecting_ is set. parseBytes then settles size, depth and palette from the recorded copies.
 * The first getRow clears collecting_ and sends the same copies through drawPixels again, now onto
 * the canvas. A failure clears success_ but keeps copies already recorded, so a picture cut short
 * can still give rows.
 */
#include "codecs/picture/pict/PictDecoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codecs/picture/pict/PictCanvas.h"
#include "codecs/picture/pict/PictDataCursor.h"
#include "codecs/picture/pict/PictHeader.h"
#include "codecs/picture/pict/PictOpcodes.h"
#include "codecs/picture/pict/PictTransferMode.h"
#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/DecodedBytesLimit.h"
#include "imbra/codec/FileProbe.h"

using namespace Imbra;

namespace {

// Rows of more bytes than this carry a 16-bit byte count, shorter ones an
// 8-bit count.
constexpr unsigned kLongestShortCountRow = 250;
// Rows shorter than this are stored plain.
constexpr unsigned kShortestPackedRow = 8;
// Set in the row-bytes word when a PixMap follows instead of a plain bitmap. readBitsCopy tests it
// and unpackRows masks it off: 0x8020 means a PixMap with 32 bytes a row.
constexpr unsigned kRowBytesFlags = 0x8000;
// Set in a colour table's flags when entries are numbered by their position, not by the index
// stored in each.
constexpr unsigned kDeviceTableFlag = 0x8000;
// One entry for each value an 8-bit index can take; palette_ is sized to match.
constexpr int kPaletteEntries = 256;
// Read in parts so that one read stays within an int.
constexpr int64_t kLargestRead = int64_t(1) << 30;

// unpackRows relies on this test: its stride, its unit and expandBits handle these depths and no
// others, so a stored size of 3 or 24 is refused.
bool isPixelSize(int size)
{
    return size == 1 || size == 2 || size == 4 || size == 8 || size == 16 || size == 32;
}

} // namespace

// outputBits_ at 0 means that no copy has been recorded yet; drawPixels depends on that to
// recognise the first one.
PictDecoder::PictDecoder()
    : fileLength_(0), rows_(0), columns_(0), version_(0), outputBits_(0), paletteEntries_(0), collecting_(true),
      drawn_(false), success_(true), reserved_(0), foreground_(PictRgb::black()), background_(PictRgb::white()),
      opColor_(PictRgb::black())
{
    std::memset(palette_, 0, sizeof palette_);
}

// Defined here because the header merely forward-declares PictCanvas, and unique_ptr needs the
// complete type to delete it.
PictDecoder::~PictDecoder() = default;

// --- reading the file

void PictDecoder::parse(const FileSpecifier& file)
{
    // Of the decoder's state just this flag is reset; copies, depth and budget carry over, so use
    // a fresh decoder for each file.
    success_ = true;
    std::unique_ptr<FormatStreamIo> stream = openFileToRead(file);
    if (!stream) {
        fail();
        return;
    }
    const int64_t size = stream->seek(0, SeekableDataStreamInterface::FromEnd);
    // The order matters: the size is charged to the budget before anything is allocated, and the
    // seek back undoes the one that measured the file.
    if (size <= 0 || !reserve(size) || stream->seek(0, SeekableDataStreamInterface::FromStart) != 0) {
        fail();
        return;
    }
    std::vector<unsigned char> bytes;
    try {
        bytes.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        fail();
        return;
    }
    // A file of 2.5 GiB is read as parts of 1, 1 and 0.5 GiB. A part that comes back short fails
    // the whole read, so parseBytes sees complete files.
    for (int64_t done = 0; done < size;) {
        const int part = static_cast<int>(std::min(size - done, kLargestRead));
        if (readFully(*stream, bytes.data() + done, part) != part) {
            fail();
            return;
        }
        done += part;
    }
    stream.reset();
    parseBytes(std::move(bytes));
}

void PictDecoder::parseBytes(std::vector<unsigned char> bytes)
{
    // The cursor made below points into file_, so the vector must stay unchanged until the walk
    // ends.
    file_ = std::move(bytes);
    fileLength_ = static_cast<int64_t>(file_.size());
    // The offset is clamped to the file size: an offset of 600 in a file of 500 bytes gives an
    // empty cursor, which runOpcodes reports as an overrun, not a pointer past the buffer.
    const size_t start = static_cast<size_t>(pictPictureStart(file_.data(), file_.size()));
    PictDataCursor data(file_.data() + std::min(start, file_.size()), file_.size() - std::min(start, file_.size()));
    try {
        runOpcodes(data);
    } catch (const std::bad_alloc&) {
        fail();
    }
    // The recorded copies own their unpacked pixels, so the file's bytes can go before the canvas
    // needs memory.
    file_ = std::vector<unsigned char>();

    // Copies are drawn where their source lies: one moved sideways makes the
    // picture undrawable.
    for (const PictPixelCopy& copy : copies_)
        if (copy.source.left != copy.destination.left || copy.source.right != copy.destination.right) {
            copies_.clear();
            break;
        }
    // A picture without a usable copy fails here even when its opcodes were walked without error.
    // rows_ and columns_ then stay 0.
    if (copies_.empty()) {
        fail();
        return;
    }
    // One byte a pixel for indexes, or three planes of 16-bit samples: a 100 x 50 frame counts
    // 5000 or 30000 bytes. It is charged now because the canvas is built later, in getRow, and
    // rows_ stays 0 if it does not fit.
    const int64_t canvasBytes = int64_t(frame_.width()) * frame_.height() * (outputBits_ == 8 ? 1 : 6);
    if (!reserve(canvasBytes))
        return;
    rows_ = frame_.height();
    columns_ = frame_.width();
    // Must run before drawDeferred, which moves the copies and their colour tables away.
    if (outputBits_ == 8)
        takePalette();
}

// --- the opcodes

void PictDecoder::runOpcodes(PictDataCursor& data)
{
    const unsigned size = data.word();
    frame_ = readRect(data);
    if (data.overrun() || size > fileLength_ || frame_.isEmpty()) {
        fail();
        return;
    }
    // Passes over zero bytes ahead of the version opcode, among them the high byte of a version-2
    // opcode word: 00 11 02 FF is then read as 11, 02, FF, while version 1 has 11, 01.
    while (data.remaining() > 0 && data.peek() == 0)
        data.skip(1);
    const unsigned versionOpcode = data.byte();
    const unsigned version = data.byte();
    if (versionOpcode == 0x11 && version == 0x01)
        version_ = 1;
    else if (versionOpcode == 0x11 && version == 0x02 && data.byte() == 0xFF)
        version_ = 2;
    else {
        fail();
        return;
    }
    for (;;) {
        // Evenness is counted from the picture's own start, where the cursor begins, not from the
        // start of the file.
        if (version_ == 2)
            data.alignToEven();
        const unsigned opcode = version_ == 2 ? data.word() : data.byte();
        if (data.overrun() || !runOpcode(opcode, data))
            break;
    }
    // A picture that stops without an end opcode arrives here by overrun: it is marked failed, but
    // its earlier copies remain in copies_.
    if (data.overrun())
        fail();
}

bool PictDecoder::runOpcode(unsigned opcode, PictDataCursor& data)
{
    // The rule tells how much data follows the opcode. Each case must leave the cursor exactly
    // behind that data, or the next opcode is read from the wrong place.
    const PictOpcodeRule rule = pictOpcodeRule(opcode);
    switch (rule.data) {
    case PictOpcodeData::None: break;
    case PictOpcodeData::FixedBytes: data.skip(static_cast<uint64_t>(rule.bytes)); break;
    case PictOpcodeData::ClipRegion: {
        // The size counts its own two bytes, so 10 means the word and one rectangle. Below 2 the
        // subtraction would wrap to a huge skip.
        const unsigned size = data.word();
        if (size == 10)
            clip_ = readRect(data);
        else if (size < 2)
            fail();
        else
            data.skip(size - 2);
        break;
    }
    case PictOpcodeData::SizedRecord: {
        const unsigned size = data.word();
        if (size < 2)
            fail();
        else
            data.skip(size - 2);
        break;
    }
    case PictOpcodeData::PixelPattern: readPixelPattern(data); break;
    case PictOpcodeData::Text:
        // A fixed part comes first, then a count byte and that many bytes of text.
        data.skip(static_cast<uint64_t>(rule.bytes));
        data.skip(data.byte());
        break;
    case PictOpcodeData::Length16: data.skip(data.word()); break;
    case PictOpcodeData::Length32: data.skip(data.longWord()); break;
    case PictOpcodeData::ForegroundColor: foreground_ = readRgb(data); break;
    case PictOpcodeData::BackgroundColor: background_ = readRgb(data); break;
    case PictOpcodeData::OpColor: opColor_ = readRgb(data); break;
    case PictOpcodeData::KeptRectangle: keptRectangle_ = readRect(data); break;
    case PictOpcodeData::BitsCopy: readBitsCopy(rule, data); break;
    case PictOpcodeData::DirectCopy: readDirectCopy(data); break;
    case PictOpcodeData::ShortComment: handleComment(data.word(), 0, data); break;
    case PictOpcodeData::LongComment: {
        // Read in a statement of its own, since C++ leaves the evaluation order of arguments open
        // and both words come from the same cursor.
        const unsigned kind = data.word();
        handleComment(kind, data.word(), data);
        break;
    }
    case PictOpcodeData::EndOfPicture: return false;
    }
    // After a failure the rest of the picture cannot be told from noise.
    return success_ && !data.overrun();
}

// Comments carry nothing the raster needs; the text-begin and text-centre
// comments of drawn text are passed over like the others.
void PictDecoder::handleComment(unsigned, unsigned size, PictDataCursor& data) { data.skip(size); }

void PictDecoder::readPixelPattern(PictDataCursor& data)
{
    // Type 2 holds a single colour and type 1 a whole pixel map; another type has no known length,
    // so the walk cannot go on.
    const unsigned type = data.word();
    data.skip(8);
    if (type == 2) {
        readRgb(data);
        return;
    }
    if (type != 1) {
        fail();
        return;
    }
    // A pixel pattern: its PixMap, colour table and rows are read over.
    const unsigned rowBytes = data.word();
    const PixMap map = readPixMap(data);
    readColorTable(data);
    if (!success_ || data.overrun())
        return;
    // The rows are unpacked although the pattern is not drawn: packed rows carry their own
    // lengths, so walking them is the way to reach the next opcode.
    PictPixelCopy pattern;
    pattern.bounds = map.bounds;
    pattern.pixelSize = static_cast<int>(map.pixelSize);
    unpackRows(data, rowBytes, RowForm::Packed, pattern);
    // The pattern's pixels are freed on return, so their share of the budget is given back. If
    // reserve refused them, pixels is empty and nothing is subtracted.
    reserved_ -= static_cast<int64_t>(pattern.pixels.size());
}

PictDecoder::PixMap PictDecoder::readPixMap(PictDataCursor& data)
{
    // The caller has already taken the row-bytes word. The reads follow the stored field order and
    // cover 44 bytes.
    PixMap map;
    map.bounds = readRect(data);
    map.version = data.word();
    map.packType = data.word();
    data.skip(4 + 4 + 4);   // pack size, horizontal and vertical resolution
    map.pixelType = data.word();
    map.pixelSize = data.word();
    map.componentCount = data.word();
    map.componentSize = data.word();
    data.skip(4 + 4 + 4);   // plane bytes, table handle, reserved
    return map;
}

std::vector<PictRgb> PictDecoder::readColorTable(PictDataCursor& data)
{
    data.skip(4);   // seed
    const unsigned flags = data.word();
    const unsigned size = data.word();
    // The stored size is the last index, so 255 means 256 entries of 8 bytes: an index word, then
    // red, green and blue words.
    const unsigned entries = size + 1;
    // An overrun returns an empty table without clearing success_, which is why callers test the
    // cursor too.
    const unsigned char* raw = data.take(uint64_t(entries) * 8);
    if (!raw)
        return {};
    // Pixels index at most 256 entries; later ones are read over.
    std::vector<PictRgb> table(std::min<unsigned>(entries, kPaletteEntries), PictRgb::black());
    for (unsigned i = 0; i < entries; ++i) {
        const unsigned char* entry = raw + 8 * static_cast<size_t>(i);
        const unsigned index = flags & kDeviceTableFlag ? i : bigEndian16(entry);
        // Only an index stored in the entry can exceed the size; a position cannot.
        if (index > size) {
            fail();
            return {};
        }
        if (index < table.size())
            table[index] = {bigEndian16(entry + 2), bigEndian16(entry + 4), bigEndian16(entry + 6)};
    }
    return table;
}

void PictDecoder::readBitsCopy(const PictOpcodeRule& rule, PictDataCursor& data)
{
    const unsigned rowBytes = data.word();
    PictPixelCopy copy;
    // The high bit selects the layout: a PixMap with a colour table, or a bare bitmap with bounds,
    // one bit a pixel, and 0 as white and 1 as black.
    if (rowBytes & kRowBytesFlags) {
        const PixMap map = readPixMap(data);
        copy.colorTable = readColorTable(data);
        if (!success_ || data.overrun())
            return;
        // Accepts a single component of up to 8 bits. A depth such as 3 passes here and is refused
        // in unpackRows.
        if (map.pixelType != 0 || map.componentCount != 1 || map.pixelSize != map.componentSize
            || map.pixelSize > 8) {
            fail();
            return;
        }
        copy.bounds = map.bounds;
        copy.pixelSize = static_cast<int>(map.pixelSize);
    } else {
        copy.bounds = readRect(data);
        copy.pixelSize = 1;
        copy.colorTable = {PictRgb::white(), PictRgb::black()};
    }
    copy.source = readRect(data);
    copy.destination = readRect(data);
    copy.mode = static_cast<int>(data.word());
    // The mask region is passed over; its size word counts itself, as with the clip region.
    if (rule.masked) {
        const unsigned size = data.word();
        if (size < 2) {
            fail();
            return;
        }
        data.skip(size - 2);
    }
    if (data.overrun())
        return;
    // Marks the pixels as indexes; drawPixels and takePalette test for a kind of at most 1.
    copy.componentKind = 1;
    unpackRows(data, rowBytes, rule.packed ? RowForm::Packed : RowForm::Plain, copy);
    // Called even after unpackRows failed, so the rows unpacked before the data ran out are still
    // recorded.
    drawPixels(std::move(copy));
}

void PictDecoder::readDirectCopy(PictDataCursor& data)
{
    data.skip(4);   // base address
    const unsigned rowBytes = data.word();
    const PixMap map = readPixMap(data);
    PictPixelCopy copy;
    copy.source = readRect(data);
    copy.destination = readRect(data);
    copy.mode = static_cast<int>(data.word());
    if (data.overrun())
        return;
    // There is no colour table here. The component count decides later whether a 32-bit pixel
    // keeps its first byte as a plane of its own.
    copy.bounds = map.bounds;
    copy.pixelSize = static_cast<int>(map.pixelSize);
    copy.componentKind = static_cast<int>(map.componentCount);
    // Pack type 1 stores plain rows and type 2 drops the fourth byte of 32-bit pixels; other
    // combinations are taken as packed.
    RowForm form = RowForm::Packed;
    if (map.pixelSize == 32 && map.packType == 1)
        form = RowForm::Interleaved32;
    else if (map.pixelSize == 32 && map.packType == 2)
        form = RowForm::Triples32;
    else if (map.pixelSize == 16 && map.packType == 1)
        form = RowForm::Plain;
    unpackRows(data, rowBytes, form, copy);
    drawPixels(std::move(copy));
}

PictRect PictDecoder::readRect(PictDataCursor& data)
{
    // Top comes before left in the data. The words are signed, as frames and bounds may start at
    // negative coordinates.
    PictRect rect;
    rect.top = data.signedWord();
    rect.left = data.signedWord();
    rect.bottom = data.signedWord();
    rect.right = data.signedWord();
    return rect;
}

PictRgb PictDecoder::readRgb(PictDataCursor& data)
{
    PictRgb rgb;
    rgb.red = static_cast<uint16_t>(data.word());
    rgb.green = static_cast<uint16_t>(data.word());
    rgb.blue = static_cast<uint16_t>(data.word());
    return rgb;
}

// --- the rows of a copy

void PictDecoder::unpackRows(PictDataCursor& data, unsigned rowBytes, RowForm form, PictPixelCopy& copy)
{
    const int size = copy.pixelSize;
    if (copy.bounds.isEmpty() || !isPixelSize(size)) {
        fail();
        return;
    }
    // size keeps the stored depth for the loops below, because the copy's own field is overwritten
    // once its pixels become one index a byte.
    if (size <= 8)
        copy.pixelSize = PictPixelCopy::Indexes;
    const int width = copy.bounds.width();
    const int height = copy.bounds.height();
    // Bytes in an unpacked row: a width of 10 takes 10 for indexes, 20 at 16 bits and 40 at 32
    // bits.
    const int stride = width * (size == 16 ? 2 : size == 32 ? 4 : 1);
    rowBytes &= ~kRowBytesFlags;
    if (rowBytes == 0)
        rowBytes = static_cast<unsigned>(stride);
    if (form == RowForm::Packed && rowBytes < kShortestPackedRow)
        form = size == 32 ? RowForm::Interleaved32 : RowForm::Plain;
    if (!reserve(int64_t(stride) * height))
        return;
    copy.stride = stride;
    // Zero filling matters: a packed row that ends early leaves the rest of its pixels at 0.
    copy.pixels.assign(static_cast<size_t>(stride) * static_cast<size_t>(height), 0);

    // PackBits counts units, not bytes, at 16 bits: a literal flag of 2 brings three pixels, six
    // bytes.
    const size_t unit = size == 16 ? 2 : 1;
    // Interleaved 32-bit pixels go to the component planes of the row; a
    // pixel without alpha starts with a pad byte.
    const int firstPlane = copy.componentKind == 4 ? 0 : -1;
    for (int y = 0; y < height; ++y) {
        unsigned char* row = copy.pixels.data() + static_cast<size_t>(y) * stride;
        int filled = 0;
        switch (form) {
        case RowForm::Packed: {
            // The width of the count follows the unpacked row bytes: 250 uses one byte, 251 a
            // word. A wrong choice would shift the later rows.
            const unsigned count = rowBytes > kLongestShortCountRow ? data.word() : data.byte();
            const unsigned char* packed = data.take(count);
            if (!packed) {
                fail();
                return;
            }
            size_t at = 0;
            // Either limit ends the row. The cursor already stands behind the packed bytes, so a
            // bad row does not disturb the next one.
            while (at < count && filled < stride) {
                const unsigned flag = packed[at++];
                if (flag < 0x80) {
                    const size_t literal = std::min<size_t>((flag + 1) * unit, count - at);
                    expandBits(packed + at, literal, size, row, stride, filled);
                    at += literal;
                } else {
                    if (count - at < unit)
                        break;
                    // A flag of 0xFE repeats the next unit 3 times. One memset serves where a unit
                    // fills one output byte; at 16 bits, or where a byte holds several pixels, the
                    // unit is expanded again each time.
                    const unsigned repeats = 257 - flag;
                    if (size == 8 || size == 32) {
                        const int n = std::min(static_cast<int>(repeats), stride - filled);
                        std::memset(row + filled, packed[at], static_cast<size_t>(n));
                        filled += n;
                    } else {
                        for (unsigned repeat = repeats; repeat > 0 && filled < stride; --repeat)
                            expandBits(packed + at, unit, size, row, stride, filled);
                    }
                    at += unit;
                }
            }
            break;
        }
        case RowForm::Plain: {
            const unsigned char* plain = data.take(rowBytes);
            if (!plain) {
                fail();
                return;
            }
            expandBits(plain, rowBytes, size, row, stride, filled);
            break;
        }
        case RowForm::Interleaved32: {
            const unsigned char* plain = data.take(rowBytes);
            if (!plain) {
                fail();
                return;
            }
            // Packed 32-bit rows are copied as they come, one component plane after another, so
            // interleaved pixels are spread into that layout. With three components firstPlane is
            // -1: byte 0 is dropped and byte 1 goes to plane 0. The row-bytes test stops at the
            // last whole pixel, so 10 bytes give two.
            for (int x = 0; x < width && 4 * size_t(x) + 3 < rowBytes; ++x)
                for (int k = 0; k < 4; ++k)
                    if (k + firstPlane >= 0)
                        row[(k + firstPlane) * width + x] = plain[4 * x + k];
            break;
        }
        case RowForm::Triples32: {
            const unsigned char* plain = data.take(3 * uint64_t(width));
            if (!plain) {
                fail();
                return;
            }
            // The three bytes land in planes 0 to 2, or in 1 to 3 for a four-component copy, whose
            // plane 0 stays zero.
            for (int x = 0; x < width; ++x)
                for (int k = 0; k < 3; ++k)
                    row[(k + 1 + firstPlane) * width + x] = plain[3 * x + k];
            break;
        }
        }
        // Reached after a row's data was taken in full; the failing paths return before it.
        ++copy.rowsUnpacked;
    }
}

void PictDecoder::expandBits(const unsigned char* bytes, size_t count, int pixelSize, unsigned char* row, int stride,
                             int& filled)
{
    switch (pixelSize) {
    case 1:
    case 2:
    case 4: {
        // Pixels are taken from the high bits down: at 2 bits, 0xB1 gives 2, 3, 0, 1. Padding bits
        // past the row's width are dropped by the stride test.
        const unsigned mask = (1u << pixelSize) - 1;
        for (size_t i = 0; i < count; ++i)
            for (int shift = 8 - pixelSize; shift >= 0 && filled < stride; shift -= pixelSize)
                row[filled++] = static_cast<unsigned char>(bytes[i] >> shift & mask);
        break;
    }
    case 8:
    case 16:
    case 32: {
        const size_t n = std::min(count, static_cast<size_t>(stride - filled));
        std::memcpy(row + filled, bytes, n);
        filled += static_cast<int>(n);
        break;
    }
    default: fail();
    }
}

// --- recording and drawing

void PictDecoder::drawPixels(PictPixelCopy copy)
{
    // On the second pass the copy was clipped and given its op colour while recording, so it goes
    // straight to the canvas.
    if (!collecting_) {
        canvas_->draw(copy);
        return;
    }
    if (copy.rowsUnpacked == 0)
        return;
    // Taken before clipping, which may change either top: a source top of 5 and a destination top
    // of 20 give 15.
    copy.rowOffset = copy.destination.top - copy.source.top;
    copy.source = copy.source.clippedTo(copy.bounds);
    copy.destination = copy.destination.clippedTo(frame_);
    // The colour in force now is stored, since a later opcode may change opColor_ before the copy
    // is drawn.
    copy.opColor = opColor_;
    const bool indexed = copy.pixelSize == PictPixelCopy::Indexes && copy.componentKind <= 1
        && PictTransferMode(copy.mode, copy.opColor).isCopy();
    // The first copy gives 8 if it is indexed in copy mode; a second finds a value other than 0
    // and gives 24, and nothing returns it to 8.
    outputBits_ = outputBits_ == 0 && indexed ? 8 : 24;
    copies_.push_back(std::move(copy));
}

void PictDecoder::drawDeferred()
{
    // Set before the allocation, so a canvas that could not be built is not tried again for each
    // row.
    drawn_ = true;
    collecting_ = false;
    try {
        canvas_ = std::make_unique<PictCanvas>(frame_, outputBits_ == 8);
    } catch (const std::bad_alloc&) {
        copies_.clear();
        return;
    }
    // Recorded order is drawing order, so later copies fall on top of earlier ones.
    for (PictPixelCopy& copy : copies_)
        drawPixels(std::move(copy));
    copies_.clear();
}

void PictDecoder::takePalette()
{
    // Runs when outputBits_ is 8, which means exactly one recorded copy. A direct copy with one
    // component has no colour table and gets the grey ramp, where entry 100 is 100, 100, 100.
    const PictPixelCopy* indexed = nullptr;
    bool grey = false;
    for (const PictPixelCopy& copy : copies_)
        if (copy.componentKind <= 1) {
            grey = grey || copy.colorTable.empty();
            indexed = &copy;
        }
    if (grey || !indexed) {
        paletteEntries_ = kPaletteEntries;
        for (int i = 0; i < kPaletteEntries; ++i)
            std::memset(palette_ + 3 * i, i, 3);
        return;
    }
    // At most 256, as readColorTable caps its table there and a bitmap has two entries, so
    // palette_ is large enough. The high byte of each 16-bit component is kept: 0xABCD becomes
    // 0xAB.
    paletteEntries_ = static_cast<int>(indexed->colorTable.size());
    for (int i = 0; i < paletteEntries_; ++i) {
        palette_[3 * i] = static_cast<unsigned char>(indexed->colorTable[i].red >> 8);
        palette_[3 * i + 1] = static_cast<unsigned char>(indexed->colorTable[i].green >> 8);
        palette_[3 * i + 2] = static_cast<unsigned char>(indexed->colorTable[i].blue >> 8);
    }
}

// --- answers

void PictDecoder::getPalette(int count, unsigned char* rgb) const
{
    if (rgb && count >= 1 && count <= paletteEntries_)
        std::memcpy(rgb, palette_, static_cast<size_t>(3 * count));
}

void PictDecoder::getRow(int row, unsigned char* destination, int64_t length)
{
    if (row < 0 || row >= rows_ || !destination)
        return;
    if (!drawn_)
        drawDeferred();
    // Without a canvas, after a failed allocation, the destination is left untouched.
    if (canvas_)
        canvas_->getRow(row, destination, length);
}

bool PictDecoder::reserve(int64_t bytes)
{
    // Compared by subtraction, because adding a huge request to reserved_ could overflow.
    if (bytes < 0 || bytes > decodedBytesLimit() - reserved_) {
        fail();
        return false;
    }
    reserved_ += bytes;
    return true;
}
