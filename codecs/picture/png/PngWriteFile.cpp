/*
 * Turns one frame and a row iterator into a PNG image, on a path or in a caller's stream. The
 * frame's setters collect size, colour type, palette and properties; writeFrame has prepareHeader
 * turn them into a PngChunkPlan, then writeImage hands the plan and the rows to libpng. The plan
 * helpers convert density, transparency and background into chunk values and leave out what does
 * not fit the colour type. The path has to be set before newFrame, which takes the side-file
 * templates from it, and the data model before the properties, because choosing a model empties
 * them.
 */
#include "codecs/picture/png/PngWriteFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/picture/png/PngChunkPlan.h"
#include "codecs/picture/png/PngFormatCodec.h"
#include "codecs/picture/png/PngLibraryCalls.h"
#include "codecs/picture/png/PngProperty.h"
#include "imbra/codec/CodecErrors.h"
#include "imbra/codec/CompanionFiles.h"
#include "imbra/codec/DataStream.h"
#include "imbra/codec/OutputFileGuard.h"
#include "imbra/codec/WriteFrameChecks.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/DataModel.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

namespace {

// Message ids of the property names that getProperty compares before it goes through the PNG
// kinds.
enum MessageId { kTransparencyName = 11103, kDensityName = 11107, kBackgroundName = 11135, kCompressionName = 11173 };

// Compares with the text loaded from the message resources, so a name matches only as those
// resources spell it.
bool nameIs(const StringBuffer& name, int id)
{
    StringBuffer text;
    loadResourceString(id, text);
    return name == text;
}

// A density value for pHYs, kept inside the chunk's range.
png_uint_32 densityValue(double value)
{
    // The negated test also catches NaN, which compares false with everything. Casting NaN or a
    // value too large for the type would be undefined, so both end at the largest value a PNG
    // integer may have.
    if (!(value < 2147483647.0))
        return 2147483647u;
    // The cast drops the fraction: 2834.64 becomes 2834.
    return value < 0 ? 0 : static_cast<png_uint_32>(value);
}

// A grey level of the library's 8-bit scale at the image's bit depth.
int grayLevel(int byte, int bitDepth)
{
    // At fewer than 8 bits the range 0 to 255 is mapped to 0 to 2^bitDepth - 1, rounding down. At
    // 4 bits, 17 gives 17 * 15 / 255 = 1; at 1 bit, 255 gives 1 and every lower level gives 0.
    return bitDepth >= 8 ? byte : byte * ((1 << bitDepth) - 1) / 255;
}

// Fills the pHYs values of the plan. PNG knows only pixels a metre or a bare ratio, so densities a
// centimetre or an inch are converted first.
void planDensity(const PngDensity& density, PngChunkPlan& plan)
{
    double x = 0, y = 0;
    int unit = 0;
    density.getDensity(x, y);
    density.getUnit(unit);
    // Zero, negative and NaN densities leave the plan without a pHYs chunk. The scaling loops
    // below also rely on this: a value of 0 multiplied by 10 would never reach 1000.
    if (!(x > 0) || !(y > 0))
        return;
    // Unit 2 counts pixels an inch, and a metre has about 39.37 inches: 72 becomes 2834.64, stored
    // as 2834. Unit 1 counts pixels a centimetre, so 72 becomes 7200.
    if (unit == 2) {
        x *= 39.37;
        y *= 39.37;
    } else if (unit == 1) {
        x *= 100;
        y *= 100;
    } else {
        // Without a unit only the ratio counts: keep three digits of it.
        while (x < 1000)
            x *= 10;
        while (y < 1000)
            y *= 10;
    }
    plan.hasDensity = true;
    plan.densityX = densityValue(x);
    plan.densityY = densityValue(y);
    plan.densityUnit = unit == 1 || unit == 2 ? PNG_RESOLUTION_METER : PNG_RESOLUTION_UNKNOWN;
}

// Three forms fit a tRNS chunk: an alpha for each palette entry, one RGB colour, or one grey
// level. A transparency that does not match the plan's colour type adds nothing. Colour type, bit
// depth and palette must already be in the plan.
void planTransparency(const PngTransparency& transparency, PngChunkPlan& plan)
{
    unsigned char table[256];
    if (plan.colorType == PNG_COLOR_TYPE_PALETTE && transparency.type() == FormatCodecTransparency::PaletteAlpha) {
        // libpng refuses more alphas than palette entries.
        const int count = std::min(transparency.numberOfKeys(), static_cast<int>(plan.palette.size()));
        // An empty palette makes count 0, and then no chunk is planned.
        if (count < 1 || !transparency.getPaletteAlpha(table))
            return;
        // The count is already limited: 256 alphas for a palette of 16 colours copy just the first
        // 16.
        std::memcpy(plan.transparencyAlpha, table, static_cast<size_t>(count));
        plan.transparencyCount = count;
        plan.hasTransparency = true;
    } else if (plan.colorType == PNG_COLOR_TYPE_RGB && transparency.type() == FormatCodecTransparency::KeyValues) {
        unsigned char key[4] = {};
        // Only 24-bit keys name an RGB colour. tRNS holds a single colour for an RGB image, so the
        // first key is taken and further ones are left out.
        if (transparency.keyBits() != 24 || transparency.numberOfKeys() < 1 || !transparency.getKeys24(key))
            return;
        plan.transparencyColor.red = key[0];
        plan.transparencyColor.green = key[1];
        plan.transparencyColor.blue = key[2];
        plan.hasTransparency = true;
    } else if (plan.colorType == PNG_COLOR_TYPE_GRAY
               && (transparency.type() == FormatCodecTransparency::GrayAlpha || plan.bitDepth == 1)) {
        if (!transparency.getGrayAlpha(table))
            return;
        // A grey tRNS names one fully transparent level and has no partial alpha. The first table
        // entry with alpha 0 becomes that level; a table without one plans no chunk.
        const unsigned char* clear = std::find(table, table + 256, 0);
        if (clear == table + 256)
            return;
        // The table index is a level from 0 to 255 and has to be brought to the image's bit depth:
        // index 17 becomes level 1 in a 4-bit image.
        plan.transparencyColor.gray = static_cast<png_uint_16>(grayLevel(static_cast<int>(clear - table), plan.bitDepth));
        plan.hasTransparency = true;
    }
}

// The form of a bKGD chunk follows the image's colour type, so the colour is used only when its
// pixel type matches: grey or bitonal for grey images, RGBA for RGB ones, a palette index for
// palette ones.
void planBackground(const PngBackground& background, PngChunkPlan& plan)
{
    ImagePixel pixel(0);
    int extra = 0;
    background.getColor(pixel, extra);
    const uint8_t* value = pixel.value();
    if (plan.colorType == PNG_COLOR_TYPE_GRAY && pixel.pixelType() == DataModel::Gray) {
        plan.background.gray = static_cast<png_uint_16>(grayLevel(value[0], plan.bitDepth));
    } else if (plan.colorType == PNG_COLOR_TYPE_GRAY && pixel.pixelType() == DataModel::Bitonal) {
        // One-bit images take just the lowest bit, because a grey level there can be only 0 or 1.
        plan.background.gray = static_cast<png_uint_16>(plan.bitDepth == 1 ? value[0] & 1 : value[0]);
    } else if (plan.colorType == PNG_COLOR_TYPE_RGB && pixel.pixelType() == DataModel::Rgba) {
        plan.background.red = value[0];
        plan.background.green = value[1];
        plan.background.blue = value[2];
    } else if (plan.colorType == PNG_COLOR_TYPE_PALETTE && pixel.pixelType() == DataModel::PalettedRgb) {
        plan.background.index = value[0];
    } else {
        // A pixel type that does not match returns before hasBackground is set, so the plan keeps
        // no background.
        return;
    }
    plan.hasBackground = true;
}

} // namespace

