/*
 * Carries values between a CalsHeader and property objects, in both directions. The set iterator
 * and the two look-ups build properties from what the header holds at that moment; later changes
 * to a property reach the header only through setCalsHeaderProperty, which tells the kinds apart
 * by dynamic type and finds a text record by the property's name. Text values are kept as 128-byte
 * single-byte buffers, and text() cuts them back to the part before the first zero byte.
 */
#include "codecs/tiff/CalsProperty.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imbra/core/TextConversion.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

namespace {

enum MessageId {
    kCompatibilityName = 1106,
    kCompatibilityDescription = 1107,
    kFirstTextDescription = 1108,   // records 0 to 5: 1108 to 1113
    kDensityDescription = 1114,
    kNotesDescription = 1115,
    kDensityName = 1119
};

constexpr int kDefaultDensity = 200;

// Notes is record 10, outside the run of consecutive ids, so it has its own; DocumentClass, record
// 5, gives 1108 + 5 = 1113.
int textDescriptionId(int record)
{
    return record == CalsHeader::Notes ? kNotesDescription : kFirstTextDescription + record;
}

// 128 bytes of single-byte text: the value, its terminator, then zeros.
StringBuffer recordValue(const std::string& value)
{
    // The array starts as zeros and at most 127 bytes are copied, so a terminator remains; longer
    // text is cut without notice.
    unsigned char bytes[CalsStringProperty::ValueBytes] = {};
    std::memcpy(bytes, value.data(), std::min(value.size(), sizeof bytes - 1));
    return StringBuffer(sizeof bytes, bytes, StringBuffer::AnsiText);
}

StringBuffer defaultRecordValue()
{
    // "NONE" and 124 blanks fill all 128 bytes, so unlike recordValue this one has no terminator.
    std::string text = "NONE";
    text.append(CalsStringProperty::ValueBytes - text.size(), ' ');
    return StringBuffer(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()),
                        StringBuffer::AnsiText);
}

void setMessageText(int id, StringBuffer& out) { loadResourceString(id, out); }

} // namespace

// --- text records

CalsStringProperty::CalsStringProperty(const char* key, int descriptionId, const std::string& value)
    : FormatCodecStringProperty(defaultRecordValue(), ValueBytes)
{
    setPropertyIdentifier(CodecSpecificProperty);
    setAttributes(2, secondAttribute());
    setName(AsciiStringBuffer(key));
    StringBuffer description;
    setMessageText(descriptionId, description);
    setDescription(description);
    // The base setter can be called directly because recordValue has already given the value its
    // final form.
    FormatCodecStringProperty::setValue(recordValue(value));
}

FormatCodecPropertyInterface* CalsStringProperty::clone() const { return new CalsStringProperty(*this); }

bool CalsStringProperty::setValue(const StringBuffer& text)
{
    if (text.characterType() != StringBuffer::AnsiText || text.length() <= 1 || !text.data())
        return false;
    const void* end = std::memchr(text.data(), 0, static_cast<size_t>(text.length()));
    const size_t size = end ? static_cast<size_t>(static_cast<const unsigned char*>(end) - text.data())
                            : static_cast<size_t>(text.length());
    // 127 bytes still leave room for the terminator; 128 are refused rather than cut as
    // recordValue would do.
    if (size >= static_cast<size_t>(ValueBytes))
        return false;
    // Packing the text again drops whatever followed its first zero byte and gives the buffer its
    // fixed length.
    return FormatCodecStringProperty::setValue(
        recordValue(std::string(reinterpret_cast<const char*>(text.data()), size)));
}

std::string CalsStringProperty::text() const
{
    StringBuffer value;
    getValue(value);
    if (!value.data() || value.length() <= 0)
        return std::string();
    const char* bytes = reinterpret_cast<const char*>(value.data());
    // The default value has no zero byte; then the whole length is the text, blanks included.
    const void* end = std::memchr(bytes, 0, static_cast<size_t>(value.length()));
    return std::string(bytes, end ? static_cast<const char*>(end) - bytes : value.length());
}

// --- density

CalsDensityProperty::CalsDensityProperty(int defaultDensity, int density, Naming naming, bool firstFlag)
    : FormatCodecDensity(defaultDensity, defaultDensity, 2)
{
    FormatCodecDensity::setDensity(density, density);
    setAttributes(2, secondAttribute());
    setFlags(firstFlag, false);
    StringBuffer text;
    if (naming == RecordKeyName) {
        // Named this way, the property can be looked up again by newCalsPropertyByName, which
        // compares with the same key.
        setName(AsciiStringBuffer(CalsHeader::key(CalsHeader::Density)));
    } else {
        setMessageText(kDensityName, text);
        setName(text);
    }
    setMessageText(kDensityDescription, text);
    setDescription(text);
}

