/*
 * Stores one image as an uncompressed BMP. A frame object collects size, model, bit count, palette
 * and density through its setters; writeFrame then checks that these agree, opens the caller's
 * stream or a new file, and has writeImage lay down headers, palette and rows before companion
 * files follow. The setters share bitCount_, paletteSize_ and coloursUsed_, and model and bit
 * count may be given in either order because each setter checks against what the other has stored.
 * Rows are fetched top first but land in the file bottom first, so the output must be seekable.
 */
#include "codecs/picture/bmp/BmpWriteFile.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/picture/bmp/BmpFormatCodec.h"
#include "codecs/picture/bmp/BmpProperty.h"
#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/DataStream.h"
#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/codec/OutputFileGuard.h"
#include "imbra/codec/WriteFrameChecks.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/DataModel.h"

using namespace Imbra;

namespace {

// The 14-byte file header and the 40-byte info header, written as one block.
constexpr int kHeadersBytes = 54;

// Rows are padded to a multiple of four bytes: 5 columns of 24 bits are 120 bits, (120 + 31) / 32
// = 4 words, so 16 bytes. The product is taken in 64 bits so that wide images do not overflow it.
int64_t strideOf(int bitCount, int columns) { return (int64_t(bitCount) * columns + 31) / 32 * 4; }

// Pixels per metre of a density per centimetre, kept within the header's field.
int pixelsPerMetre(double density)
{
    // Adding a half rounds positive densities when the cast truncates: 28.346 becomes 2835.1 and
    // is stored as 2835.
    const double value = density * 100 + 0.5;
    // Written as a negated comparison so that NaN enters this branch too and yields 0; casting NaN
    // or an out-of-range double to int is undefined.
    if (!(value > INT_MIN))
        return value < 0 ? INT_MIN : 0;
    return value >= double(INT_MAX) ? INT_MAX : static_cast<int>(value);
}

// Packs one delivered row (one byte a pixel, or RGBA) into the stored layout.
void packRow(int bitCount, const unsigned char* in, int columns, unsigned char* out)
{
    switch (bitCount) {
    // Two pixels share a byte, the even column in the high half: indices 1, 2, 3 become 0x12,
    // 0x30. The halves are ORed in, so out must be zero on entry.
    case 4:
        for (int c = 0; c < columns; ++c)
            out[c / 2] |= static_cast<unsigned char>(c % 2 == 0 ? (in[c] & 0x0f) << 4 : in[c] & 0x0f);
        break;
    // Delivered RGBA is stored as blue, green, red; the alpha byte is dropped.
    case 24:
        for (int c = 0; c < columns; ++c) {
            out[3 * c] = in[4 * c + 2];
            out[3 * c + 1] = in[4 * c + 1];
            out[3 * c + 2] = in[4 * c];
        }
        break;
    default:   // 1 and 8 bits are stored as delivered
        std::memcpy(out, in, static_cast<size_t>(bitCount == 1 ? (columns + 7) / 8 : columns));
        break;
    }
}

// The least a row buffer must hold for packRow to read columns pixels from it. Four-bit rows
// arrive as one byte a pixel, hence the default case.
int deliveredBytes(int bitCount, int columns)
{
    switch (bitCount) {
    case 1: return (columns + 7) / 8;
    case 24: return columns * 4;
    default: return columns;
    }
}

} // namespace

// --- the write file

BmpWriteFile::BmpWriteFile(const BmpFormatCodec* codec, SeekableDataStreamInterface* stream)
    : codec_(codec), stream_(stream), written_(false)
{
}

WriteImageFileFrameInterface* BmpWriteFile::newFrame()
{
    // Companion-file templates depend on the path, so setFileSpecifier has to come before newFrame
    // for the frame to get them; otherwise the pointer stays null.
    std::unique_ptr<CorrelationPropertySetIterator> templates;
    if (file_.type() != FileSpecifier::Unspecified)
        templates = CorrelationPropertySetIterator::templatesFor(file_);
    return new BmpWriteFileFrame(std::move(templates));
}

const ImageFormatCodec* BmpWriteFile::formatCodec() const { return codec_; }

bool BmpWriteFile::setFileSpecifier(const FileSpecifier& file) { return takeFilePath(file, file_); }

const FileSpecifier& BmpWriteFile::fileSpecifier() const { return file_; }
int BmpWriteFile::numberOfFrames() { return 1; }
FileSpecifier BmpWriteFile::getFileSpecifier(int) { return file_; }