// --- the write file

PngWriteFile::PngWriteFile(const PngFormatCodec* codec) : codec_(codec), stream_(nullptr), written_(false) {}

PngWriteFile::PngWriteFile(const PngFormatCodec* codec, DataStreamInterface* stream)
    : codec_(codec), stream_(stream), written_(false)
{
}

WriteImageFileFrameInterface* PngWriteFile::newFrame()
{
    // The templates are made from the path as it stands now; a path set later does not reach a
    // frame that already exists. The caller owns the frame.
    return new PngWriteFileFrame(CorrelationPropertySetIterator::templatesFor(file_));
}

const ImageFormatCodec* PngWriteFile::formatCodec() const { return codec_; }

bool PngWriteFile::setFileSpecifier(const FileSpecifier& file) { return takeFilePath(file, file_); }

const FileSpecifier& PngWriteFile::fileSpecifier() const { return file_; }
int PngWriteFile::numberOfFrames() { return 1; }
// There is one frame, so the index is ignored.
FileSpecifier PngWriteFile::getFileSpecifier(int) { return file_; }

int PngWriteFile::writeFrame(WriteImageFileFrameInterface* frame, RowIteratorInterface* rows)
{
    PngWriteFileFrame* pngFrame = dynamic_cast<PngWriteFileFrame*>(frame);
    // written_ is set only after a complete write, so a call that failed may be followed by
    // another. The cast turns away frames that belong to another codec.
    if (written_ || !pngFrame || !rows)
        return 0;
    PngChunkPlan plan;
    // Done before the output is opened. This call also writes the side files and may change the
    // frame's colour type, so it must run once for each write and ahead of writeImage.
    pngFrame->prepareHeader(plan);

    // Declared outside the branch so that the guard lives until the function ends: each return or
    // exception before keep() leaves the file unconfirmed.
    std::unique_ptr<OutputFileGuard> output;
    DataStreamInterface* stream = stream_;
    if (!stream) {
        output.reset(new OutputFileGuard(file_));
        stream = &output->stream();
    }
    bool libraryError = false;
    bool ok = stream->open(DataStreamInterface::Writing);
    if (ok) {
        try {
            ok = writeImage(stream, plan, rows, libraryError);
        } catch (...) {
            // The row iterator may throw in the middle of the image. The stream is closed before
            // the exception goes on, while the guard that owns it still exists.
            stream->close();
            throw;
        }
    }
    stream->close();
    if (!ok) {
        // A refusal by libpng becomes an exception; a stream that did not open or did not take the
        // bytes is reported as 0.
        if (libraryError)
            throwCorruptImageFile();
        return 0;
    }
    // Confirmed only after the stream was closed and the image ended properly. With a caller's
    // stream there is no guard and nothing to keep.
    if (output)
        output->keep();
    written_ = true;
    return 1;
}

