/*
 * Builds up the libtiff tags of one TIFF image ahead of its rows, and can repeat them on another
 * handle. The data model and bit depths are held as plain values until the first call that needs
 * tags turns them into the base tags, once. Tag changes run as steps that are applied and
 * recorded, so that the image can be moved to a new handle when the file starts again as BigTIFF.
 * Correlations that do not become GeoTIFF keys are gathered apart and written as side files once
 * the rows are stored.
 */
#include "codecs/tiff/TiffWriteFileFrame.h"

#include <memory>
#include <vector>

#include "codecs/tiff/GeoTiffCorrelation.h"
#include "codecs/tiff/GeoTiffKeyWriter.h"
#include "codecs/tiff/TiffFormatCodec.h"
#include "codecs/tiff/TiffProperty.h"
#include "codecs/tiff/TiffPropertySet.h"
#include "codecs/tiff/TiffPropertyWriter.h"
#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/codec/PropertyLookup.h"
#include "imbra/image/DataModel.h"

using namespace Imbra;

// The handle is borrowed: the write file owns it and compares it with its own before it writes the
// frame.
TiffWriteFileFrame::TiffWriteFileFrame(const TiffFormatCodec* codec, TIFF* handle,
                                       std::unique_ptr<CorrelationPropertySetIterator> sideFiles,
                                       bool patentedEncoding)
    : codec_(codec), handle_(handle), rows_(0), columns_(0), bitsPerPixel_(0), bitsUsed_(0), paletteSize_(0),
      dataModelType_(0), sideFileTemplates_(std::move(sideFiles)),
      sideFiles_(new TiffFormatCodecPropertySetIterator()), tiled_(false), patentedEncoding_(patentedEncoding),
      tagsSet_(false)
{
}

// Applies the step at once and records it only if it succeeded, so a refused change is not
// repeated by moveTo. A step must capture what it needs by value, as it may run again long after
// the caller's data is gone.
bool TiffWriteFileFrame::setTags(TagStep step)
{
    if (!step(handle_))
        return false;
    steps_.push_back(std::move(step));
    return true;
}

bool TiffWriteFileFrame::moveTo(TIFF* handle)
{
    handle_ = handle;
    bool all = true;
    // The steps run in their recorded order, since later tags can depend on earlier ones: a colour
    // map's length follows from BitsPerSample. The step stands before "&& all" so that one failure
    // does not skip the rest.
    for (const TagStep& step : steps_)
        all = step(handle_) && all;
    return all;
}

void TiffWriteFileFrame::setDimensions(int rows, int columns)
{
    rows_ = rows;
    columns_ = columns;
    // Negative sizes become 0 in the tags, while rows_ and columns_ keep the values given;
    // writeFrame refuses a frame with either below 1.
    const uint32_t width = static_cast<uint32_t>(columns > 0 ? columns : 0);
    const uint32_t length = static_cast<uint32_t>(rows > 0 ? rows : 0);
    setTags([width, length](TIFF* handle) {
        return TIFFSetField(handle, TIFFTAG_IMAGEWIDTH, width) && TIFFSetField(handle, TIFFTAG_IMAGELENGTH, length);
    });
}

// These setters only store values. The model and bit depths must be set before the first palette,
// property call or write, because setUpTags reads them once and later changes do not reach the
// base tags.
void TiffWriteFileFrame::setDataModelType(int dataModelType) { dataModelType_ = dataModelType; }
void TiffWriteFileFrame::setBitsPerPixel(int bits) { bitsPerPixel_ = bits; }
void TiffWriteFileFrame::setBitsUsedPerPixel(int bits) { bitsUsed_ = bits; }
void TiffWriteFileFrame::setPaletteSize(int count) { paletteSize_ = count; }

