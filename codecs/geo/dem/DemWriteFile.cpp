/*
 * Turns one image of 32-bit elevations into a DEM file plus any side files set on its frame. The
 * path comes first, since newFrame() picks the side-file templates from it; the caller then gives
 * the frame its dimensions and properties and hands it to writeFrame() with the rows. There the
 * frame builds a DEMBuilder, which is checked and saved before the side files. The written_ flag
 * limits a DemWriteFile to one successful DEM.
 */
#include "codecs/geo/dem/DemWriteFile.h"

#include "codecs/geo/dem/DemFormatCodec.h"
#include "imbra/codec/CodecErrors.h"
#include "imbra/codec/FormatCodecGeoCorrelation.h"
#include "imbra/codec/PropertyLookup.h"
#include "imbra/codec/WriteFrameChecks.h"
#include "imbra/image/DataModel.h"

using namespace Imbra;

namespace {

constexpr int kBitsPerSample = 32;

bool isWritablePlanimetricUnit(int unit)
{
    switch (unit) {
    case FormatCodecCorrelation::Metre:
    case FormatCodecCorrelation::UsSurveyFoot:
    case FormatCodecCorrelation::Radian:
    case FormatCodecCorrelation::ArcSecond:
    case FormatCodecCorrelation::Degree: return true;
    default: return false;
    }
}

// Narrower than the planimetric test: an angle can place a column on the ground but cannot measure
// a height.
bool isWritableElevationUnit(int unit)
{
    return unit == FormatCodecCorrelation::Metre || unit == FormatCodecCorrelation::UsSurveyFoot;
}

} // namespace

// --- the write file

DemWriteFile::DemWriteFile(const DemFormatCodec* codec) : codec_(codec), written_(false) {}

// Nothing here keeps the frame, so the caller owns it. A frame made before the path is set gets
// null templates and offers only the writer's own properties.
WriteImageFileFrameInterface* DemWriteFile::newFrame()
{
    std::unique_ptr<CorrelationPropertySetIterator> templates;
    if (file_.type() != FileSpecifier::Unspecified)
        templates = CorrelationPropertySetIterator::templatesFor(file_);
    return new DemWriteFileFrame(std::move(templates));
}

const ImageFormatCodec* DemWriteFile::formatCodec() const { return codec_; }
bool DemWriteFile::setFileSpecifier(const FileSpecifier& file) { return takeFilePath(file, file_); }
const FileSpecifier& DemWriteFile::fileSpecifier() const { return file_; }
int DemWriteFile::numberOfFrames() { return 1; }
FileSpecifier DemWriteFile::getFileSpecifier(int) { return file_; }

int DemWriteFile::writeFrame(WriteImageFileFrameInterface* frameInterface, RowIteratorInterface* rows)
{
    DemWriteFileFrame& frame = frameToWrite<DemWriteFileFrame>(frameInterface, rows);
    // The rows are checked before the properties, which only the build can judge.
    checkRowsForFrame(true, *rows, frame.rows(), frame.columns());
    if (!frame.build(*rows))
        throwCodecError("Could not build DEM", FormatCodecException::InvalidFrameAttributes);
    // Reached only when build() returned true, so builder() is not null here. build() also runs
    // without a correlation and then passes null for it.
    if (!frame.requiredPropertiesSet() || !frame.builder()->isValid())
        throwCodecError("Required Properties Not Set", FormatCodecException::RequiredPropertiesNotSet);
    // Must stay ahead of write(), so that a second frame cannot overwrite the DEM already saved.
    checkSingleFrame(written_, "DEM");
    // A failed write leaves written_ false, so the same object can try again. Once it is true, a
    // side-file failure below does not reset it.
    written_ = frame.builder()->write(file_);
    if (!written_)
        throwCodecError("Could not write DEM", FormatCodecException::InvalidFrameAttributes);
    CorrelationPropertySetIterator::writeCompanionFiles(frame.ownProperties(), frame.rows(), frame.columns(),
                                                        kBitsPerSample,
                                                        CorrelationPropertySetIterator::WriteFailure::Throws);
    return 1;
}

// --- the frame

DemWriteFileFrame::DemWriteFileFrame(std::unique_ptr<CorrelationPropertySetIterator> templates)
    : rows_(0), columns_(0), templates_(std::move(templates)), own_(new DemPropertySetIterator())
{}