bool PngWriteFile::writeImage(DataStreamInterface* stream, const PngChunkPlan& plan, RowIteratorInterface* rows,
                              bool& libraryError)
{
    PngWriteStructures structures;
    if (!structures.made()) {
        libraryError = true;
        return false;
    }
    png_structp png = structures.png;
    png_infop info = structures.info;
    PngWriteTarget target;
    target.stream = stream;
    setPngStreamWriter(png, &target);

    // libpng takes whole rows of the layout it was told: never less than
    // that from a buffer, whatever the iterator's row length.
    const int64_t pngRowBytes = plan.colorType == PNG_COLOR_TYPE_RGB || plan.colorType == PNG_COLOR_TYPE_RGB_ALPHA
                                    ? int64_t(plan.width) * 4
                                : plan.bitDepth == 1 && plan.colorType == PNG_COLOR_TYPE_GRAY
                                    ? (int64_t(plan.width) + 7) / 8
                                    : int64_t(plan.width);
    // RGB rows arrive with 4 bytes a pixel, bitonal rows packed, others with one byte a pixel. A
    // width of 100 needs 400 bytes in RGB and 13 as bitonal; if the iterator reports 404 for the
    // RGB row, 404 is used. The buffer must hold the larger length, since the iterator writes into
    // it and libpng reads from it.
    const int64_t rowLength = std::max<int64_t>(pngRowBytes, rows->rowBytes());
    // DataBuffer takes its size as an int. The sums above are done in 64 bits so that a huge width
    // is caught here instead of overflowing.
    if (rowLength > 0x7FFFFFFF) {
        libraryError = true;
        return false;
    }
    int passes = 1;
    // Sets passes, which decides below whether rows can be streamed or must be collected first.
    bool ok = writePngHeader(png, info, plan, passes);
    const int height = static_cast<int>(plan.height);
    if (ok && passes > 1) {
        // Interlaced passes need the whole image at once.
        if (rowLength * height > 0x7FFFFFFF) {
            // Both factors fit in 31 bits, so the 64-bit product cannot overflow before it is
            // compared.
            libraryError = true;
            return false;
        }
        std::vector<unsigned char> image(static_cast<size_t>(rowLength * height), 0);
        std::vector<png_bytep> pointers(static_cast<size_t>(height));
        DataBuffer row(static_cast<int>(rowLength));
        rows->firstRow();
        for (int r = 0; r < height; ++r) {
            // Clears what the previous row left, so bytes the iterator does not fill are stored as
            // zeros.
            std::memset(row.data(), 0, static_cast<size_t>(rowLength));
            rows->getRow(row);
            // libpng reads rows through these pointers again in later passes, so image must not be
            // resized once they are taken.
            pointers[static_cast<size_t>(r)] = image.data() + static_cast<size_t>(r * rowLength);
            std::memcpy(pointers[static_cast<size_t>(r)], row.data(), static_cast<size_t>(rowLength));
            if (r + 1 < height)
                rows->nextRow();
        }
        // The iterator is finished before libpng starts, as the whole image is in memory by now.
        rows->finish();
        ok = writePngImage(png, pointers.data()) && writePngEnd(png, info);
    } else if (ok) {
        DataBuffer row(static_cast<int>(rowLength));
        std::memset(row.data(), 0, static_cast<size_t>(rowLength));
        rows->firstRow();
        // Rows are decoded and written one at a time, so one buffer is enough. The first refused
        // row ends the loop, and the iterator is never moved past the last row.
        for (int r = 0; ok && r < height; ++r) {
            rows->getRow(row);
            ok = writePngRow(png, row.data());
            if (ok && r + 1 < height)
                rows->nextRow();
        }
        // The end of the file is written only after all rows were accepted; the iterator is
        // finished either way.
        ok = ok && writePngEnd(png, info);
        rows->finish();
    }
    // Tells the two failures apart for writeFrame: when the target has failed, the stream is the
    // cause and libpng is not blamed.
    libraryError = !ok && !target.failed;
    return ok;
}