int BmpWriteFile::writeFrame(WriteImageFileFrameInterface* frameInterface, RowIteratorInterface* rows)
{
    // All checks run before anything is opened, so a rejected frame leaves no output behind.
    BmpWriteFileFrame& frame = frameToWrite<BmpWriteFileFrame>(frameInterface, rows);
    checkRowsForFrame(frame.requiredPropertiesSet(), *rows, frame.rows(), frame.columns());
    checkParametersAgree(frame.attributesAgree());
    checkSingleFrame(written_, "BMP");

    std::unique_ptr<OutputFileGuard> output;
    SeekableDataStreamInterface* stream = stream_;
    if (!stream) {
        output.reset(new OutputFileGuard(file_));
        stream = &output->stream();
    }
    if (!stream->open(DataStreamInterface::Writing))
        return 0;
    bool ok = false;
    // The row iterator may throw in the middle of the image; the stream is closed before the
    // exception travels on.
    try {
        ok = writeImage(stream, frame, rows);
    } catch (...) {
        stream->close();
        throw;
    }
    stream->close();
    if (!ok)
        return 0;
    // Reached only after a complete image. On the earlier returns and on exceptions the guard is
    // destroyed without keep().
    if (output)
        output->keep();
    // Set only on success, so a failed attempt can be repeated, and set before the companion
    // files, so the image counts as written even if one of them throws.
    written_ = true;

    FormatCodecPropertySetIterator toWrite(frame.correlationsToWrite());
    CorrelationPropertySetIterator::writeCompanionFiles(toWrite, frame.rows(), frame.columns(), frame.bitCount(),
                                                        CorrelationPropertySetIterator::WriteFailure::Throws);
    return 1;
}

bool BmpWriteFile::writeImage(SeekableDataStreamInterface* stream, const BmpWriteFileFrame& frame,
                              RowIteratorInterface* rows)
{
    const int bitCount = frame.bitCount();
    const int columns = frame.columns();
    const int64_t stride = strideOf(bitCount, columns);
    // Pixels start right after the palette: 256 colours give 54 + 1024 = 1078, and 24-bit images
    // without a palette give 54.
    const int64_t offset = kHeadersBytes + 4 * int64_t(frame.coloursUsed());
    const int64_t fileSize = offset + stride * frame.rows();

    // Fields not set below rely on this zeroing, among them the compression field, where 0 means
    // uncompressed.
    unsigned char headers[kHeadersBytes] = {};
    headers[0] = 'B';
    headers[1] = 'M';
    putLittleEndian32(headers + 2, static_cast<uint32_t>(fileSize));
    putLittleEndian32(headers + 10, static_cast<uint32_t>(offset));
    unsigned char* info = headers + 14;
    putLittleEndian32(info, 40);
    putLittleEndian32(info + 4, static_cast<uint32_t>(columns));
    // A positive height declares the rows bottom first, which the seeking below must match.
    putLittleEndian32(info + 8, static_cast<uint32_t>(frame.rows()));
    putLittleEndian16(info + 12, 1);
    putLittleEndian16(info + 14, static_cast<uint32_t>(bitCount));
    putLittleEndian32(info + 20, static_cast<uint32_t>(stride * frame.rows()));
    putLittleEndian32(info + 24, static_cast<uint32_t>(frame.pixelsPerMetreX()));
    putLittleEndian32(info + 28, static_cast<uint32_t>(frame.pixelsPerMetreY()));
    putLittleEndian32(info + 32, static_cast<uint32_t>(frame.coloursUsed()));
    if (!stream->write(kHeadersBytes, headers))
        return false;
    if (frame.coloursUsed() > 0 && !stream->write(4 * frame.coloursUsed(), frame.palette()))
        return false;

    // The first row delivered is the top one and belongs at the end of the file.
    const int64_t lastRow = fileSize - stride;
    if (stream->seek(lastRow, SeekableDataStreamInterface::FromStart) != lastRow)
        return false;
    // Sized for the larger of what the iterator delivers and what packRow reads, so that a shorter
    // delivered row is not read past its end.
    DataBuffer input(std::max(rows->rowBytes(), deliveredBytes(bitCount, columns)));
    std::vector<unsigned char> stored(static_cast<size_t>(stride));
    bool ok = true;
    rows->firstRow();
    for (int r = 0; r < frame.rows() && ok; ++r) {
        std::memset(input.data(), 0, static_cast<size_t>(input.length()));
        rows->getRow(input);
        rows->nextRow();
        // Clears the padding bytes as well as the halves that packRow ORs into for 4-bit rows.
        std::fill(stored.begin(), stored.end(), 0);
        packRow(bitCount, input.data(), columns, stored.data());
        ok = stream->write(static_cast<int>(stride), stored.data());
        // After a write the position is one stride past the row's start, so two strides back reach
        // the row above. The last row skips this, since it would seek to before the pixel data.
        if (ok && r + 1 < frame.rows())
            ok = stream->seek(-2 * stride, SeekableDataStreamInterface::FromCurrent) >= 0;
    }
    rows->finish();
    return ok;
}