// Stored as given: writeFrame() compares both with the row iterator and build() sizes its
// DEMBuilder by columns_, so they must be set before writing.
void DemWriteFileFrame::setDimensions(int rows, int columns)
{
    rows_ = rows;
    columns_ = columns;
}

void DemWriteFileFrame::setDataModelType(int dataModelType)
{
    if (dataModelType != DataModel::KindGeneric)
        throwCodecError("Unsupported data model type", FormatCodecException::UnsupportedDataModel);
}

void DemWriteFileFrame::setBitsPerPixel(int bits)
{
    if (bits != kBitsPerSample)
        throwCodecError("Invalid Bits Per Pixel", FormatCodecException::InvalidDataModel);
}

void DemWriteFileFrame::setBitsUsedPerPixel(int bits) { setBitsPerPixel(bits); }

void DemWriteFileFrame::setPaletteSize(int count)
{
    if (count != 0)
        throwCodecError("Unsupported palette", FormatCodecException::UnsupportedDataModel);
}

void DemWriteFileFrame::setPalette(const unsigned char* rgb)
{
    if (rgb)
        throwCodecError("Unsupported palette", FormatCodecException::UnsupportedDataModel);
}

FormatCodecPropertySetIterator* DemWriteFileFrame::newPropertySetIterator()
{
    std::unique_ptr<DemPropertySetIterator> set = buildDemWriterPropertySet();
    if (templates_)
        templates_->addAllTo(*set);
    return set.release();
}

// Searches neither the templates nor own_, so it yields the writer's stock property and not a
// value the caller set; newProperty() does search the templates. The set dies on return, hence the
// copy.
FormatCodecPropertyInterface* DemWriteFileFrame::getProperty(const StringBuffer& name)
{
    const std::unique_ptr<DemPropertySetIterator> set = buildDemWriterPropertySet();
    return newCopyOfNamed(*set, name);
}

FormatCodecPropertyInterface* DemWriteFileFrame::newProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
{
    const std::unique_ptr<FormatCodecPropertySetIterator> set(newPropertySetIterator());
    return newCopyOf(*set, id);
}

bool DemWriteFileFrame::setProperty(const FormatCodecPropertyInterface* property)
{
    if (!property)
        return false;
    bool accepted = false;
    if (const FormatCodecCorrelation* correlation = CorrelationPropertySetIterator::asValidCorrelation(property)) {
        const FormatCodecGeoCorrelation* geo = dynamic_cast<const FormatCodecGeoCorrelation*>(correlation);
        int units = 0, verticalUnits = 0;
        if (geo) {
            geo->getUnits(units);
            geo->getVerticalUnits(verticalUnits);
        }
        // A correlation that is not a geo-correlation passes without a unit check. Degrees on the
        // ground with heights in metres pass; degrees for both fail on the height.
        accepted = !geo || (isWritablePlanimetricUnit(units) && isWritableElevationUnit(verticalUnits));
    } else {
        accepted = demIdentifierOf(property) != 0;
    }
    if (accepted)
        own_->add(property);
    return accepted;
}

void DemWriteFileFrame::clearProperties() { own_.reset(new DemPropertySetIterator()); }

bool DemWriteFileFrame::requiredPropertiesSet() { return firstOfDemIdentifier(DemProperty::Correlation) != nullptr; }

// Moves the cursor of own_ although it is const, so it must not be called while own_ is being
// iterated elsewhere. With several matches the first one wins.
const FormatCodecPropertyInterface* DemWriteFileFrame::firstOfDemIdentifier(int demIdentifier) const
{
    for (own_->start(); !own_->isDone(); own_->next())
        if (demIdentifierOf(own_->current()) == demIdentifier)
            return own_->current();
    return nullptr;
}

bool DemWriteFileFrame::build(RowIteratorInterface& rows)
{
    // Frees the builder of an earlier build, so pointers taken from builder() before this go
    // stale.
    builder_.reset(new DEMBuilder(columns_));
    const auto* correlation =
        dynamic_cast<const FormatCodecGeoCorrelation*>(firstOfDemIdentifier(DemProperty::Correlation));
    // Optional, so that a void value of 0 differs from no void value at all.
    std::optional<float> voidValue;
    float value = 0;
    if (const auto* voidData = dynamic_cast<const DemVoidData*>(firstOfDemIdentifier(DemProperty::VoidData)))
        if (voidData->getFloatValue(value))
            voidValue = value;
    return builder_->build(correlation, voidValue, rows, rows_);
}
