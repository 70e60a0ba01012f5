/*
 * Describes the pixels of a composite or single-band frame and creates the row iterator that reads
 * them. Each constructor derives the data model, tables and properties from the header once, and
 * the later queries only report those results. The shared base keeps the stream and the list of
 * carried properties, from which lookups hand out clones. The frame only refers to the header, and
 * its iterators refer to both header and stream, so the read file must outlive the frame and the
 * frame its iterators.
 */
#include "codecs/geo/geospot/SpotReadFileFrame.h"

#include <algorithm>
#include <cstring>

#include "codecs/geo/geospot/SpotGeoCorrelation.h"
#include "codecs/geo/geospot/SpotHeader.h"
#include "codecs/geo/geospot/SpotProperty.h"
#include "codecs/geo/geospot/SpotRowIterator.h"
#include "imbra/codec/PropertyLookup.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataModel.h"

using namespace Imbra;

namespace {

constexpr int kTable = SpotHeader::kTableEntries;

std::vector<unsigned char> column(const SpotHeader& header, int which)
{
    // Columns 0, 1 and 2 serve as red, green and blue. SpotTableLookup takes 256 entries from such
    // a buffer, so kTableEntries must not be smaller than that.
    std::vector<unsigned char> table(kTable);
    header.tableColumn(which, table.data());
    return table;
}

bool hasWideSamples(const SpotHeader& header) { return header.bits() == 16 || header.bits() == 32; }

} // namespace

// --- what both frames share

SpotFrame::SpotFrame(const FileSpecifier& image, const SpotHeader& header)
    : stream_(new FormatStreamIo(image, false)), header_(header), hasModel_(false), modelType_(0), dataType_(0),
      bitsUsed_(0)
{}

SpotFrame::~SpotFrame() = default;

bool SpotFrame::supportsReadMode(int mode) { return mode == SequentialRows || mode == SubRegionRows; }

void SpotFrame::dimensions(int& rows, int& columns)
{
    rows = header_.rows();
    columns = header_.columns();
}

int SpotFrame::dataModelType() { return modelType_; }
int SpotFrame::dataType() { return dataType_; }
int SpotFrame::bitsUsedPerPixel() { return bitsUsed_; }
int SpotFrame::packing() { return 0; }
int SpotFrame::orientation() { return TopLeft; }
bool SpotFrame::hasSquareTiles(int, int) { return false; }

FormatCodecPropertySetIterator* SpotFrame::newPropertySetIterator()
{
    SpotPropertySetIterator* set = new SpotPropertySetIterator();
    // The order is that of the carry calls: the correlation, the sample format if there is one,
    // then a band's own properties.
    for (int i = 0; i < properties_.count(); ++i)
        set->add(properties_.at(i));
    return set;
}

FormatCodecPropertyInterface* SpotFrame::getProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
{
    // Only these two identifiers are answered here; a band's planar mapping and table lookup are
    // reached by name or through the property set.
    if (id != FormatCodecPropertyInterface::CorrelationProperty &&
        id != FormatCodecPropertyInterface::SampleFormatProperty)
        return nullptr;
    for (int i = 0; i < properties_.count(); ++i)
        if (properties_.at(i)->identifier() == id)
            return properties_.at(i)->clone();
    return nullptr;
}

void SpotFrame::setModel(int modelType, int dataType, int bitsUsed)
{
    hasModel_ = true;
    modelType_ = modelType;
    dataType_ = dataType;
    bitsUsed_ = bitsUsed;
}

// Callers pass temporaries that die when the call's statement ends, so the list must hold copies
// and not the pointer it is given.
void SpotFrame::carry(const FormatCodecPropertyInterface& property) { properties_.append(&property); }

void SpotFrame::carryGeoReferenceAndSampleFormat()
{
    carry(SpotGeoCorrelation(header_));
    if (hasWideSamples(header_))
        carry(SpotSampleFormat(header_.sampleCode()));
}

// --- the composite frame

SpotReadFileFrame::SpotReadFileFrame(const FileSpecifier& image, const SpotHeader& header)
    : SpotFrame(image, header), paletteEntries_(0)
{
    carryGeoReferenceAndSampleFormat();
    // Without a model the type queries report 0 and newRowIterator returns null.
    if (header.bits() != 8)
        return;
    const bool tables = header.lookupTableEntries() > 0;
    if (header.bands() == 3) {
        // A pixel takes 32 bits but only 24 carry colour, since the row iterator fills the fourth
        // byte with 255.
        setModel(DataModel::KindRgb, DataModel::ThirtyTwoBit, 24);
        if (tables) {
            red_ = column(header, 0);
            green_ = column(header, 1);
            blue_ = column(header, 2);
        }
    } else if (header.paletteEntries() > 0) {
        // The samples are indexes into the palette, so red_ stays empty and the rows deliver them
        // unchanged.
        setModel(DataModel::KindPalette, DataModel::EightBit, 8);
        paletteEntries_ = header.paletteEntries();
        palette_.assign(header.colourTable(), header.colourTable() + 3 * paletteEntries_);
    } else {
        setModel(DataModel::KindGray, DataModel::EightBit, 8);
        if (tables)
            red_ = column(header, 0);
    }
}

