#include "codecs/picture/bmp/BmpWriteFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/picture/bmp/BmpFormatCodec.h"
#include "codecs/picture/bmp/BmpProperty.h"
#include "imbra/codec/CompanionFiles.h"
#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/DataStream.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/DataModel.h"

using namespace Imbra;

namespace {

constexpr int kHeadersBytes = 54;

[[noreturn]] void throwCodecError(const char* message, int code)
{
    throw new FormatCodecException(AsciiStringBuffer(message), code);
}

void put16(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char* p, uint32_t v)
{
    put16(p, v);
    put16(p + 2, v >> 16);
}

int64_t strideOf(int bitCount, int columns) { return (int64_t(bitCount) * columns + 31) / 32 * 4; }

// Pixels per metre of a density per centimetre, kept within the header's field.
int pixelsPerMetre(double density)
{
    const double value = density * 100 + 0.5;
    if (!(value > INT_MIN))
        return value < 0 ? INT_MIN : 0;
    return value >= double(INT_MAX) ? INT_MAX : static_cast<int>(value);
}

// Packs one delivered row (one byte a pixel, or RGBA) into the stored layout.
void packRow(int bitCount, const unsigned char* in, int columns, unsigned char* out)
{
    switch (bitCount) {
    case 2:
        // The first pixel of each byte in its two highest bits, as for 1 and 4 bits.
        for (int c = 0; c < columns; ++c)
            out[c / 4] |= static_cast<unsigned char>((in[c] & 3) << (6 - 2 * (c % 4)));
        break;
    case 4:
        for (int c = 0; c < columns; ++c)
            out[c / 2] |= static_cast<unsigned char>(c % 2 == 0 ? (in[c] & 0x0f) << 4 : in[c] & 0x0f);
        break;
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
    : codec_(codec), stream_(stream), written_(false), createdFile_(false)
{
}

BmpWriteFile::~BmpWriteFile()
{
    if (!written_)
        removeCreatedFile();
}

void BmpWriteFile::removeCreatedFile()
{
    if (createdFile_)
        std::remove(utf8Text(file_.path()).c_str());
    createdFile_ = false;
}

WriteImageFileFrameInterface* BmpWriteFile::newFrame()
{
    CorrelationPropertySetIterator* templates = nullptr;
    if (file_.type() != FileSpecifier::Unspecified)
        templates = new CorrelationPropertySetIterator(true, codec_, file_, nullptr);
    return new BmpWriteFileFrame(templates);
}

const ImageFormatCodec* BmpWriteFile::formatCodec() const { return codec_; }

bool BmpWriteFile::setFileSpecifier(const FileSpecifier& file)
{
    if (file.type() != FileSpecifier::FilePath)
        return false;
    file_ = file;
    return true;
}

const FileSpecifier& BmpWriteFile::fileSpecifier() const { return file_; }
int BmpWriteFile::numberOfFrames() { return 1; }
FileSpecifier BmpWriteFile::getFileSpecifier(int) { return file_; }

int BmpWriteFile::writeFrame(WriteImageFileFrameInterface* frameInterface, RowIteratorInterface* rows)
{
    if (!frameInterface || !rows)
        throwCodecError("NULL parameter", FormatCodecException::InvalidFrameAttributes);
    BmpWriteFileFrame* frame = dynamic_cast<BmpWriteFileFrame*>(frameInterface);
    if (!frame)
        throwCodecError("Invalid Frame Attributes", FormatCodecException::InvalidFrameAttributes);
    if (!frame->requiredPropertiesSet())
        throwCodecError("Required Properties Not Set", FormatCodecException::RequiredPropertiesNotSet);
    if (rows->numberOfColumns() < 1 || rows->numberOfRows() < 1)
        throwCodecError("Invalid RowIterator dimensions", FormatCodecException::InvalidRowIteratorDimensions);
    if (rows->numberOfColumns() != frame->columns() || rows->numberOfRows() != frame->rows())
        throwCodecError("RowIterator-Set Parameters mismatch", FormatCodecException::RowIteratorParameterMismatch);
    if (!frame->attributesAgree())
        throwCodecError("Parameters Set mismatch", FormatCodecException::ParameterMismatch);
    if (written_)
        throwCodecError("BMP does not support multiple frames", FormatCodecException::MultipleFramesNotSupported);

    std::unique_ptr<FormatStreamIo> own;
    SeekableDataStreamInterface* stream = stream_;
    if (!stream) {
        const std::string path = utf8Text(file_.path());
        struct stat existing;
        const bool existed = !path.empty() && ::stat(path.c_str(), &existing) == 0;
        own.reset(new FormatStreamIo());
        own->openFile(file_, true);
        createdFile_ = !existed;
        stream = own.get();
    }
    if (!stream->open(DataStreamInterface::Writing)) {
        own.reset();
        removeCreatedFile();
        return 0;
    }
    bool ok = false;
    try {
        ok = writeImage(stream, *frame, rows);
    } catch (...) {
        stream->close();
        own.reset();
        removeCreatedFile();
        throw;
    }
    stream->close();
    own.reset();
    if (!ok) {
        removeCreatedFile();
        return 0;
    }
    written_ = true;

    FormatCodecPropertySetIterator toWrite(frame->correlationsToWrite());
    for (toWrite.start(); !toWrite.isDone(); toWrite.next()) {
        FormatCodecExternalCorrelation* external = dynamic_cast<FormatCodecExternalCorrelation*>(toWrite.current());
        if (external && external->isValid()) {
            external->setImageSize(frame->rows(), frame->columns());
            external->setBitsPerPixel(frame->bitCount());
            external->write();
        }
    }
    return 1;
}

bool BmpWriteFile::writeImage(SeekableDataStreamInterface* stream, const BmpWriteFileFrame& frame,
                              RowIteratorInterface* rows)
{
    const int bitCount = frame.bitCount();
    const int columns = frame.columns();
    const int64_t stride = strideOf(bitCount, columns);
    const int64_t offset = kHeadersBytes + 4 * int64_t(frame.coloursUsed());
    const int64_t fileSize = offset + stride * frame.rows();

    unsigned char headers[kHeadersBytes] = {};
    headers[0] = 'B';
    headers[1] = 'M';
    put32(headers + 2, static_cast<uint32_t>(fileSize));
    put32(headers + 10, static_cast<uint32_t>(offset));
    unsigned char* info = headers + 14;
    put32(info, 40);
    put32(info + 4, static_cast<uint32_t>(columns));
    put32(info + 8, static_cast<uint32_t>(frame.rows()));
    put16(info + 12, 1);
    put16(info + 14, static_cast<uint32_t>(bitCount));
    put32(info + 20, static_cast<uint32_t>(stride * frame.rows()));
    put32(info + 24, static_cast<uint32_t>(frame.pixelsPerMetreX()));
    put32(info + 28, static_cast<uint32_t>(frame.pixelsPerMetreY()));
    put32(info + 32, static_cast<uint32_t>(frame.coloursUsed()));
    if (!stream->write(kHeadersBytes, headers))
        return false;
    if (frame.coloursUsed() > 0 && !stream->write(4 * frame.coloursUsed(), frame.palette()))
        return false;

    const int64_t lastRow = fileSize - stride;
    if (stream->seek(lastRow, SeekableDataStreamInterface::FromStart) != lastRow)
        return false;
    DataBuffer input(std::max(rows->rowBytes(), deliveredBytes(bitCount, columns)));
    std::vector<unsigned char> stored(static_cast<size_t>(stride));
    bool ok = true;
    rows->firstRow();
    for (int r = 0; r < frame.rows() && ok; ++r) {
        std::memset(input.data(), 0, static_cast<size_t>(input.length()));
        rows->getRow(input);
        rows->nextRow();
        std::fill(stored.begin(), stored.end(), 0);
        packRow(bitCount, input.data(), columns, stored.data());
        ok = stream->write(static_cast<int>(stride), stored.data());
        if (ok && r + 1 < frame.rows())
            ok = stream->seek(-2 * stride, SeekableDataStreamInterface::FromCurrent) >= 0;
    }
    rows->finish();
    return ok;
}

// --- the write frame

BmpWriteFileFrame::BmpWriteFileFrame(CorrelationPropertySetIterator* templates)
    : width_(0), height_(0), bitCount_(0), pixelsPerMetreX_(0), pixelsPerMetreY_(0), coloursUsed_(0), palette_(),
      bitsPerPixel_(0), paletteSize_(0), dataModelType_(0), templates_(templates)
{
}

BmpWriteFileFrame::~BmpWriteFileFrame() { delete templates_; }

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
    unsigned char levels[256];
    for (int i = 0; i < count; ++i)
        levels[i] = static_cast<unsigned char>(i * 255 / (count - 1));
    setCodecPalette(levels, count);
}

void BmpWriteFileFrame::setDataModelType(int type)
{
    switch (type) {
    case DataModel::KindRgb:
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
        bitCount_ = 1;
        const unsigned char whiteBlack[2] = {255, 0};
        setCodecPalette(whiteBlack, 2);
        break;
    }
    default:
        invalidBits();
    }
    dataModelType_ = type;
}

void BmpWriteFileFrame::setBitsPerPixel(int bits) { bitsPerPixel_ = bits; }

void BmpWriteFileFrame::setBitsUsedPerPixel(int bits)
{
    if (bits == 16)
        invalidBits();
    const bool twoFourEight = bits == 2 || bits == 4 || bits == 8;
    switch (dataModelType_) {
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
    if (count >= 1 && count <= 256)
        paletteSize_ = count;
}

void BmpWriteFileFrame::setPalette(const unsigned char* rgb)
{
    if (!rgb)
        return;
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
    const int64_t stride = strideOf(bitCount_, width_);
    return agree && stride <= INT_MAX / 2 && 54 + 1024 + stride * height_ <= int64_t(UINT32_MAX);
}

FormatCodecPropertySetIterator* BmpWriteFileFrame::newPropertySetIterator()
{
    BmpPropertySetIterator* set = new BmpPropertySetIterator();
    BmpDensityProperty density(pixelsPerMetreX_ / 100.0, pixelsPerMetreY_ / 100.0);
    set->add(&density);
    if (templates_)
        for (templates_->start(); !templates_->isDone(); templates_->next())
            set->add(templates_->current());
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
    if (id == FormatCodecPropertyInterface::CorrelationProperty && templates_) {
        templates_->start();
        if (!templates_->isDone() && templates_->current())
            return templates_->current()->clone();
    }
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
    const FormatCodecCorrelation* correlation = dynamic_cast<const FormatCodecCorrelation*>(property);
    if (correlation && correlation->isValid()) {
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

bool BmpWriteFileFrame::requiredPropertiesSet() { return true; }
