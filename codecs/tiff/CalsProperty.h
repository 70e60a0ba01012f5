#ifndef CODECS_TIFF_CALSPROPERTY_H
#define CODECS_TIFF_CALSPROPERTY_H

// The properties of a CALS frame: the header's document fields as text
// properties named after their record keys, its density, and the write
// frame's compatibility flag; with the look-ups and the setter that tie them
// to a CalsHeader.

#include <string>

#include "codecs/tiff/CalsHeader.h"
#include "imbra/codec/FormatCodecProperty.h"

// One text record of the header.
class CalsStringProperty : public Imbra::FormatCodecStringProperty {
public:
    static constexpr int ValueBytes = CalsHeader::RecordBytes;

    // key names the record ("srcdocid:"); description is a message id.
    CalsStringProperty(const char* key, int descriptionId, const std::string& value);
    Imbra::FormatCodecPropertyInterface* clone() const override;
    // Accepts single-byte text longer than one byte whose text fits the
    // 128-byte value; answers whether a value is held.
    bool setValue(const Imbra::StringBuffer& text) override;

    // The text of the value, up to its terminator.
    std::string text() const;
};

// "rdensty:": dots per inch, the same in both directions.
class CalsDensityProperty : public Imbra::FormatCodecDensity {
public:
    enum Naming { MessageName, RecordKeyName };

    // MessageName: named by message 1119; RecordKeyName: named "rdensty:".
    CalsDensityProperty(int defaultDensity, int density, Naming naming, bool firstFlag);
    Imbra::FormatCodecPropertyInterface* clone() const override;
    // Equal, whole values only.
    bool setDensity(double x, double y) override;
    // Dots per inch (unit 2) only.
    bool setUnit(int unit) override;
    int unitCapability() const override;
};

// The write frame's compatibility flag; nothing in the file depends on it.
class CalsCompatabilityProperty : public Imbra::FormatCodecBooleanProperty {
public:
    explicit CalsCompatabilityProperty(bool flag);
    Imbra::FormatCodecPropertyInterface* clone() const override;
};

// The header's property set: the seven text records, then the density.
class CalsPropertySetIterator : public Imbra::FormatCodecPropertySetIterator {
public:
    CalsPropertySetIterator(const CalsHeader& header, int capacity);
};

// A name turned into single-byte text, without its terminator.
std::string calsSingleByteName(const Imbra::StringBuffer& name);

// A new property of the record a name stands for (text records and
// "rdensty:"); null for any other name.
Imbra::FormatCodecPropertyInterface* newCalsPropertyByName(const CalsHeader& header, const Imbra::StringBuffer& name);
// A new density property for identifier 3; null for any other.
Imbra::FormatCodecPropertyInterface* newCalsPropertyById(const CalsHeader& header,
                                                         Imbra::FormatCodecPropertyInterface::PropertyIdentifier id);
// Writes a text or density property into its record. False for a record that
// cannot be set this way, a value that is not single-byte text or that does
// not fit its record, and for any other property.
bool setCalsHeaderProperty(CalsHeader& header, const Imbra::FormatCodecPropertyInterface* property);

#endif