// --- the frame

PngWriteFileFrame::PngWriteFileFrame(std::unique_ptr<CorrelationPropertySetIterator> correlations)
    : rows_(0), columns_(0), bitsPerPixel_(0), bitsUsed_(0), colorType_(-1), palette_(), paletteEntries_(0),
      properties_(new PngPropertySetIterator), correlations_(std::move(correlations))
{
}

void PngWriteFileFrame::setDimensions(int rows, int columns)
{
    rows_ = rows;
    columns_ = columns;
}

void PngWriteFileFrame::setDataModelType(int dataModelType)
{
    switch (dataModelType) {
    // The bits used decide between RGB and RGBA. setBitsUsedPerPixel makes the same choice, so the
    // two setters can come in either order for RGB data.
    case DataModel::KindRgb: colorType_ = bitsUsed_ == 32 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB; break;
    case DataModel::KindPalette: colorType_ = PNG_COLOR_TYPE_PALETTE; break;
    case DataModel::KindGray:
    case DataModel::KindBitonal: colorType_ = PNG_COLOR_TYPE_GRAY; break;
    default: break;
    }
    // Also runs for a model that is not listed, which leaves the colour type as it was.
    clearProperties();
}

// Read only by requiredPropertiesSet; the bit depth of the PNG comes from the bits used.
void PngWriteFileFrame::setBitsPerPixel(int bits) { bitsPerPixel_ = bits; }

// 32 and 24 bits settle the colour type at once, whatever model was set before. Smaller counts
// leave it alone, since 8 bits may be grey or palette.
void PngWriteFileFrame::setBitsUsedPerPixel(int bits)
{
    bitsUsed_ = bits;
    if (bits == 32)
        colorType_ = PNG_COLOR_TYPE_RGB_ALPHA;
    else if (bits == 24)
        colorType_ = PNG_COLOR_TYPE_RGB;
}

// palette_ has room for 256 RGB entries, so the count is held to 0 to 256. It must be set before
// setPalette, which copies that many entries.
void PngWriteFileFrame::setPaletteSize(int count) { paletteEntries_ = std::max(0, std::min(count, 256)); }

void PngWriteFileFrame::setPalette(const unsigned char* rgb)
{
    if (rgb && paletteEntries_ > 0)
        std::memcpy(palette_, rgb, static_cast<size_t>(paletteEntries_) * 3);
}