int SpotReadFileFrame::frameIndex() { return 0; }
int SpotReadFileFrame::sampleFormat() { return DataModel::UnsignedInteger; }
int SpotReadFileFrame::paletteSize() { return paletteEntries_; }

void SpotReadFileFrame::getPalette(int count, unsigned char* rgb)
{
    if (count < 1 || paletteEntries_ < 1 || !rgb)
        return;
    // Entries are three bytes each: a count of 16 against a palette of 256 copies 48 bytes, and a
    // count of 300 copies 768. The caller's buffer must hold three bytes for each entry copied.
    std::memcpy(rgb, palette_.data(), 3 * static_cast<std::size_t>(std::min(count, paletteEntries_)));
}

RowIteratorInterface* SpotReadFileFrame::newRowIterator()
{
    if (!hasModel())
        return nullptr;
    // One 8-bit band gives 8 and three give 24, the two cases that have an iterator.
    const int pixelBits = header().bits() * header().bands();
    if (pixelBits == 8)
        return new SpotRowIterator_8_8(stream(), header(), red_);
    // The tables may be empty, in which case the iterator passes the samples through.
    if (pixelBits == 24)
        return new SpotRowIterator_24_32(stream(), header(), header().isBlueFirst(), red_, green_, blue_);
    return nullptr;
}

FormatCodecPropertyInterface* SpotReadFileFrame::getProperty(const StringBuffer& name)
{
    if (!equalPropertyNames(name, utf16Buffer("Spot correlation")))
        return nullptr;
    return getProperty(FormatCodecPropertyInterface::CorrelationProperty);
}

// --- the frame of one band

SpotReadDataPlane::SpotReadDataPlane(const FileSpecifier& image, const SpotHeader& header, int frameIndex)
    : SpotFrame(image, header), frameIndex_(frameIndex), band_(0)
{
    const int bits = header.bits();
    const bool gray = bits < 9 || bits > 64;
    // Wider samples take the smallest type that holds them: 12 bits go into SixteenBit, 32 into
    // ThirtyTwoBit, 33 into SixtyFourBit.
    if (gray)
        setModel(DataModel::KindGray, DataModel::EightBit, 8);
    else
        setModel(DataModel::KindGeneric,
                 bits <= 16   ? DataModel::SixteenBit
                 : bits <= 32 ? DataModel::ThirtyTwoBit
                              : DataModel::SixtyFourBit,
                 bits);
    // Frame 1 is band 0 when frame 0 is the composite.
    band_ = gray ? frameIndex - 1 : header.bands() >= 2 ? frameIndex : 0;
    // Frame 3 of an 8-bit three-band image gives band 2, while frame 2 of a 16-bit image with
    // three bands is band 2 itself. The clamp needs a band count of at least 1.
    band_ = std::clamp(band_, 0, header.bands() - 1);

    carryGeoReferenceAndSampleFormat();
    if (!gray)
        return;
    if (header.bands() > 1 && band_ <= 2)
        carry(SpotPlanarMapping(band_));
    if (header.lookupTableEntries() > 0) {
        // A band's own column of the table; blue comes first in a blue-first image.
        const int which = header.bands() == 1 ? 0 : header.isBlueFirst() ? 2 - band_ : band_;
        // The temporary vector lives until this statement ends, which is long enough because
        // SpotTableLookup keeps the table in an array of its own.
        carry(SpotTableLookup(column(header, which).data()));
    }
}

int SpotReadDataPlane::frameIndex() { return frameIndex_; }

int SpotReadDataPlane::sampleFormat()
{
    // Codes other than these three, 8-bit samples included, count as unsigned.
    switch (header().sampleCode()) {
    case SpotHeader::Signed16:
    case SpotHeader::Signed32: return DataModel::SignedInteger;
    case SpotHeader::Float32: return DataModel::Float;
    default: return DataModel::UnsignedInteger;
    }
}

int SpotReadDataPlane::paletteSize() { return 0; }
void SpotReadDataPlane::getPalette(int, unsigned char*) {}

RowIteratorInterface* SpotReadDataPlane::newRowIterator()
{
    // The rows are delivered without the lookup table, which a caller can fetch as a property and
    // apply itself.
    return new SpotRowIterator_Band(stream(), header(), band_);
}

FormatCodecPropertyInterface* SpotReadDataPlane::getProperty(const StringBuffer& name)
{
    for (int i = 0; i < carried().count(); ++i) {
        const FormatCodecPropertyInterface* property = carried().at(i);
        // The sample format is left out of the search by name and is found by identifier only. A
        // property may have no name, so the pointer is tested before it is used.
        if (property->identifier() != FormatCodecPropertyInterface::SampleFormatProperty && property->name() &&
            equalPropertyNames(*property->name(), name))
            return property->clone();
    }
    return nullptr;
}
