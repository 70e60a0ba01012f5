/*
 * Writes one grey or RGB image as a JP2 file. The caller names the file, gets a frame, sets the
 * data model, then the bits and the size, adds properties, and passes the frame with a row
 * iterator to writeFrame. That checks everything first, has the frame condense its settings and
 * properties into the kit's file record, and lets the compressor pull the rows. The setters reject
 * single bad values; attributesAgree tests the combination.
 */
#include "codecs/wavelet/jpeg2000/Jpeg2000WriteFile.h"

#include <cmath>

#include "codecs/wavelet/ecw/EcwFileInfo.h"
#include "codecs/wavelet/ecw/EcwStatus.h"
#include "codecs/wavelet/jpeg2000/Jp2Compressor.h"
#include "codecs/wavelet/jpeg2000/Jpeg2000FormatCodec.h"
#include "codecs/wavelet/jpeg2000/Jpeg2000Property.h"
#include "imbra/codec/CodecErrors.h"
#include "imbra/codec/WriteFrameChecks.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataModel.h"

using namespace Imbra;

namespace {

constexpr int kGreyColourSpace = 1, kRgbColourSpace = 4;

} // namespace

// --- the write file

Jpeg2000WriteFile::Jpeg2000WriteFile(const Jpeg2000FormatCodec* codec) : codec_(codec) {}

WriteImageFileFrameInterface* Jpeg2000WriteFile::newFrame()
{
    // The path must be set before this call, because the side-file templates are built from it.
    if (file_.type() != FileSpecifier::FilePath)
        return nullptr;
    return new Jpeg2000WriteFileFrame(std::unique_ptr<CorrelationPropertySetIterator>(
        new CorrelationPropertySetIterator(true, codec_, file_, nullptr)));
}

const ImageFormatCodec* Jpeg2000WriteFile::formatCodec() const { return codec_; }

bool Jpeg2000WriteFile::setFileSpecifier(const FileSpecifier& file)
{
    if (file.type() != FileSpecifier::FilePath)
        return false;
    file_ = file;
    return true;
}

const FileSpecifier& Jpeg2000WriteFile::fileSpecifier() const { return file_; }
int Jpeg2000WriteFile::numberOfFrames() { return 1; }
FileSpecifier Jpeg2000WriteFile::getFileSpecifier(int) { return file_; }

int Jpeg2000WriteFile::writeFrame(WriteImageFileFrameInterface* frameInterface, RowIteratorInterface* rows)
{
    Jpeg2000WriteFileFrame& frame = frameToWrite<Jpeg2000WriteFileFrame>(frameInterface, rows);
    // These checks come before the compressor is built, because its constructor already starts the
    // iterator's rows and compress may create the file.
    checkRowsForFrame(frame.requiredPropertiesSet(), *rows, frame.rows(), frame.columns());
    checkParametersAgree(frame.attributesAgree());
    checkSingleFrame(written_, "JPEG 2000");

    CJp2Compressor compressor(file_, *rows, frame.fileInfo());
    // A kit failure returns 0 and leaves written_ clear, so the single-frame check does not count
    // the attempt; a path that cannot be opened throws instead.
    if (compressor.compress() != EcwSuccess)
        return 0;
    // The mark is set before the side files are written: if that step throws, the image itself is
    // already complete.
    written_ = true;
    CorrelationPropertySetIterator::writeCompanionFiles(frame.setProperties(), frame.rows(), frame.columns(),
                                                        frame.bitsUsedPerPixel(),
                                                        CorrelationPropertySetIterator::WriteFailure::Throws);
    return 1;
}

// --- the frame

Jpeg2000WriteFileFrame::Jpeg2000WriteFileFrame(std::unique_ptr<CorrelationPropertySetIterator> templates)
    : defaultCorrelation_(new Jpeg2000Correlation()), properties_(new FormatCodecPropertySetIterator()),
      templates_(std::move(templates))
{}

Jpeg2000WriteFileFrame::~Jpeg2000WriteFileFrame() = default;

void Jpeg2000WriteFileFrame::invalidBits()
{
    throwCodecError("Invalid bits used per pixel", FormatCodecException::InvalidDataModel);
}

void Jpeg2000WriteFileFrame::setDimensions(int rows, int columns)
{
    rows_ = rows;
    columns_ = columns;
}

void Jpeg2000WriteFileFrame::setDataModelType(int type)
{
    if (type != DataModel::KindRgb && type != DataModel::KindGray)
        throwCodecError("Unsupported data model", FormatCodecException::InvalidDataModel);
    dataModelType_ = type;
}

void Jpeg2000WriteFileFrame::setBitsPerPixel(int bits)
{
    // The data model must be set before the bits, since the same number is judged by it: 8 passes
    // for grey only, 32 for RGB only.
    if (!(bits == 8 && dataModelType_ == DataModel::KindGray) && !(bits == 32 && dataModelType_ == DataModel::KindRgb))
        invalidBits();
    bitsPerPixel_ = bits;
}

void Jpeg2000WriteFileFrame::setBitsUsedPerPixel(int bits)
{
    if (!(bits == 8 && dataModelType_ == DataModel::KindGray) &&
        !((bits == 24 || bits == 32) && dataModelType_ == DataModel::KindRgb))
        invalidBits();
    bitsUsed_ = bits;
}

void Jpeg2000WriteFileFrame::setPaletteSize(int)
{
    throwCodecError("Invalid parameter", FormatCodecException::InvalidParameter);
}

void Jpeg2000WriteFileFrame::setPalette(const unsigned char*)
{
    throwCodecError("Invalid parameter", FormatCodecException::InvalidParameter);
}