void TiffWriteFileFrame::setUpTags()
{
    if (tagsSet_)
        return;
    tagsSet_ = true;

    // Pixels of 2 or 4 used bits are stored at that width. A palette image of 8 bits per pixel
    // with 4 used gets BitsPerSample 4, and writeRows then packs two pixels into each byte.
    const bool packedSmall = bitsUsed_ == 4 || bitsUsed_ == 2;
    int photometric = PHOTOMETRIC_MINISWHITE;
    int samples = 1;
    int bitsPerSample = bitsPerPixel_;
    // The range of samples that use only the low bits of their width.
    bool range = false, unsignedRange = false;
    double maximum = 0;
    switch (dataModelType_) {
    case DataModel::KindBitonal:
        break;
    case DataModel::KindGray:
        photometric = PHOTOMETRIC_MINISBLACK;
        if (packedSmall)
            bitsPerSample = bitsUsed_;
        break;
    case DataModel::KindPalette:
        photometric = PHOTOMETRIC_PALETTE;
        if (packedSmall)
            bitsPerSample = bitsUsed_;
        break;
    case DataModel::KindRgb:
        photometric = PHOTOMETRIC_RGB;
        // The used bits decide on the alpha sample, not the pixel's width: 32 bits per pixel with
        // 24 used gives 3 samples, and writeRows drops the fourth byte.
        samples = bitsUsed_ == 32 ? 4 : 3;
        bitsPerSample = 8;
        break;
    default: {
        if (dataModelType_ == DataModel::KindGeneric)
            photometric = PHOTOMETRIC_MINISBLACK;
        if (bitsPerPixel_ == 8 && packedSmall) {
            bitsPerSample = bitsUsed_;
        } else if (bitsUsed_ != bitsPerPixel_ && bitsUsed_ > 0 && bitsUsed_ < 64) {
            range = true;
            unsignedRange = dataModelType_ == DataModel::KindGeneric;
            // With 12 of 16 bits used the maximum is 4095. The bound of 64 above keeps the shift
            // defined.
            maximum = static_cast<double>((static_cast<unsigned long long>(1) << bitsUsed_) - 1);
        }
        break;
    }
    }
    // Captures copies of the values worked out here, so a replay sets the same tags whatever the
    // members hold by then. It answers true regardless of the single calls, so the step is
    // recorded in any case.
    setTags([=](TIFF* handle) {
        TIFFSetField(handle, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        if (unsignedRange) {
            TIFFSetField(handle, TIFFTAG_MINSAMPLEVALUE, static_cast<uint16_t>(0));
            TIFFSetField(handle, TIFFTAG_MAXSAMPLEVALUE, static_cast<uint16_t>(maximum));
        }
        if (range) {
            TIFFSetField(handle, TIFFTAG_SMINSAMPLEVALUE, 0.0);
            TIFFSetField(handle, TIFFTAG_SMAXSAMPLEVALUE, maximum);
        }
        TIFFSetField(handle, TIFFTAG_PHOTOMETRIC, photometric);
        TIFFSetField(handle, TIFFTAG_BITSPERSAMPLE, bitsPerSample);
        TIFFSetField(handle, TIFFTAG_SAMPLESPERPIXEL, samples);
        if (samples == 4) {
            const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
            TIFFSetField(handle, TIFFTAG_EXTRASAMPLES, 1, extra);
        }
        return true;
    });
}

void TiffWriteFileFrame::setPalette(const unsigned char* rgb)
{
    setUpTags();
    if (dataModelType_ != DataModel::KindPalette || !rgb)
        return;
    // libtiff reads 2 to the power of BitsPerSample entries of each table.
    uint16_t bitsPerSample = 8;
    // Asks the handle rather than bitsUsed_, as the table length has to agree with the tag libtiff
    // itself goes by.
    TIFFGetFieldDefaulted(handle_, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    if (bitsPerSample < 1 || bitsPerSample > 16)
        return;
    const int entries = 1 << bitsPerSample;
    std::vector<uint16_t> red(entries, 0), green(entries, 0), blue(entries, 0);
    // With 4 bits there are 16 entries: a palette of 10 leaves the last six black, and one of 20
    // loses its last four. The caller's array must hold three bytes for each entry taken.
    const int given = paletteSize_ < entries ? paletteSize_ : entries;
    // Each 8-bit level v becomes v x 257 (v in both bytes): readers that take
    // the high byte and readers that divide by 257 read v back alike.
    for (int i = 0; i < given; ++i) {
        red[i] = static_cast<uint16_t>(rgb[3 * i] * 257);
        green[i] = static_cast<uint16_t>(rgb[3 * i + 1] * 257);
        blue[i] = static_cast<uint16_t>(rgb[3 * i + 2] * 257);
    }
    setTags([red, green, blue](TIFF* handle) {
        return TIFFSetField(handle, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data()) == 1;
    });
}

// Builds a new set on each call, which the caller owns. The base tags are set first because the
// set is built from the handle.
FormatCodecPropertySetIterator* TiffWriteFileFrame::newPropertySetIterator()
{
    setUpTags();
    TiffFormatCodecPropertySetIterator* set = buildTiffPropertySet(handle_, patentedEncoding_);
    if (!set)
        set = new TiffFormatCodecPropertySetIterator();
    std::unique_ptr<GeoTiffCorrelation> geo(newGeoTiffCorrelation(handle_, codec_, true));
    set->add(geo.get());
    if (sideFileTemplates_)
        sideFileTemplates_->addAllTo(*set);
    return set;
}

FormatCodecPropertyInterface* TiffWriteFileFrame::getProperty(const StringBuffer& name)
{
    // The set lives only for this call, so the caller receives a copy of the property.
    const std::unique_ptr<FormatCodecPropertySetIterator> set(newPropertySetIterator());
    return newCopyOfNamed(*set, name);
}

FormatCodecPropertyInterface* TiffWriteFileFrame::newProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
{
    const std::unique_ptr<FormatCodecPropertySetIterator> set(newPropertySetIterator());
    return newCopyOf(*set, id);
}

bool TiffWriteFileFrame::setProperty(const FormatCodecPropertyInterface* property)
{
    if (!property)
        return false;
    // The base tags go first, so that the property's own tags are laid over them, here and in a
    // replay.
    setUpTags();

    // The steps keep copies of the properties: the caller's go away.
    const std::shared_ptr<const FormatCodecPropertyInterface> copy(property->clone());
    if (property->identifier() == FormatCodecPropertyInterface::CorrelationProperty) {
        if (const FormatCodecCorrelation* correlation = CorrelationPropertySetIterator::asValidCorrelation(property)) {
            if (dynamic_cast<const GeoTiffCorrelation*>(correlation)) {
                int unit = 0;
                correlation->getUnits(unit);
                // The unit is tested before the step runs, so a correlation in a unit GeoTIFF
                // cannot take is refused with no tag touched.
                return isGeoTiffWritableUnit(unit) && setTags([copy](TIFF* handle) {
                           return writeGeoTiffKeys(handle, *CorrelationPropertySetIterator::asValidCorrelation(copy.get()));
                       });
            }
            // Nothing reaches the disk yet; writeSideFiles writes these after the rows.
            sideFiles_->add(correlation);
            return true;
        }
    }
    if (const TiffDataOrganization* organization = dynamic_cast<const TiffDataOrganization*>(property)) {
        const bool written = setTags([copy](TIFF* handle) { return writeTiffPropertyTags(*copy, handle); });
        // Follows the last organization given: one that is refused, or is not tiles, turns tiling
        // off again.
        tiled_ = written && organization->organization() == TiffDataOrganization::Tiles;
        return written;
    }
    if (const TiffTransparency* transparency = dynamic_cast<const TiffTransparency*>(property)) {
        // An alpha channel is added only to RGB pixels that carry its byte.
        if (dataModelType_ != DataModel::KindRgb || bitsUsed_ < 24 ||
            transparency->type() != FormatCodecTransparency::NoTransparency)
            return false;
        bitsUsed_ = 32;
        return setTags([copy](TIFF* handle) { return writeTiffPropertyTags(*copy, handle); });
    }
    if (dynamic_cast<const TiffProperty*>(property)) {
        // Properties of no tags of their own set none and are taken all the same.
        setTags([copy](TIFF* handle) { return writeTiffPropertyTags(*copy, handle) || true; });
        return true;
    }
    if (dynamic_cast<const FormatCodecSampleFormatProperty*>(property) ||
        dynamic_cast<const TiffVoidDataProperty*>(property))
        return setTags([copy](TIFF* handle) { return writeTiffPropertyTags(*copy, handle); });
    return false;
}

// Called after the rows are stored and before the directory is written, so an image whose rows
// fail gets no side files.
void TiffWriteFileFrame::writeSideFiles()
{
    // A side file that cannot be written leaves the image as it is.
    CorrelationPropertySetIterator::writeCompanionFiles(*sideFiles_, rows_, columns_, bitsUsed_,
                                                        CorrelationPropertySetIterator::WriteFailure::Ignored);
}
