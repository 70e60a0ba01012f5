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

TiffWriteFileFrame::TiffWriteFileFrame(const TiffFormatCodec* codec, TIFF* handle,
                                       std::unique_ptr<CorrelationPropertySetIterator> sideFiles,
                                       bool patentedEncoding)
    : codec_(codec), handle_(handle), rows_(0), columns_(0), bitsPerPixel_(0), bitsUsed_(0), paletteSize_(0),
      dataModelType_(0), sideFileTemplates_(std::move(sideFiles)),
      sideFiles_(new TiffFormatCodecPropertySetIterator()), tiled_(false), patentedEncoding_(patentedEncoding),
      tagsSet_(false)
{
}

void TiffWriteFileFrame::setDimensions(int rows, int columns)
{
    rows_ = rows;
    columns_ = columns;
    TIFFSetField(handle_, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(columns > 0 ? columns : 0));
    TIFFSetField(handle_, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(rows > 0 ? rows : 0));
}

void TiffWriteFileFrame::setDataModelType(int dataModelType) { dataModelType_ = dataModelType; }
void TiffWriteFileFrame::setBitsPerPixel(int bits) { bitsPerPixel_ = bits; }
void TiffWriteFileFrame::setBitsUsedPerPixel(int bits) { bitsUsed_ = bits; }
void TiffWriteFileFrame::setPaletteSize(int count) { paletteSize_ = count; }

void TiffWriteFileFrame::setUpTags()
{
    if (tagsSet_)
        return;
    tagsSet_ = true;
    TIFFSetField(handle_, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);

    const bool packedSmall = bitsUsed_ == 4 || bitsUsed_ == 2;
    int photometric = PHOTOMETRIC_MINISWHITE;
    int samples = 1;
    int bitsPerSample = bitsPerPixel_;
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
        samples = bitsUsed_ == 32 ? 4 : 3;
        bitsPerSample = 8;
        break;
    default: {
        if (dataModelType_ == DataModel::KindGeneric)
            photometric = PHOTOMETRIC_MINISBLACK;
        if (bitsPerPixel_ == 8 && packedSmall) {
            bitsPerSample = bitsUsed_;
        } else if (bitsUsed_ != bitsPerPixel_ && bitsUsed_ > 0 && bitsUsed_ < 64) {
            // The samples use only the low bits of their width.
            const double maximum = static_cast<double>((static_cast<unsigned long long>(1) << bitsUsed_) - 1);
            if (dataModelType_ == DataModel::KindGeneric) {
                TIFFSetField(handle_, TIFFTAG_MINSAMPLEVALUE, static_cast<uint16_t>(0));
                TIFFSetField(handle_, TIFFTAG_MAXSAMPLEVALUE, static_cast<uint16_t>(maximum));
            }
            TIFFSetField(handle_, TIFFTAG_SMINSAMPLEVALUE, 0.0);
            TIFFSetField(handle_, TIFFTAG_SMAXSAMPLEVALUE, maximum);
        }
        break;
    }
    }
    TIFFSetField(handle_, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(handle_, TIFFTAG_BITSPERSAMPLE, bitsPerSample);
    TIFFSetField(handle_, TIFFTAG_SAMPLESPERPIXEL, samples);
    if (samples == 4) {
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(handle_, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
}

void TiffWriteFileFrame::setPalette(const unsigned char* rgb)
{
    setUpTags();
    if (dataModelType_ != DataModel::KindPalette || !rgb)
        return;
    // libtiff reads 2 to the power of BitsPerSample entries of each table.
    uint16_t bitsPerSample = 8;
    TIFFGetFieldDefaulted(handle_, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    if (bitsPerSample < 1 || bitsPerSample > 16)
        return;
    const int entries = 1 << bitsPerSample;
    std::vector<uint16_t> red(entries, 0), green(entries, 0), blue(entries, 0);
    const int given = paletteSize_ < entries ? paletteSize_ : entries;
    // Each 8-bit level v becomes v x 257 (v in both bytes): readers that take
    // the high byte and readers that divide by 257 read v back alike.
    for (int i = 0; i < given; ++i) {
        red[i] = static_cast<uint16_t>(rgb[3 * i] * 257);
        green[i] = static_cast<uint16_t>(rgb[3 * i + 1] * 257);
        blue[i] = static_cast<uint16_t>(rgb[3 * i + 2] * 257);
    }
    TIFFSetField(handle_, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
}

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
    setUpTags();

    if (property->identifier() == FormatCodecPropertyInterface::CorrelationProperty) {
        if (const FormatCodecCorrelation* correlation = CorrelationPropertySetIterator::asValidCorrelation(property)) {
            if (dynamic_cast<const GeoTiffCorrelation*>(correlation)) {
                int unit = 0;
                correlation->getUnits(unit);
                return isGeoTiffWritableUnit(unit) && writeGeoTiffKeys(handle_, *correlation);
            }
            sideFiles_->add(correlation);
            return true;
        }
    }
    if (const TiffDataOrganization* organization = dynamic_cast<const TiffDataOrganization*>(property)) {
        const bool written = writeTiffPropertyTags(*organization, handle_);
        tiled_ = written && organization->organization() == TiffDataOrganization::Tiles;
        return written;
    }
    if (const TiffTransparency* transparency = dynamic_cast<const TiffTransparency*>(property)) {
        // An alpha channel is added only to RGB pixels that carry its byte.
        if (dataModelType_ != DataModel::KindRgb || bitsUsed_ < 24 ||
            transparency->type() != FormatCodecTransparency::NoTransparency)
            return false;
        bitsUsed_ = 32;
        return writeTiffPropertyTags(*transparency, handle_);
    }
    if (dynamic_cast<const TiffProperty*>(property)) {
        writeTiffPropertyTags(*property, handle_);
        return true;
    }
    if (dynamic_cast<const FormatCodecSampleFormatProperty*>(property) ||
        dynamic_cast<const TiffVoidDataProperty*>(property))
        return writeTiffPropertyTags(*property, handle_);
    return false;
}

void TiffWriteFileFrame::writeSideFiles()
{
    // A side file that cannot be written leaves the image as it is.
    CorrelationPropertySetIterator::writeCompanionFiles(*sideFiles_, rows_, columns_, bitsUsed_,
                                                        CorrelationPropertySetIterator::WriteFailure::Ignored);
}