FormatCodecPropertySetIterator* Jpeg2000WriteFileFrame::newPropertySetIterator()
{
    std::unique_ptr<Jpeg2000PropertySetIterator> set(new Jpeg2000PropertySetIterator());
    if (defaultCorrelation_->isValid())
        set->add(defaultCorrelation_.get());
    const Jpeg2000Compression compression(0);
    set->add(&compression);
    if (templates_)
        templates_->addAllTo(*set);
    return set.release();
}

FormatCodecPropertyInterface* Jpeg2000WriteFileFrame::getProperty(const StringBuffer&) { return nullptr; }

FormatCodecPropertyInterface* Jpeg2000WriteFileFrame::newProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
{
    if (id == FormatCodecPropertyInterface::CompressionProperty)
        return new Jpeg2000Compression(0);
    if (id == FormatCodecPropertyInterface::CorrelationProperty)
        return new Jpeg2000Correlation();
    return nullptr;
}

bool Jpeg2000WriteFileFrame::setProperty(const FormatCodecPropertyInterface* property)
{
    if (!property)
        return false;
    const auto* correlation = dynamic_cast<const FormatCodecCorrelation*>(property);
    // Only these kinds are kept. Anything else, an invalid correlation included, is dropped and
    // still answered with true; false means a null pointer.
    if (dynamic_cast<const Jpeg2000Compression*>(property) || dynamic_cast<const Jpeg2000StringProperty*>(property) ||
        (correlation && correlation->isValid()))
        properties_->add(property);
    return true;
}

void Jpeg2000WriteFileFrame::clearProperties() { properties_.reset(new FormatCodecPropertySetIterator()); }
// Nothing is compulsory: with no properties set, fileInfo falls back to ratio 1, "RAW" texts and
// the default correlation.
bool Jpeg2000WriteFileFrame::requiredPropertiesSet() { return true; }

bool Jpeg2000WriteFileFrame::attributesAgree() const
{
    // Needed although the setters check too: after grey with 8 and 8 bits, switching the model to
    // RGB passes its setter, yet 8 bits do not fit RGB, and this returns false.
    if (rows_ < 1 || columns_ < 1)
        return false;
    if (dataModelType_ == DataModel::KindGray)
        return bitsPerPixel_ == 8 && bitsUsed_ == 8;
    return dataModelType_ == DataModel::KindRgb && bitsPerPixel_ == 32 && (bitsUsed_ == 24 || bitsUsed_ == 32);
}

EcwFileInfo Jpeg2000WriteFileFrame::fileInfo() const
{
    const Jpeg2000Correlation* correlation = defaultCorrelation_.get();
    int ratio = 1;
    std::string datum = "RAW", projection = "RAW";
    // Properties are visited in the set's order, and a later one replaces an earlier one of its
    // kind. A valid correlation of another class matches no branch and leaves the record
    // unchanged. The walk moves the set's own position, even though the method is const.
    for (properties_->start(); !properties_->isDone(); properties_->next()) {
        const FormatCodecPropertyInterface* property = properties_->current();
        if (const auto* compression = dynamic_cast<const Jpeg2000Compression*>(property))
            ratio = compression->compressionRatio();
        else if (const auto* own = dynamic_cast<const Jpeg2000Correlation*>(property))
            correlation = own;
        else if (const auto* text = dynamic_cast<const Jpeg2000StringProperty*>(property)) {
            StringBuffer value;
            text->getValue(value);
            (text->kind() == Jpeg2000StringProperty::Datum ? datum : projection) = utf8Text(value);
        }
    }

    const bool grey = dataModelType_ == DataModel::KindGray;
    EcwFileInfo info;
    info.width = uint32_t(columns_);
    info.height = uint32_t(rows_);
    // RGB is written with three bands even when 32 bits are used; the fourth byte of a pixel is
    // not stored.
    info.bands = grey ? 1 : 3;
    info.compressionRatio = uint16_t(ratio);
    int unit = 0;
    correlation->getUnits(unit);
    // A unit other than foot or degree, an unknown one included, is recorded as metres.
    info.cellUnits = unit == FormatCodecCorrelation::Foot     ? EcwCellFeet
                     : unit == FormatCodecCorrelation::Degree ? EcwCellDegrees
                                                              : EcwCellMetres;
    Vector2d pixelSize;
    Point3d position;
    correlation->getPixelSize(pixelSize);
    correlation->getPosition(position);
    correlation->getRotation(info.rotation);
    info.cellIncrementX = pixelSize.x;
    info.cellIncrementY = pixelSize.y;
    // The origin is the image's upper-left corner: the correlation places
    // its lower-left one, rows stepping (sin, -cos) x the pixel height down.
    // A frame given no correlation keeps the record's origin 0, 0, which
    // writes no geo-reference.
    const bool placed = correlation != defaultCorrelation_.get();
    // placed compares pointers, not contents, so a correlation that was set counts even if its
    // values equal the default's.
    const double rows = placed ? double(rows_) : 0.0;
    // This undoes the reading side's shift: rotation 0, position y 900, 200 rows and pixel height
    // 0.5 give an origin y of 900 + 200 x 1 x 0.5 = 1000.
    info.originX = position.x - rows * std::sin(info.rotation) * pixelSize.y;
    info.originY = position.y + rows * std::cos(info.rotation) * pixelSize.y;
    info.datum = datum;
    info.projection = projection;
    info.colorSpace = grey ? kGreyColourSpace : kRgbColourSpace;
    info.cellType = 0;
    static const char* const kNames[3] = {"Red", "Green", "Blue"};
    for (int band = 0; band < info.bands; ++band) {
        EcwBandInfo entry;
        entry.name = grey ? "Grayscale" : kNames[band];
        info.bandInfo.push_back(entry);
    }
    return info;
}
