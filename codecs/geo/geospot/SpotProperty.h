#ifndef CODECS_GEO_GEOSPOT_SPOTPROPERTY_H
#define CODECS_GEO_GEOSPOT_SPOTPROPERTY_H

// The properties of GeoSPOT frames besides the geo-reference: the sample
// format of 16- and 32-bit bands, and the codec's own two, told apart by
// their kind: the lookup table of an 8-bit band and the colour plane a band
// of a three-band image stands for.

#include "imbra/codec/FormatCodecProperty.h"

class SpotPropertySetIterator : public Imbra::FormatCodecPropertySetIterator {};

// Made from the header's sample code: unsigned for 16- and 32-bit integers,
// signed for the signed ones, floating point for 32-bit floats.
class SpotSampleFormat : public Imbra::FormatCodecSampleFormatProperty {
public:
    explicit SpotSampleFormat(int sampleCode);
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

class GeospotCustomProperty {
public:
    enum Kind { TableLookup = 0, PlanarMapping = 1 };

    explicit GeospotCustomProperty(Kind kind) : kind_(kind) {}
    virtual ~GeospotCustomProperty() = default;
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// The 256-entry table an 8-bit band's values pass through for display; the
// band's rows are delivered without it.
class SpotTableLookup : public Imbra::FormatCodecPropertyInterface, public GeospotCustomProperty {
public:
    static constexpr int kEntries = 256;

    explicit SpotTableLookup(const unsigned char table[kEntries]);
    Imbra::FormatCodecPropertyInterface* clone() const override;

    int entryCount() const { return kEntries; }
    // Copies min(count, 256) entries; nothing for a count below 1.
    void getTable(int count, unsigned char* out) const;

private:
    unsigned char table_[kEntries];
};

// The colour plane of a band of a three-band image: 0, 1 or 2.
class SpotPlanarMapping : public Imbra::FormatCodecIntProperty, public GeospotCustomProperty {
public:
    explicit SpotPlanarMapping(int plane);
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

#endif