FormatCodecPropertyInterface* CalsDensityProperty::clone() const { return new CalsDensityProperty(*this); }

bool CalsDensityProperty::setDensity(double x, double y)
{
    // 300 and 300 pass, while 300 and 200 or 300.5 twice are refused. NaN is refused too, as it
    // differs from itself.
    if (x != y || std::floor(x) != x)
        return false;
    return FormatCodecDensity::setDensity(x, y);
}

bool CalsDensityProperty::setUnit(int unit) { return unit == 2 && FormatCodecDensity::setUnit(unit); }
int CalsDensityProperty::unitCapability() const { return 0; }

// --- compatibility flag

CalsCompatabilityProperty::CalsCompatabilityProperty(bool flag) : FormatCodecBooleanProperty(flag)
{
    setAttributes(2, secondAttribute());
    StringBuffer text;
    setMessageText(kCompatibilityName, text);
    setName(text);
    setMessageText(kCompatibilityDescription, text);
    setDescription(text);
}

FormatCodecPropertyInterface* CalsCompatabilityProperty::clone() const { return new CalsCompatabilityProperty(*this); }

// --- the header's set and look-ups

CalsPropertySetIterator::CalsPropertySetIterator(const CalsHeader& header, int capacity)
    : FormatCodecPropertySetIterator(capacity)
{
    for (int record = 0; record < CalsHeader::NamedRecords; ++record) {
        if (!CalsHeader::isTextRecord(record))
            continue;
        CalsStringProperty text(CalsHeader::key(record), textDescriptionId(record), header.text(record));
        add(&text);
    }
    // The default stays 200 whatever the header holds, so value and default can differ.
    CalsDensityProperty density(kDefaultDensity, header.density(), CalsDensityProperty::RecordKeyName, true);
    add(&density);
}

std::string calsSingleByteName(const StringBuffer& name)
{
    // Record keys are ASCII: wide text is narrowed unit by unit, and a unit
    // outside ASCII can match no key.
    if (name.characterType() == StringBuffer::Utf16Text || name.characterType() == StringBuffer::WideText) {
        std::string narrow;
        for (char16_t unit : utf16Text(name))
            narrow.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
        return narrow;
    }
    if (!name.data() || name.length() <= 0)
        return std::string();
    const char* bytes = reinterpret_cast<const char*>(name.data());
    const void* end = std::memchr(bytes, 0, static_cast<size_t>(name.length()));
    return std::string(bytes, end ? static_cast<const char*>(end) - bytes : name.length());
}

FormatCodecPropertyInterface* newCalsPropertyByName(const CalsHeader& header, const StringBuffer& name)
{
    const std::string key = calsSingleByteName(name);
    const int record = CalsHeader::textRecordOfKey(key);
    if (record >= 0)
        return new CalsStringProperty(CalsHeader::key(record), textDescriptionId(record), header.text(record));
    // Density is not a text record, so textRecordOfKey has answered -1 for its key and it is
    // compared here. Its default is the header's own density, where newCalsPropertyById uses 200.
    if (key == CalsHeader::key(CalsHeader::Density))
        return new CalsDensityProperty(header.density(), header.density(), CalsDensityProperty::RecordKeyName, false);
    return nullptr;
}

FormatCodecPropertyInterface* newCalsPropertyById(const CalsHeader& header,
                                                  FormatCodecPropertyInterface::PropertyIdentifier id)
{
    if (id != FormatCodecPropertyInterface::DensityProperty)
        return nullptr;
    return new CalsDensityProperty(kDefaultDensity, header.density(), CalsDensityProperty::MessageName, false);
}

bool setCalsHeaderProperty(CalsHeader& header, const FormatCodecPropertyInterface* property)
{
    // A null property fails both casts and ends in the false at the bottom.
    if (const CalsStringProperty* text = dynamic_cast<const CalsStringProperty*>(property)) {
        StringBuffer value;
        text->getValue(value);
        if (value.characterType() != StringBuffer::AnsiText || !text->name())
            return false;
        const int record = CalsHeader::textRecordOfKey(calsSingleByteName(*text->name()));
        // The property can hold 127 bytes but the record also holds the key: for "srcdocid:" a
        // text of 118 to 127 bytes is refused by setText.
        return record >= 0 && header.setText(record, text->text());
    }
    if (const CalsDensityProperty* density = dynamic_cast<const CalsDensityProperty*>(property)) {
        double x = 0, y = 0;
        density->getDensity(x, y);
        // Written as a negated range test, so NaN fails as well; the range must be checked before
        // the cast, since converting an out-of-range double to int is undefined.
        if (!(x >= 0 && x <= CalsHeader::MaximumDensity) || std::floor(x) != x)
            return false;
        return header.setDensity(static_cast<int>(x));
    }
    return false;
}