// Builds a set of templates for the properties this frame can take. It is separate from
// properties_, so changing it does not change the frame, and the caller owns it.
FormatCodecPropertySetIterator* PngWriteFileFrame::newPropertySetIterator()
{
    std::unique_ptr<PngPropertySetIterator> set(new PngPropertySetIterator);
    const PngTransparency transparency(colorType_);
    set->add(&transparency);
    const PngCompression compression;
    set->add(&compression);
    const PngGamma gamma;
    set->add(&gamma);
    const PngDensity density;
    set->add(&density);
    const PngScale scale;
    set->add(&scale);
    const PngPageOffset offset;
    set->add(&offset);
    for (int type = 0; type < PngTextTypes; ++type) {
        const unsigned char empty = 0;
        const PngText text(type, StringBuffer(1, &empty, StringBuffer::AnsiText), 4096);
        set->add(&text);
    }
    const PngBackground background;
    set->add(&background);
    const PngSRGB srgb;
    set->add(&srgb);
    if (colorType_ == PNG_COLOR_TYPE_GRAY) {
        const PngGraySignificantBits bits;
        set->add(&bits);
    }
    const PngInterlacing interlacing;
    set->add(&interlacing);
    if (correlations_)
        correlations_->addAllTo(*set);
    return set.release();
}

// Returns a new property with default values, owned by the caller, or null for an unknown name.
// What was set on the frame is not looked up.
FormatCodecPropertyInterface* PngWriteFileFrame::getProperty(const StringBuffer& name)
{
    if (nameIs(name, kDensityName))
        return new PngDensity;
    if (nameIs(name, kBackgroundName))
        return new PngBackground;
    if (nameIs(name, kTransparencyName))
        return new PngTransparency(colorType_);
    if (nameIs(name, kCompressionName))
        return new PngCompression;
    for (int kind = 0; kind <= PngLastKind; ++kind) {
        if (!nameIs(name, pngPropertyNameId(kind)))
            continue;
        switch (kind) {
        case PngGammaKind: return new PngGamma;
        case PngScaleKind: return new PngScale;
        case PngPageOffsetKind: return new PngPageOffset;
        case PngSRGBKind: return new PngSRGB;
        case PngHistogramKind: return new PngHistogram;
        case PngGraySignificantBitsKind:
            // Offered only for grey images, matching what setProperty accepts.
            return colorType_ == PNG_COLOR_TYPE_GRAY ? new PngGraySignificantBits : nullptr;
        case PngInterlacingKind: return new PngInterlacing;
        default: {
            // The title has text type 0 and the other texts follow in order of their kinds:
            // PngFirstTextKind gives 1, the next kind 2.
            const int type = kind == PngTitleTextKind ? 0 : kind - PngFirstTextKind + 1;
            return new PngText(type, StringBuffer(), 4096);
        }
        }
    }
    return nullptr;
}

FormatCodecPropertyInterface* PngWriteFileFrame::newProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
{
    switch (id) {
    case FormatCodecPropertyInterface::CompressionProperty: return new PngCompression;
    case FormatCodecPropertyInterface::DensityProperty: return new PngDensity;
    case FormatCodecPropertyInterface::TransparencyProperty: return new PngTransparency(colorType_);
    case FormatCodecPropertyInterface::ColorProperty: return new PngBackground;
    case FormatCodecPropertyInterface::CorrelationProperty:
        return correlations_ ? correlations_->newFirstCorrelation(false) : nullptr;
    default: return nullptr;
    }
}

// PNG's own properties are judged by kind and the library's by identifier. Only accepted ones
// enter properties_, from which prepareHeader builds the plan.
bool PngWriteFileFrame::setProperty(const FormatCodecPropertyInterface* property)
{
    if (!property)
        return false;
    bool accepted = false;
    if (const PngCustomProperty* custom = dynamic_cast<const PngCustomProperty*>(property)) {
        // The check uses the colour type of this moment, so the data model has to be chosen first.
        if (custom->kind() == PngGraySignificantBitsKind)
            accepted = colorType_ == PNG_COLOR_TYPE_GRAY;
        else if (custom->kind() == PngHistogramKind)
            accepted = colorType_ == PNG_COLOR_TYPE_PALETTE;
        else
            accepted = true;
    } else {
        switch (property->identifier()) {
        case FormatCodecPropertyInterface::CompressionProperty:
        case FormatCodecPropertyInterface::DensityProperty:
        case FormatCodecPropertyInterface::TransparencyProperty:
        case FormatCodecPropertyInterface::ColorProperty:
            accepted = true;
            break;
        case FormatCodecPropertyInterface::CorrelationProperty:
            accepted = CorrelationPropertySetIterator::asValidCorrelation(property) != nullptr;
            break;
        default:
            break;
        }
    }
    if (accepted)
        properties_->add(property);
    return accepted;
}