// --- the write frame

BmpWriteFileFrame::BmpWriteFileFrame(std::unique_ptr<CorrelationPropertySetIterator> templates)
    : width_(0), height_(0), bitCount_(0), pixelsPerMetreX_(0), pixelsPerMetreY_(0), coloursUsed_(0), palette_(),
      bitsPerPixel_(0), paletteSize_(0), dataModelType_(0), templates_(std::move(templates))
{
}

void BmpWriteFileFrame::invalidBits()
{
    throwCodecError("Invalid Bits Per Pixel", FormatCodecException::InvalidDataModel);
}

void BmpWriteFileFrame::setDimensions(int rows, int columns)
{
    height_ = rows;
    width_ = columns;
}

void BmpWriteFileFrame::setCodecPalette(const unsigned char* levels, int count)
{
    // Equal blue, green and red make a gray entry. Both counts are set afterwards, so gray and
    // bitonal frames need no setPalette call.
    for (int i = 0; i < count; ++i) {
        unsigned char* entry = palette_ + 4 * i;
        entry[0] = entry[1] = entry[2] = levels[i];
        entry[3] = 255;
    }
    paletteSize_ = count;
    coloursUsed_ = count;
}

void BmpWriteFileFrame::setGrayPalette(int bits)
{
    // Every value the bits can hold gets its level, evenly from black to white.
    const int count = 1 << bits;
    // Room for 8 bits, the largest count the callers let through. Two bits give the levels 0, 85,
    // 170 and 255.
    unsigned char levels[256];
    for (int i = 0; i < count; ++i)
        levels[i] = static_cast<unsigned char>(i * 255 / (count - 1));
    setCodecPalette(levels, count);
}

void BmpWriteFileFrame::setDataModelType(int type)
{
    switch (type) {
    case DataModel::KindRgb:
        // 32-bit colour is stored as 24 bits. Other counts are left alone here and make
        // attributesAgree fail.
        if (bitCount_ == 0 || bitCount_ == 32)
            bitCount_ = 24;
        break;
    case DataModel::KindPalette:
        if (bitCount_ == 0)
            bitCount_ = 8;
        if (bitCount_ != 2 && bitCount_ != 4 && bitCount_ != 8)
            invalidBits();
        break;
    case DataModel::KindGray:
        if (bitCount_ == 0)
            bitCount_ = 8;
        if (bitCount_ != 2 && bitCount_ != 4 && bitCount_ != 8)
            invalidBits();
        setGrayPalette(bitCount_);
        break;
    case DataModel::KindBitonal: {
        // Bitonal overrides any earlier bit count. Index 0 is white and index 1 black.
        bitCount_ = 1;
        const unsigned char whiteBlack[2] = {255, 0};
        setCodecPalette(whiteBlack, 2);
        break;
    }
    default:
        invalidBits();
    }
    // Assigned last, so a call that throws leaves the previous model in force.
    dataModelType_ = type;
}

void BmpWriteFileFrame::setBitsPerPixel(int bits) { bitsPerPixel_ = bits; }

void BmpWriteFileFrame::setBitsUsedPerPixel(int bits)
{
    if (bits == 16)
        invalidBits();
    const bool twoFourEight = bits == 2 || bits == 4 || bits == 8;
    switch (dataModelType_) {
    // No model yet: the count is kept and judged when setDataModelType is called.
    case 0:
        bitCount_ = bits;
        break;
    case DataModel::KindRgb:
        if (bits != 24 && bits != 32)
            invalidBits();
        bitCount_ = 24;
        break;
    case DataModel::KindPalette:
        if (!twoFourEight)
            invalidBits();
        bitCount_ = bits;
        break;
    case DataModel::KindGray:
        if (!twoFourEight)
            invalidBits();
        // The gray ramp depends on the bit count and has to be rebuilt with it.
        bitCount_ = bits;
        setGrayPalette(bits);
        break;
    case DataModel::KindBitonal:
        if (bits != 1)
            invalidBits();
        break;
    default:
        invalidBits();
    }
}

