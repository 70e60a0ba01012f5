/*
 * Stores numbers as packed bytes of their own type and hands them back as doubles. The constructor
 * taking doubles converts through appendValue, numericValue reads back through valueAt, and both
 * choose the C++ type by the same value type, so their switches must stay in step. The
 * constructors do not refuse bad input; isValid tells afterwards whether tag, type and bytes fit
 * together.
 */
#include "platform/sidkit/KitMetadataRecord.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace Sidkit {

namespace {

// Converts with saturation: a value outside the type's range (or NaN for an
// integer type) never reaches an undefined conversion.
template <class T>
void appendValue(std::vector<unsigned char>& bytes, double value)
{
    T typed;
    if constexpr (std::is_integral_v<T>) {
        // NaN passes through clamp unchanged, so it has to be replaced before the cast.
        if (std::isnan(value))
            value = 0;
        // A double holds the limits of these types, at most 32 bits wide, exactly. For uint8_t,
        // 300 becomes 255 and -5 becomes 0; 2.9 is cut to 2.
        value = std::clamp(value, double(std::numeric_limits<T>::lowest()), double(std::numeric_limits<T>::max()));
        typed = T(value);
    } else if constexpr (std::is_same_v<T, float>) {
        const double limit = double(std::numeric_limits<float>::max());
        // NaN is kept for floats, while infinities and values too large become the largest finite
        // float of that sign.
        typed = std::isnan(value) ? std::numeric_limits<float>::quiet_NaN() : float(std::clamp(value, -limit, limit));
    } else {
        typed = value;
    }
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, &typed, sizeof(T));
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
}

template <class T>
double valueAt(const std::vector<unsigned char>& bytes, size_t index)
{
    T typed;
    // Copied rather than read through a cast pointer, since the bytes need not be aligned for T.
    // The index must be below count(); it is not checked here.
    std::memcpy(&typed, bytes.data() + index * sizeof(T), sizeof(T));
    return double(typed);
}

} // namespace

int kitMetadataValueBytes(KitMetadataValueType type)
{
    switch (type) {
    case KitMetadataValueUint8:
    case KitMetadataValueSint8:
        return 1;
    case KitMetadataValueUint16:
    case KitMetadataValueSint16:
        return 2;
    case KitMetadataValueUint32:
    case KitMetadataValueSint32:
    case KitMetadataValueFloat32:
        return 4;
    case KitMetadataValueFloat64:
        return 8;
    default:
        return 0;
    }
}

bool kitMetadataValueIsInteger(KitMetadataValueType type)
{
    // Text and unknown types have 0 bytes, so the first test rules them out.
    return kitMetadataValueBytes(type) > 0 && type != KitMetadataValueFloat32 && type != KitMetadataValueFloat64;
}

KitMetadataRecord::KitMetadataRecord(std::string tag, KitMetadataValueType type,
                                     std::vector<unsigned char> nativeValues, std::vector<uint32_t> dimensions)
    : tag_(std::move(tag)), type_(type), values_(std::move(nativeValues)), dimensions_(std::move(dimensions))
{
}

KitMetadataRecord::KitMetadataRecord(std::string tag, KitMetadataValueType type, const std::vector<double>& values,
                                     std::vector<uint32_t> dimensions)
    : tag_(std::move(tag)), type_(type), dimensions_(std::move(dimensions))
{
    // The size is 0 for a type that is not numeric, so nothing is reserved, and the switch below
    // appends nothing either.
    values_.reserve(values.size() * size_t(kitMetadataValueBytes(type)));
    for (double value : values) {
        switch (type) {
        case KitMetadataValueUint8: appendValue<uint8_t>(values_, value); break;
        case KitMetadataValueUint16: appendValue<uint16_t>(values_, value); break;
        case KitMetadataValueUint32: appendValue<uint32_t>(values_, value); break;
        case KitMetadataValueFloat32: appendValue<float>(values_, value); break;
        case KitMetadataValueFloat64: appendValue<double>(values_, value); break;
        case KitMetadataValueSint8: appendValue<int8_t>(values_, value); break;
        case KitMetadataValueSint16: appendValue<int16_t>(values_, value); break;
        case KitMetadataValueSint32: appendValue<int32_t>(values_, value); break;
        default: break;
        }
    }
}

KitMetadataRecord::KitMetadataRecord(std::string tag, std::vector<std::string> texts,
                                     std::vector<uint32_t> dimensions)
    : tag_(std::move(tag)), type_(KitMetadataValueText), texts_(std::move(texts)), dimensions_(std::move(dimensions))
{
}

size_t KitMetadataRecord::count() const
{
    if (isText())
        return texts_.size();
    const int bytes = kitMetadataValueBytes(type_);
    // A trailing part of a value is not counted: 7 bytes of a 2-byte type give 3. The test for 0
    // keeps an unknown type from dividing by zero.
    return bytes ? values_.size() / size_t(bytes) : 0;
}

double KitMetadataRecord::numericValue(size_t index) const
{
    switch (type_) {
    case KitMetadataValueUint8: return valueAt<uint8_t>(values_, index);
    case KitMetadataValueUint16: return valueAt<uint16_t>(values_, index);
    case KitMetadataValueUint32: return valueAt<uint32_t>(values_, index);
    case KitMetadataValueFloat32: return valueAt<float>(values_, index);
    case KitMetadataValueFloat64: return valueAt<double>(values_, index);
    case KitMetadataValueSint8: return valueAt<int8_t>(values_, index);
    case KitMetadataValueSint16: return valueAt<int16_t>(values_, index);
    case KitMetadataValueSint32: return valueAt<int32_t>(values_, index);
    // Text and unknown types read as 0 whatever the index, so callers tell them from a real 0 by
    // the value type.
    default: return 0;
    }
}

bool KitMetadataRecord::isValid() const
{
    if (tag_.empty())
        return false;
    // A text record must hold no number bytes, but an empty list of texts is accepted.
    if (isText())
        return values_.empty();
    const int bytes = kitMetadataValueBytes(type_);
    // The size test comes before the remainder, which would otherwise divide by zero for an
    // unknown type.
    return bytes > 0 && texts_.empty() && values_.size() % size_t(bytes) == 0;
}

bool KitMetadataRecord::operator==(const KitMetadataRecord& other) const
{
    // Numbers are compared as stored bytes together with their type: 5 as uint8 differs from 5 as
    // uint16, 0.0 differs from -0.0, and NaNs with the same bits are equal.
    return tag_ == other.tag_ && type_ == other.type_ && values_ == other.values_ && texts_ == other.texts_ &&
           dimensions_ == other.dimensions_;
}

} // namespace Sidkit
