#ifndef PLATFORM_SIDKIT_KITMETADATARECORD_H
#define PLATFORM_SIDKIT_KITMETADATARECORD_H

// One metadata record: a tag (such as "IMAGE::NO_DATA_VALUE"), a value type,
// the values (numbers held in their own type, or texts) and the sizes of
// the dimensions they are arranged in.

#include <cstdint>
#include <string>
#include <vector>

namespace Sidkit {

enum KitMetadataValueType : int {
    KitMetadataValueInvalid = 0,
    KitMetadataValueUint8 = 1,
    KitMetadataValueUint16 = 2,
    KitMetadataValueUint32 = 3,
    KitMetadataValueText = 5,
    KitMetadataValueFloat32 = 6,
    KitMetadataValueFloat64 = 7,
    KitMetadataValueSint8 = 8,
    KitMetadataValueSint16 = 9,
    KitMetadataValueSint32 = 10,
};

// Bytes of one numeric value; 0 for text and invalid types.
int kitMetadataValueBytes(KitMetadataValueType type);
bool kitMetadataValueIsInteger(KitMetadataValueType type);

class KitMetadataRecord {
public:
    // Numbers: values in the machine's byte order, a whole number of values
    // of the type.
    KitMetadataRecord(std::string tag, KitMetadataValueType type, std::vector<unsigned char> nativeValues,
                      std::vector<uint32_t> dimensions = {});
    // Numbers given as doubles, each converted to the type.
    KitMetadataRecord(std::string tag, KitMetadataValueType type, const std::vector<double>& values,
                      std::vector<uint32_t> dimensions = {});
    // Texts.
    KitMetadataRecord(std::string tag, std::vector<std::string> texts, std::vector<uint32_t> dimensions = {});

    const std::string& tag() const { return tag_; }
    KitMetadataValueType valueType() const { return type_; }
    bool isText() const { return type_ == KitMetadataValueText; }
    size_t count() const;
    const std::vector<uint32_t>& dimensions() const { return dimensions_; }
    // Value i of a numeric record as a double (exact for every type).
    double numericValue(size_t index) const;
    const std::string& textValue(size_t index) const { return texts_[index]; }
    const std::vector<unsigned char>& nativeValues() const { return values_; }

    // A non-empty tag, a known type, and numbers that fill whole values.
    bool isValid() const;
    bool operator==(const KitMetadataRecord& other) const;

private:
    std::string tag_;
    KitMetadataValueType type_;
    std::vector<unsigned char> values_;
    std::vector<std::string> texts_;
    std::vector<uint32_t> dimensions_;
};

} // namespace Sidkit

#endif