void PngWriteFileFrame::clearProperties()
{
    properties_.reset(new PngPropertySetIterator);
}

bool PngWriteFileFrame::requiredPropertiesSet()
{
    // colorType_ starts at -1 and stays negative until a data model or a bit count of 24 or 32 has
    // chosen a type.
    return colorType_ >= 0 && bitsPerPixel_ >= 1 && columns_ >= 1 && rows_ >= 1;
}

void PngWriteFileFrame::prepareHeader(PngChunkPlan& plan)
{
    const int bitsUsed = bitsUsed_;
    if ((colorType_ == PNG_COLOR_TYPE_RGB || colorType_ == PNG_COLOR_TYPE_RGB_ALPHA) && bitsUsed_ == 32) {
        // 32-bit RGBA data keeps its alpha only when a transparency says the alpha is in the data.
        bool alphaWanted = false;
        // The alpha decision needs a pass of its own: colour type must be final before the second
        // pass, where transparency and background are matched against it.
        for (properties_->start(); !properties_->isDone(); properties_->next()) {
            const FormatCodecTransparency* transparency =
                dynamic_cast<const FormatCodecTransparency*>(properties_->current());
            if (transparency && properties_->current()->identifier() == FormatCodecPropertyInterface::TransparencyProperty
                && transparency->type() == FormatCodecTransparency::NoTransparency)
                alphaWanted = true;
        }
        if (!alphaWanted) {
            // The change stays in the frame, so side files are told 24 bits, and a later call sees
            // an RGB frame unless 32 bits are set again.
            colorType_ = PNG_COLOR_TYPE_RGB;
            bitsUsed_ = 24;
        } else {
            colorType_ = PNG_COLOR_TYPE_RGB_ALPHA;
        }
    }
    plan.width = static_cast<png_uint_32>(std::max(columns_, 0));
    plan.height = static_cast<png_uint_32>(std::max(rows_, 0));
    // PNG counts depth for each channel: 24 and 32 bits a pixel become 8, while 1 and 4 stay as
    // they are.
    plan.bitDepth = std::min(bitsUsed, 8);
    plan.colorType = colorType_;
    // The palette goes in before the properties are read, because planTransparency limits its
    // alphas to the palette's size.
    if (colorType_ == PNG_COLOR_TYPE_PALETTE)
        for (int i = 0; i < paletteEntries_; ++i)
            plan.palette.push_back(png_color{palette_[3 * i], palette_[3 * i + 1], palette_[3 * i + 2]});

    for (properties_->start(); !properties_->isDone(); properties_->next()) {
        const FormatCodecPropertyInterface* property = properties_->current();
        // Custom properties add their own chunk data and skip the switch. The others are cast to
        // their PNG class, and one of a different class adds nothing.
        if (const PngCustomProperty* custom = dynamic_cast<const PngCustomProperty*>(property)) {
            custom->writeChunk(plan);
            continue;
        }
        switch (property->identifier()) {
        case FormatCodecPropertyInterface::CompressionProperty:
            if (const PngCompression* compression = dynamic_cast<const PngCompression*>(property))
                plan.compressionLevel = compression->level();
            break;
        case FormatCodecPropertyInterface::DensityProperty:
            if (const PngDensity* density = dynamic_cast<const PngDensity*>(property))
                planDensity(*density, plan);
            break;
        case FormatCodecPropertyInterface::TransparencyProperty:
            if (const PngTransparency* transparency = dynamic_cast<const PngTransparency*>(property))
                planTransparency(*transparency, plan);
            break;
        case FormatCodecPropertyInterface::ColorProperty:
            if (const PngBackground* background = dynamic_cast<const PngBackground*>(property))
                planBackground(*background, plan);
            break;
        case FormatCodecPropertyInterface::CorrelationProperty: {
            // Fetched again from the set because property is const, while setting the size and
            // writing change the correlation.
            FormatCodecExternalCorrelation* external =
                dynamic_cast<FormatCodecExternalCorrelation*>(properties_->current());
            if (external && external->isValid()) {
                external->setImageSize(rows_, columns_);
                external->setBitsPerPixel(bitsUsed_);
                external->write();
            }
            break;
        }
        default:
            break;
        }
    }
}