void BmpWriteFileFrame::setPaletteSize(int count)
{
    // Out-of-range counts are ignored and the earlier size stays. The upper limit is the capacity
    // of palette_.
    if (count >= 1 && count <= 256)
        paletteSize_ = count;
}

void BmpWriteFileFrame::setPalette(const unsigned char* rgb)
{
    if (!rgb)
        return;
    // Reads paletteSize_ triples, so setPaletteSize must come first. Red, green, blue turns into
    // the file's blue, green, red order.
    for (int i = 0; i < paletteSize_; ++i) {
        unsigned char* entry = palette_ + 4 * i;
        entry[0] = rgb[3 * i + 2];
        entry[1] = rgb[3 * i + 1];
        entry[2] = rgb[3 * i];
        entry[3] = 255;
    }
    coloursUsed_ = paletteSize_;
}

bool BmpWriteFileFrame::attributesAgree() const
{
    const bool sized = height_ >= 1 && width_ >= 1;
    const bool twoFourEight = bitCount_ == 2 || bitCount_ == 4 || bitCount_ == 8;
    bool agree = false;
    switch (dataModelType_) {
    case DataModel::KindRgb: agree = (bitCount_ == 24 || bitCount_ == 32) && sized && paletteSize_ == 0; break;
    case DataModel::KindPalette: agree = twoFourEight && sized && (1 << bitCount_) >= paletteSize_; break;
    case DataModel::KindGray: agree = twoFourEight && sized; break;
    case DataModel::KindBitonal: agree = bitCount_ == 1 && sized && paletteSize_ == 2; break;
    default: return false;
    }
    // The headers hold sizes of 32 bits only.
    const int64_t stride = strideOf(bitCount(), width_);
    // Counts the headers plus a full 256-entry palette, whatever the real one is. The stride limit
    // lets writeImage pass a stride as int.
    return agree && stride <= INT_MAX / 2 && 54 + 1024 + stride * height_ <= int64_t(UINT32_MAX);
}

FormatCodecPropertySetIterator* BmpWriteFileFrame::newPropertySetIterator()
{
    BmpPropertySetIterator* set = new BmpPropertySetIterator();
    // The header's unit is per metre and the property's is per centimetre: 2835 is reported as
    // 28.35.
    BmpDensityProperty density(pixelsPerMetreX_ / 100.0, pixelsPerMetreY_ / 100.0);
    set->add(&density);
    if (templates_)
        templates_->addAllTo(*set);
    return set;
}

FormatCodecPropertyInterface* BmpWriteFileFrame::getProperty(const StringBuffer& name)
{
    StringBuffer densityName;
    BmpDensityProperty::messageName(densityName);
    if (name == densityName)
        return new BmpDensityProperty(pixelsPerMetreX_ / 100.0, pixelsPerMetreY_ / 100.0);
    return nullptr;
}

FormatCodecPropertyInterface* BmpWriteFileFrame::newProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
{
    if (id == FormatCodecPropertyInterface::DensityProperty)
        return new BmpDensityProperty(pixelsPerMetreX_ / 100.0, pixelsPerMetreY_ / 100.0);
    if (id == FormatCodecPropertyInterface::CorrelationProperty && templates_)
        return templates_->newFirstCorrelation(false);
    return nullptr;
}

bool BmpWriteFileFrame::setProperty(const FormatCodecPropertyInterface* property)
{
    if (!property)
        return false;
    if (const BmpDensityProperty* density = dynamic_cast<const BmpDensityProperty*>(property)) {
        double x = 0, y = 0;
        density->getDensity(x, y);
        pixelsPerMetreX_ = pixelsPerMetre(x);
        pixelsPerMetreY_ = pixelsPerMetre(y);
        return true;
    }
    // Correlations are only collected here; writeFrame writes them once the image is complete.
    if (const FormatCodecCorrelation* correlation = CorrelationPropertySetIterator::asValidCorrelation(property)) {
        toWrite_.add(correlation);
        return true;
    }
    return false;
}

void BmpWriteFileFrame::clearProperties()
{
    pixelsPerMetreX_ = 0;
    pixelsPerMetreY_ = 0;
}

// Density is optional, as its initial 0 goes into the header when none is set.
bool BmpWriteFileFrame::requiredPropertiesSet() { return true; }
