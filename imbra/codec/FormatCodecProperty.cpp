/*
 * Holds codec metadata as typed property objects, from density, transparency and colour to
 * numbers, text, dates and points, and gathers them in sets. A constructor stamps the object with
 * its value type and, for many types, an identifier by which a set can find it. Sets store clones
 * of what they are given and own them, so the caller keeps its original and gets pointers into the
 * set. Many properties keep a default beside the current value, and the setters change the current
 * one. Setters that check a number refuse a bad one and keep the old value.
 */
#include "imbra/codec/FormatCodecProperty.h"

#include <cmath>
#include <cstring>
#include <new>

namespace Imbra {

namespace {

// Step by which append raises the capacity of a full set. A set made with capacity 0 stands at 10
// after its first append and at 20 after its eleventh.
constexpr int kGrowth = 10;

} // namespace

// --- owned clones ----------------------------------------------------------------

PropertyClones::PropertyClones(int capacity) : capacity_(capacity > 0 ? capacity : 0) {}

// Copies deeply, so that the two sets can be changed and destroyed independently. A null member
// stays null and keeps its place, so the indexes of the others do not shift.
PropertyClones::PropertyClones(const PropertyClones& other) : capacity_(other.capacity_)
{
    members_.reserve(other.members_.size());
    for (const std::unique_ptr<FormatCodecPropertyInterface>& member : other.members_)
        members_.emplace_back(member ? member->clone() : nullptr);
}

// Null for an index outside the set, which current() relies on at the end of an iteration. The set
// still owns the object returned.
FormatCodecPropertyInterface* PropertyClones::at(int index) const
{
    return index >= 0 && index < count() ? members_[static_cast<size_t>(index)].get() : nullptr;
}

// Returns the stored clone, not the argument, so that a caller can go on to adjust the member in
// place. The pointer holds until putAt replaces that member or the set is destroyed; growth of the
// vector moves the owning pointers, not the objects.
FormatCodecPropertyInterface* PropertyClones::append(const FormatCodecPropertyInterface* property)
{
    if (!property)
        return nullptr;
    // This capacity is a limit kept apart from the vector's own. Raising it here means that append
    // does not fail on a full set, and putAt accepts the larger range of indexes from then on.
    if (count() >= capacity_)
        capacity_ += kGrowth;
    members_.emplace_back(property->clone());
    return members_.back().get();
}

void PropertyClones::putAt(int index, const FormatCodecPropertyInterface* property)
{
    // Sets have no gaps: an index may name an existing member or the place right after the last
    // one. With capacity 4 and 2 members, 0 and 1 replace, 2 appends and 3 is ignored. Unlike
    // append, this does not raise the capacity, so a full set can have members replaced but not
    // added.
    if (!property || index < 0 || index >= capacity_ || index > count())
        return;
    // Cloned before the old member is released, so the argument may be the very member that is
    // being replaced.
    std::unique_ptr<FormatCodecPropertyInterface> copy(property->clone());
    if (index == count())
        members_.push_back(std::move(copy));
    else
        members_[static_cast<size_t>(index)] = std::move(copy);
}

// --- base --------------------------------------------------------------------

FormatCodecPropertyInterface::FormatCodecPropertyInterface()
    : identifier_(CodecSpecificProperty), valueType_(NoTypedValue), firstFlag_(false), secondFlag_(false),
      firstAttribute_(-1), secondAttribute_(-1)
{
}

// A field added to the base has to be copied here too, or the clones held by the sets would lose
// it.
FormatCodecPropertyInterface::FormatCodecPropertyInterface(const FormatCodecPropertyInterface& other)
    : identifier_(other.identifier_), valueType_(other.valueType_), firstFlag_(other.firstFlag_),
      secondFlag_(other.secondFlag_), firstAttribute_(other.firstAttribute_),
      secondAttribute_(other.secondAttribute_)
{
    name_.assign(other.name_);
    description_.assign(other.description_);
}

FormatCodecPropertyInterface::~FormatCodecPropertyInterface() = default;

FormatCodecPropertyInterface::PropertyIdentifier FormatCodecPropertyInterface::identifier() const { return identifier_; }
FormatCodecPropertyInterface::ValueType FormatCodecPropertyInterface::valueType() const { return valueType_; }
bool FormatCodecPropertyInterface::firstFlag() const { return firstFlag_; }
bool FormatCodecPropertyInterface::secondFlag() const { return secondFlag_; }
// Points at the member itself, so the result is not null and is valid for as long as the property
// lives.
const StringBuffer* FormatCodecPropertyInterface::description() const { return &description_; }
const StringBuffer* FormatCodecPropertyInterface::name() const { return &name_; }
int FormatCodecPropertyInterface::firstAttribute() const { return firstAttribute_; }
int FormatCodecPropertyInterface::secondAttribute() const { return secondAttribute_; }

// --- property set --------------------------------------------------------------

FormatCodecPropertySetIterator::FormatCodecPropertySetIterator() : cursor_(0) {}

FormatCodecPropertySetIterator::FormatCodecPropertySetIterator(int capacity) : members_(capacity), cursor_(0) {}

// The copy gets clones of the members but the same cursor, so it goes on from where the original
// stands; call start() to begin at the first member.
FormatCodecPropertySetIterator::FormatCodecPropertySetIterator(const FormatCodecPropertySetIterator& other)
    : members_(other.members_), cursor_(other.cursor_)
{
}

FormatCodecPropertySetIterator::~FormatCodecPropertySetIterator() = default;

void FormatCodecPropertySetIterator::start() { cursor_ = 0; }

// Stops at the count, so calls past the end change nothing. A member added after the end was
// reached becomes the current one, because the cursor already stands at its index.
int FormatCodecPropertySetIterator::next()
{
    if (cursor_ < members_.count())
        ++cursor_;
    return cursor_;
}

bool FormatCodecPropertySetIterator::isDone() const { return cursor_ >= members_.count(); }
int FormatCodecPropertySetIterator::count() const { return members_.count(); }

// Gives the first match in index order and leaves the cursor alone. Properties whose constructor
// sets no identifier share the base's CodecSpecificProperty, so a search for that value finds just
// the first of them.
FormatCodecPropertyInterface* FormatCodecPropertySetIterator::find(
    FormatCodecPropertyInterface::PropertyIdentifier id) const
{
    for (int i = 0; i < members_.count(); ++i)
        if (members_.at(i) && members_.at(i)->identifier() == id)
            return members_.at(i);
    return nullptr;
}

FormatCodecPropertyInterface* FormatCodecPropertySetIterator::current() const
{
    // At the end the cursor equals the count, and at() turns that into null.
    return members_.at(cursor_);
}

// Nothing to do: current() lends the set's own pointer and makes no copy.
void FormatCodecPropertySetIterator::releaseCurrent() {}

// The argument is cloned, so later changes to the original do not reach the set; change the
// returned member instead.
FormatCodecPropertyInterface* FormatCodecPropertySetIterator::add(const FormatCodecPropertyInterface* property)
{
    return members_.append(property);
}

// Follows the rules of putAt, so a null property, an index that would leave a gap or one at the
// capacity or beyond is ignored without notice.
void FormatCodecPropertySetIterator::setAt(int index, const FormatCodecPropertyInterface* property)
{
    members_.putAt(index, property);
}

// --- density -------------------------------------------------------------------

FormatCodecDensity::FormatCodecDensity(const double& x, const double& y, int unit)
    : defaultX_(x), defaultY_(y), x_(x), y_(y), defaultUnit_(unit), unit_(unit)
{
    setPropertyIdentifier(DensityProperty);
    setPropertyValueType(StructuredValue);
    // The base starts with -1 for both attributes. The pair -1 and 1 is used by the other
    // properties below as well, except for void data, which sets 2 and 1.
    setAttributes(-1, 1);
}

void FormatCodecDensity::getDefaultDensity(double& x, double& y) const { x = defaultX_; y = defaultY_; }

// Takes the numbers without a range check and always returns true. The constructor's values are
// kept apart, so getDefaultDensity still gives them afterwards.
bool FormatCodecDensity::setDensity(double x, double y)
{
    x_ = x;
    y_ = y;
    return true;
}

void FormatCodecDensity::getDensity(double& x, double& y) const { x = x_; y = y_; }
void FormatCodecDensity::getDefaultUnit(int& unit) const { unit = defaultUnit_; }
void FormatCodecDensity::getUnit(int& unit) const { unit = unit_; }

// Changes the unit alone and converts nothing: a density of 300 stays 300 under the new unit, so
// set the density too if it has to mean the same.
bool FormatCodecDensity::setUnit(int unit)
{
    unit_ = unit;
    return true;
}

// --- transparency --------------------------------------------------------------

FormatCodecTransparency::FormatCodecTransparency(TransparencyType type)
    : type_(type), count_(0), byteLength_(0), keyBits_(0)
{
    // The type given here decides which accessors work. KeyValues objects use setKeys and getKeys,
    // the two alpha types a table of 256 bytes. Both kinds of content live in data_, so the
    // accessors refuse an object of another type.
    setPropertyIdentifier(TransparencyProperty);
    setPropertyValueType(StructuredValue);
    setAttributes(-1, 1);
}

FormatCodecTransparency::FormatCodecTransparency(const FormatCodecTransparency& other)
    : FormatCodecPropertyInterface(other), type_(other.type_), count_(other.count_),
      byteLength_(other.byteLength_), keyBits_(other.keyBits_)
{
    // The buffer belongs to one object, so the copy needs one of its own. If the original has no
    // data, data_ stays null here as well.
    if (other.data_ && other.byteLength_ > 0) {
        data_.reset(new unsigned char[other.byteLength_]);
        std::memcpy(data_.get(), other.data_.get(), static_cast<size_t>(other.byteLength_));
    }
}

FormatCodecTransparency::~FormatCodecTransparency() = default;

FormatCodecPropertyInterface* FormatCodecTransparency::clone() const { return new FormatCodecTransparency(*this); }

FormatCodecTransparency::TransparencyType FormatCodecTransparency::type() const { return type_; }
int FormatCodecTransparency::numberOfKeys() const { return count_; }
int FormatCodecTransparency::keyBits() const { return keyBits_; }

// Succeeds just for the width the keys were set with and converts nothing; 24-bit keys can be
// widened through getKeys24As32. out must have room for numberOfKeys() * bits / 8 bytes, for
// example 12 for four 24-bit keys.
bool FormatCodecTransparency::getKeys(int bits, void* out) const
{
    if (type_ != KeyValues || keyBits_ != bits || count_ < 1 || !data_ || !out)
        return false;
    std::memcpy(out, data_.get(), static_cast<size_t>(byteLength_));
    return true;
}

bool FormatCodecTransparency::getKeys64(void* out) const { return getKeys(64, out); }
bool FormatCodecTransparency::getKeys32(void* out) const { return getKeys(32, out); }
bool FormatCodecTransparency::getKeys16(void* out) const { return getKeys(16, out); }
bool FormatCodecTransparency::getKeys24(void* out) const { return getKeys(24, out); }

// Widens packed 3-byte keys to 4 bytes, the fourth being 0. With two keys, bytes 3 to 5 go to 4 to
// 6 and byte 7 becomes 0, so out needs 8 bytes. The result tells whether type and width fit: it is
// true also when there are no keys or out is null, and then nothing is written.
bool FormatCodecTransparency::getKeys24As32(void* out) const
{
    if (type_ != KeyValues || keyBits_ != 24)
        return false;
    unsigned char* to = static_cast<unsigned char*>(out);
    for (int i = 0; i < count_ && to && data_; ++i) {
        std::memcpy(to + 4 * i, data_.get() + 3 * i, 3);
        to[4 * i + 3] = 0;
    }
    return true;
}

// Replaces the keys as a whole. The old ones go first, so a call with a count below 1 or null keys
// empties the property; the new width is recorded even then.
void FormatCodecTransparency::setKeys(int bits, int count, const void* keys)
{
    if (type_ != KeyValues)
        return;
    data_.reset();
    keyBits_ = bits;
    count_ = 0;
    byteLength_ = 0;
    if (count < 1 || !keys)
        return;
    const int keyBytes = bits / 8;
    // Keeps the byte length within an int, by division because the product itself could overflow.
    // For 64-bit keys the largest count is 268435455; a larger one leaves the property empty. The
    // division needs bits of 8 or more, which the four wrappers below supply.
    if (count > 0x7FFFFFFF / keyBytes)
        return;
    byteLength_ = count * keyBytes;
    count_ = count;
    data_.reset(new unsigned char[byteLength_]);
    std::memcpy(data_.get(), keys, static_cast<size_t>(byteLength_));
}

void FormatCodecTransparency::setKeys64(int count, const void* keys) { setKeys(64, count, keys); }
void FormatCodecTransparency::setKeys32(int count, const void* keys) { setKeys(32, count, keys); }
void FormatCodecTransparency::setKeys16(int count, const void* keys) { setKeys(16, count, keys); }
void FormatCodecTransparency::setKeys24(int count, const void* keys) { setKeys(24, count, keys); }

// Shared by the palette and gray setters, which check the type first. Expects 256 readable bytes.
// Null leaves an earlier table in place, unlike null in setKeys, which drops the keys.
void FormatCodecTransparency::setAlphaTable(const unsigned char* alpha)
{
    if (!alpha)
        return;
    // Filled before it takes over from data_, so a failed allocation leaves the old table and its
    // length as they were.
    std::unique_ptr<unsigned char[]> table(new unsigned char[256]);
    std::memcpy(table.get(), alpha, 256);
    data_ = std::move(table);
    count_ = 256;
    byteLength_ = 256;
}

// Fails until a table has been set, and out must hold 256 bytes. The gray variant below differs
// only in the type it asks for.
bool FormatCodecTransparency::getPaletteAlpha(void* out) const
{
    if (type_ != PaletteAlpha || !data_ || byteLength_ != 256 || !out)
        return false;
    std::memcpy(out, data_.get(), 256);
    return true;
}

// Ignored without notice on an object of another type, so that alpha bytes do not end up where
// getKeys expects keys.
void FormatCodecTransparency::setPaletteAlpha(const unsigned char alpha[256])
{
    if (type_ == PaletteAlpha)
        setAlphaTable(alpha);
}

bool FormatCodecTransparency::getGrayAlpha(void* out) const
{
    if (type_ != GrayAlpha || !data_ || byteLength_ != 256 || !out)
        return false;
    std::memcpy(out, data_.get(), 256);
    return true;
}

void FormatCodecTransparency::setGrayAlpha(const unsigned char alpha[256])
{
    if (type_ == GrayAlpha)
        setAlphaTable(alpha);
}

// --- colour --------------------------------------------------------------------

FormatCodecColorProperty::FormatCodecColorProperty(int usage) : color_(0), extra_(0), usage_(usage)
{
    setPropertyIdentifier(ColorProperty);
    setPropertyValueType(StructuredValue);
    setAttributes(-1, 1);
}

FormatCodecPropertyInterface* FormatCodecColorProperty::clone() const { return new FormatCodecColorProperty(*this); }

void FormatCodecColorProperty::getColor(ImagePixel& pixel, int& extra) const
{
    pixel = color_;
    extra = extra_;
}

int FormatCodecColorProperty::usage() const { return usage_; }

// Replaces the usage together with the colour; pass usage() back in to keep the old one.
bool FormatCodecColorProperty::setColor(ImagePixel pixel, int extra, int usage)
{
    color_ = pixel;
    extra_ = extra;
    usage_ = usage;
    return true;
}

// --- inclusive and exclusive sets ------------------------------------------------

FormatCodecInclusivePropertySetInterface::FormatCodecInclusivePropertySetInterface()
{
    // The set constructors leave the identifier at the base's CodecSpecificProperty. A derived
    // class that is to be found by find() under another identifier has to set it itself.
    setPropertyValueType(SetValue);
    setAttributes(-1, 1);
}

FormatCodecInclusivePropertySetInterface::FormatCodecInclusivePropertySetInterface(int capacity)
    : members_(capacity)
{
    setPropertyValueType(SetValue);
    setAttributes(-1, 1);
}

// Copying members_ clones the members, so the copy of a set shares none of them with the original.
FormatCodecInclusivePropertySetInterface::FormatCodecInclusivePropertySetInterface(
    const FormatCodecInclusivePropertySetInterface& other)
    : FormatCodecPropertyInterface(other), members_(other.members_)
{
}

FormatCodecInclusivePropertySetInterface::~FormatCodecInclusivePropertySetInterface() = default;

int FormatCodecInclusivePropertySetInterface::count() const { return members_.count(); }

FormatCodecPropertyInterface* FormatCodecInclusivePropertySetInterface::member(int index) const
{
    return members_.at(index);
}

// Returns the stored clone, owned by this set, or null when given null.
FormatCodecPropertyInterface* FormatCodecInclusivePropertySetInterface::addMember(
    const FormatCodecPropertyInterface* property)
{
    return members_.append(property);
}

void FormatCodecInclusivePropertySetInterface::setMemberAt(int index, const FormatCodecPropertyInterface* property)
{
    members_.putAt(index, property);
}

FormatCodecExclusivePropertySetInterface::FormatCodecExclusivePropertySetInterface()
    : defaultChoice_(0), choice_(0)
{
    // The inclusive base constructor has already stored SetValue. This runs after it and replaces
    // that value, while the attributes set there stay.
    setPropertyValueType(ChoiceValue);
}

FormatCodecExclusivePropertySetInterface::FormatCodecExclusivePropertySetInterface(int capacity)
    : FormatCodecInclusivePropertySetInterface(capacity), defaultChoice_(0), choice_(0)
{
    setPropertyValueType(ChoiceValue);
}

int FormatCodecExclusivePropertySetInterface::defaultChoice() const { return defaultChoice_; }
int FormatCodecExclusivePropertySetInterface::choice() const { return choice_; }
// The number is not compared with count(), so a choice may be set before the members are added.
// member() gives null if a choice used as an index has no member.
void FormatCodecExclusivePropertySetInterface::setChoice(int choice) { choice_ = choice; }

// --- integer, double, string, boolean ----------------------------------------------

FormatCodecIntProperty::FormatCodecIntProperty(int minimum, int maximum, int defaultValue)
    : value_(defaultValue), default_(defaultValue), maximum_(maximum), minimum_(minimum)
{
    // The identifier stays the base's CodecSpecificProperty, as it does for the double, text,
    // boolean and date properties. The default is stored without a check against the range.
    setPropertyValueType(IntegerValue);
    setAttributes(-1, 1);
}

FormatCodecPropertyInterface* FormatCodecIntProperty::clone() const { return new FormatCodecIntProperty(*this); }
void FormatCodecIntProperty::getDefault(int& value) const { value = default_; }
int FormatCodecIntProperty::value() const { return value_; }

// Both limits are allowed values. A number outside them is refused, not clamped: with a range of 0
// to 100, 101 returns false and the old value stays.
bool FormatCodecIntProperty::setValue(int v)
{
    if (v < minimum_ || v > maximum_)
        return false;
    value_ = v;
    return true;
}

void FormatCodecIntProperty::getRange(int& minimum, int& maximum) const
{
    minimum = minimum_;
    maximum = maximum_;
}

FormatCodecDoubleProperty::FormatCodecDoubleProperty(const double& minimum, const double& maximum,
                                                     const double& defaultValue)
    : default_(defaultValue), maximum_(maximum), minimum_(minimum), value_(defaultValue)
{
    setPropertyValueType(DoubleValue);
    setAttributes(-1, 1);
}

FormatCodecPropertyInterface* FormatCodecDoubleProperty::clone() const { return new FormatCodecDoubleProperty(*this); }
void FormatCodecDoubleProperty::getDefault(double& value) const { value = default_; }

// The same rule as for integers: the limits are included, and a refused number leaves the old
// value in place.
bool FormatCodecDoubleProperty::setValue(const double& v)
{
    if (!(v >= minimum_ && v <= maximum_))   // also refuses NaN
        return false;
    value_ = v;
    return true;
}

void FormatCodecDoubleProperty::getValue(double& value) const { value = value_; }

void FormatCodecDoubleProperty::getRange(double& minimum, double& maximum) const
{
    minimum = minimum_;
    maximum = maximum_;
}

FormatCodecStringProperty::FormatCodecStringProperty(const StringBuffer& defaultValue, int maximumLength)
    : default_(defaultValue), value_(defaultValue), maximumLength_(maximumLength), auxiliaryValue_(0)
{
    setPropertyValueType(TextValue);
    setAttributes(-1, 1);
}

FormatCodecPropertyInterface* FormatCodecStringProperty::clone() const { return new FormatCodecStringProperty(*this); }
void FormatCodecStringProperty::getDefault(StringBuffer& out) const { out.assign(default_); }
void FormatCodecStringProperty::getValue(StringBuffer& out) const { out.assign(value_); }

// The result is read from value_ after the assignment, so false means that value_ now has no
// buffer, not that the old text was kept.
bool FormatCodecStringProperty::setValue(const StringBuffer& text)
{
    value_.assign(text);
    return value_.data() != nullptr;
}

int FormatCodecStringProperty::maximumLength() const { return maximumLength_; }
int FormatCodecStringProperty::auxiliaryValue() const { return auxiliaryValue_; }

FormatCodecBooleanProperty::FormatCodecBooleanProperty(bool defaultValue) : default_(defaultValue), value_(defaultValue)
{
    setPropertyValueType(BooleanValue);
    setAttributes(-1, 1);
}

FormatCodecPropertyInterface* FormatCodecBooleanProperty::clone() const { return new FormatCodecBooleanProperty(*this); }

// The return value is constantly true and is not the default; that comes through the argument.
bool FormatCodecBooleanProperty::getDefault(bool& value) const
{
    value = default_;
    return true;
}

void FormatCodecBooleanProperty::setValue(bool value) { value_ = value; }
void FormatCodecBooleanProperty::getValue(bool& value) const { value = value_; }

// --- channel order, data organization, association, sample format ------------------

FormatCodecChannelOrderProperty::FormatCodecChannelOrderProperty(int value)
    : FormatCodecChannelOrderProperty(value, value)
{
}

// The one-argument constructor delegates here with its value as both default and current value, so
// that the property is set up in one place.
FormatCodecChannelOrderProperty::FormatCodecChannelOrderProperty(int defaultValue, int value)
    : default_(defaultValue), value_(value)
{
    setPropertyIdentifier(ChannelOrderProperty);
    setPropertyValueType(StructuredValue);
    setAttributes(-1, 1);
}

FormatCodecPropertyInterface* FormatCodecChannelOrderProperty::clone() const
{
    return new FormatCodecChannelOrderProperty(*this);
}

void FormatCodecChannelOrderProperty::getDefault(int& value) const { value = default_; }
// Stores the code unchecked and leaves the default alone, so getDefault still gives the
// constructor's value.
void FormatCodecChannelOrderProperty::setChannelOrder(int value) { value_ = value; }
void FormatCodecChannelOrderProperty::getChannelOrder(int& value) const { value = value_; }
int FormatCodecChannelOrderProperty::channelOrder() const { return value_; }

FormatCodecDataOrganization::FormatCodecDataOrganization(int organization)
    : tileWidth_(-1), defaultTileWidth_(-1), tileHeight_(-1), defaultTileHeight_(-1), stripRows_(-1),
      defaultStripRows_(-1), defaultOrganization_(organization), organization_(organization)
{
    // The sizes and their defaults start at -1, which stands for not set; getTileSize and
    // getStripRows test for it.
    setPropertyIdentifier(DataOrganizationProperty);
    setPropertyValueType(StructuredValue);
    setAttributes(-1, 1);
}

FormatCodecPropertyInterface* FormatCodecDataOrganization::clone() const { return new FormatCodecDataOrganization(*this); }
int FormatCodecDataOrganization::organization() const { return organization_; }

// Switching leaves the tile size and the strip rows as they are, so values set for one
// organization are still there after a change to another.
bool FormatCodecDataOrganization::setOrganization(int organization)
{
    organization_ = organization;
    return true;
}

// Width and height fall back to their defaults separately. The constructor sets those to -1 too,
// so a new object gives -1 and -1 and still returns true; look at the numbers, not at the result.
bool FormatCodecDataOrganization::getTileSize(int& width, int& height) const
{
    width = tileWidth_ >= 1 ? tileWidth_ : defaultTileWidth_;
    height = tileHeight_ >= 1 ? tileHeight_ : defaultTileHeight_;
    return true;
}

// Both sizes are checked before either is stored: (256, 0) is refused and leaves an earlier width
// and height in place.
bool FormatCodecDataOrganization::setTileSize(int width, int height)
{
    if (width < 1 || height < 1)
        return false;
    tileWidth_ = width;
    tileHeight_ = height;
    return true;
}

// The same fallback as in getTileSize: a new object gives -1 with a true result.
bool FormatCodecDataOrganization::getStripRows(int& rows) const
{
    rows = stripRows_ >= 1 ? stripRows_ : defaultStripRows_;
    return true;
}

// Refusing counts below 1 keeps -1 free as the mark for not set.
bool FormatCodecDataOrganization::setStripRows(int rows)
{
    if (rows < 1)
        return false;
    stripRows_ = rows;
    return true;
}

FormatCodecAssociation::FormatCodecAssociation(int type, int frame) : associationType_(type), associatedFrame_(frame)
{
    // Type and frame are stored unchecked, and the setters below change them independently of each
    // other.
    setPropertyIdentifier(AssociationProperty);
    setPropertyValueType(StructuredValue);
    setAttributes(-1, 1);
}

FormatCodecPropertyInterface* FormatCodecAssociation::clone() const { return new FormatCodecAssociation(*this); }
int FormatCodecAssociation::associationType() const { return associationType_; }
void FormatCodecAssociation::setAssociationType(int type) { associationType_ = type; }
int FormatCodecAssociation::associatedFrame() const { return associatedFrame_; }
void FormatCodecAssociation::setAssociatedFrame(int frame) { associatedFrame_ = frame; }

FormatCodecSampleFormatProperty::FormatCodecSampleFormatProperty(int value)
    : FormatCodecSampleFormatProperty(value, value)
{
}

// Built like the channel order property: the one-argument constructor comes through here, and the
// setter changes value_ but not default_.
FormatCodecSampleFormatProperty::FormatCodecSampleFormatProperty(int defaultValue, int value)
    : default_(defaultValue), value_(value)
{
    setPropertyIdentifier(SampleFormatProperty);
    setPropertyValueType(StructuredValue);
    setAttributes(-1, 1);
}

FormatCodecPropertyInterface* FormatCodecSampleFormatProperty::clone() const
{
    return new FormatCodecSampleFormatProperty(*this);
}

void FormatCodecSampleFormatProperty::getDefault(int& value) const { value = default_; }
void FormatCodecSampleFormatProperty::setSampleFormat(int value) { value_ = value; }
void FormatCodecSampleFormatProperty::getSampleFormat(int& value) const { value = value_; }
int FormatCodecSampleFormatProperty::sampleFormat() const { return value_; }

// --- void data -------------------------------------------------------------------

FormatCodecVoidDataProperty::FormatCodecVoidDataProperty() : dataValueType_(NoDataValue), value_{}
{
    setPropertyIdentifier(VoidDataProperty);
    // The base's valueType() stays at NoTypedValue whatever number is held later; dataValueType()
    // is the one that tells the type of the number.
    setPropertyValueType(NoTypedValue);
    setFlags(false, false);
    setAttributes(2, 1);
}

FormatCodecPropertyInterface* FormatCodecVoidDataProperty::clone() const { return new FormatCodecVoidDataProperty(*this); }

// Call this before the typed setter, which refuses a value of another type. The bytes of the
// earlier value stay and are not converted, so the value has to be set again after a change of
// type.
bool FormatCodecVoidDataProperty::setValueType(int type)
{
    dataValueType_ = type;
    return true;
}

int FormatCodecVoidDataProperty::dataValueType() const { return dataValueType_; }

// Makes a getter and a setter for one number type. The four types share the raw storage in value_,
// so the type code guards both directions, and memcpy moves the bytes without requiring value_ to
// be aligned for the type. After setValueType(Int16Value), setInt16Value(-9999) succeeds, while
// getInt32Value returns false and leaves its argument alone. A further type must fit into value_.
#define IMBRA_VOID_DATA_ACCESSORS(Name, Type, TypeCode)                     \
    bool FormatCodecVoidDataProperty::get##Name(Type& value) const          \
    {                                                                       \
        if (dataValueType_ != TypeCode)                                     \
            return false;                                                   \
        std::memcpy(&value, value_, sizeof(Type));                          \
        return true;                                                        \
    }                                                                       \
    bool FormatCodecVoidDataProperty::set##Name(Type value)                 \
    {                                                                       \
        if (dataValueType_ != TypeCode)                                     \
            return false;                                                   \
        std::memcpy(value_, &value, sizeof(Type));                          \
        return true;                                                        \
    }

// The third argument is the code that setValueType must have stored. For doubles it is
// DoubleValueType; DoubleValue is the value type that FormatCodecDoubleProperty gives to
// setPropertyValueType.
IMBRA_VOID_DATA_ACCESSORS(Int16Value, short, Int16Value)
IMBRA_VOID_DATA_ACCESSORS(Int32Value, int, Int32Value)
IMBRA_VOID_DATA_ACCESSORS(FloatValue, float, FloatValue)
IMBRA_VOID_DATA_ACCESSORS(DoubleValue, double, DoubleValueType)

#undef IMBRA_VOID_DATA_ACCESSORS

// --- date ------------------------------------------------------------------------

FormatCodecDateProperty::FormatCodecDateProperty(const int& year, const int& month, const int& day)
    : kind_(FullDate), year_(year), month_(month), day_(day)
{
    // Zeros mark the missing parts: (1999, 7, 0) becomes YearAndMonth, (1999, 0, 0) becomes
    // YearOnly, and (1999, 7, 15) stays FullDate. The numbers are stored as given and not checked
    // against the calendar.
    if (month > 0 && day == 0)
        kind_ = YearAndMonth;
    else if (month < 1 && day < 1)
        kind_ = YearOnly;
    setPropertyValueType(DateValue);
    setAttributes(-1, 1);
}

// The missing day is stored as -1 here, while the three-number constructor keeps the 0 it was
// given. Code that reads a date should therefore go by the kind, not by a particular day value.
FormatCodecDateProperty::FormatCodecDateProperty(const int& year, const int& month)
    : kind_(month < 1 ? YearOnly : YearAndMonth), year_(year), month_(month), day_(-1)
{
    setPropertyValueType(DateValue);
    setAttributes(-1, 1);
}

FormatCodecDateProperty::FormatCodecDateProperty(const int& year)
    : kind_(YearOnly), year_(year), month_(-1), day_(-1)
{
    setPropertyValueType(DateValue);
    setAttributes(-1, 1);
}

FormatCodecPropertyInterface* FormatCodecDateProperty::clone() const { return new FormatCodecDateProperty(*this); }

// --- point -----------------------------------------------------------------------

FormatCodecPointProperty::FormatCodecPointProperty()
    : x_(0), y_(0), z_(0), isSet_(false), is3D_(false), isInteger_(false)
{
    setPropertyIdentifier(PointProperty);
    setPropertyValueType(StructuredValue);
    setAttributes(-1, 1);
}

// Delegates first, so that isSet_ is false when store runs and the form is accepted. The argument
// types choose the form: doubles give a real-valued point, ints an integer one, and the number of
// arguments decides between 2D and 3D.
FormatCodecPointProperty::FormatCodecPointProperty(const double& x, const double& y) : FormatCodecPointProperty()
{
    store(false, false, x, y, 0);
}

FormatCodecPointProperty::FormatCodecPointProperty(const double& x, const double& y, const double& z)
    : FormatCodecPointProperty()
{
    store(true, false, x, y, z);
}

FormatCodecPointProperty::FormatCodecPointProperty(const int& x, const int& y) : FormatCodecPointProperty()
{
    // The ints are held as doubles, which represent 32-bit integers exactly, so the integer
    // getters give back what was put in.
    store(false, true, x, y, 0);
}

FormatCodecPointProperty::FormatCodecPointProperty(const int& x, const int& y, const int& z)
    : FormatCodecPointProperty()
{
    store(true, true, x, y, z);
}

FormatCodecPropertyInterface* FormatCodecPointProperty::clone() const { return new FormatCodecPointProperty(*this); }

// An unset point matches no form, which is why the getters fail on it.
bool FormatCodecPointProperty::hasForm(bool threeD, bool integer) const
{
    return isSet_ && is3D_ == threeD && isInteger_ == integer;
}

// The first call fixes the form for the life of the object. After setIntegerPoint2(3, 4),
// setPoint2(1.5, 2) returns false and 3, 4 remain, while setIntegerPoint2(5, 6) goes through. A
// point constructed with coordinates has its form from the start.
bool FormatCodecPointProperty::store(bool threeD, bool integer, double x, double y, double z)
{
    if (isSet_ && !hasForm(threeD, integer))
        return false;
    isSet_ = true;
    is3D_ = threeD;
    isInteger_ = integer;
    x_ = x;
    y_ = y;
    z_ = threeD ? z : 0;
    return true;
}

// The four getters ask for the exact form and do not convert between forms: an integer 2D point
// cannot be read as 3D or as doubles. On false the arguments are left as they were.
bool FormatCodecPointProperty::getIntegerPoint3(int& x, int& y, int& z) const
{
    if (!hasForm(true, true))
        return false;
    x = static_cast<int>(x_);
    y = static_cast<int>(y_);
    z = static_cast<int>(z_);
    return true;
}

bool FormatCodecPointProperty::getIntegerPoint2(int& x, int& y) const
{
    if (!hasForm(false, true))
        return false;
    x = static_cast<int>(x_);
    y = static_cast<int>(y_);
    return true;
}

bool FormatCodecPointProperty::getPoint3(double& x, double& y, double& z) const
{
    if (!hasForm(true, false))
        return false;
    x = x_;
    y = y_;
    z = z_;
    return true;
}

bool FormatCodecPointProperty::getPoint2(double& x, double& y) const
{
    if (!hasForm(false, false))
        return false;
    x = x_;
    y = y_;
    return true;
}

bool FormatCodecPointProperty::setIntegerPoint3(int x, int y, int z) { return store(true, true, x, y, z); }
bool FormatCodecPointProperty::setIntegerPoint2(int x, int y) { return store(false, true, x, y, 0); }
bool FormatCodecPointProperty::setPoint3(double x, double y, double z) { return store(true, false, x, y, z); }
bool FormatCodecPointProperty::setPoint2(double x, double y) { return store(false, false, x, y, 0); }
// Both this and isInteger() give 0 for a point without coordinates, the same as for a real-valued
// 2D point; the result of getPoint2 tells the two apart.
int FormatCodecPointProperty::is3D() const { return is3D_ ? 1 : 0; }
int FormatCodecPointProperty::isInteger() const { return isInteger_ ? 1 : 0; }

// --- latitude and longitude ------------------------------------------------------

namespace {

// Degrees carry the sign of the value. Between -1 and 0 degrees there is no
// negative zero to carry it, so it moves to the minutes, or to the seconds when
// the minutes are 0 as well; setDMS takes the same form back.
void toDMS(double a, int& d, int& m, double& s)
{
    // trunc rounds toward zero, so degrees and minutes both come out with the sign of the value.
    // For -5430 the degrees are -1, and the remaining -1830 gives -30 minutes.
    d = static_cast<int>(std::trunc(a / 3600.0));
    const int signedMinutes = static_cast<int>(std::trunc((a - 3600.0 * d) / 60.0));
    m = std::abs(signedMinutes);
    // Needs signedMinutes, since m has lost its sign by now. For -5430, taking away -3600 and
    // -1800 leaves -30, so the result is -1, 30, 30.
    s = std::fabs(a - (3600.0 * d + 60.0 * signedMinutes));
    // -1800 comes out as 0, -30, 0 and -45 as 0, 0, -45.
    if (d == 0 && a < 0) {
        if (m > 0)
            m = -m;
        else
            s = -s;
    }
}

// Accepts the form that toDMS writes: the sign sits on the first part that is not zero, and the
// parts after it are not negative. (0, -30, 10) passes, (-1, -30, 0) does not. The widest angle is
// just short of 360 degrees, in line with setDegrees.
bool validDMS(int d, int m, double s)
{
    // The seconds are tested by negating the allowed range, because NaN fails both comparisons and
    // is refused that way.
    if (d < -359 || d > 359 || !(s > -60 && s < 60))
        return false;
    if (d != 0)
        return m >= 0 && m <= 59 && s >= 0;
    if (m != 0)
        return m >= -59 && m <= 59 && s >= 0;
    return true;
}

// Adds up the magnitudes and puts the sign on last, since it may sit on any of the three parts.
// (0, -30, 10) is -(1800 + 10) = -1810 arc seconds, not -1790. Expects parts that validDMS has
// passed.
double fromDMS(int d, int m, double s)
{
    const bool negative = d < 0 || (d == 0 && (m < 0 || (m == 0 && s < 0)));
    const double magnitude = 3600.0 * std::abs(d) + 60.0 * std::abs(m) + std::fabs(s);
    return negative ? -magnitude : magnitude;
}

// The limits themselves are excluded, and NaN gives false.
bool strictlyWithin(double v, double limit) { return v > -limit && v < limit; }

} // namespace

// Both values are kept as signed arc seconds, whichever setter they came through, and the getters
// convert from that. isSet_ separates a property without values from one that holds 0, 0.
FormatCodecLatLonProperty::FormatCodecLatLonProperty() : first_(0), second_(0), isSet_(false)
{
    setPropertyIdentifier(LatLonProperty);
    setPropertyValueType(StructuredValue);
    setAttributes(-1, 1);
}

FormatCodecPropertyInterface* FormatCodecLatLonProperty::clone() const { return new FormatCodecLatLonProperty(*this); }

// Like the other two getters, returns false and leaves the arguments alone until a setter has
// succeeded.
bool FormatCodecLatLonProperty::getDMS(int& d1, int& m1, double& s1, int& d2, int& m2, double& s2) const
{
    if (!isSet_)
        return false;
    toDMS(first_, d1, m1, s1);
    toDMS(second_, d2, m2, s2);
    return true;
}

// Getters and setters can be mixed: setDegrees(1.5, 0) stores 5400 arc seconds for the first
// value, and getDMS then gives 1, 30, 0 for it.
bool FormatCodecLatLonProperty::getDegrees(double& first, double& second) const
{
    if (!isSet_)
        return false;
    first = first_ / 3600.0;
    second = second_ / 3600.0;
    return true;
}

bool FormatCodecLatLonProperty::getArcSeconds(double& first, double& second) const
{
    if (!isSet_)
        return false;
    first = first_;
    second = second_;
    return true;
}

// Both angles are checked before either is stored, so a bad second angle leaves the earlier pair
// whole. The other two setters keep the same order.
bool FormatCodecLatLonProperty::setDMS(int d1, int m1, double s1, int d2, int m2, double s2)
{
    if (!validDMS(d1, m1, s1) || !validDMS(d2, m2, s2))
        return false;
    first_ = fromDMS(d1, m1, s1);
    second_ = fromDMS(d2, m2, s2);
    isSet_ = true;
    return true;
}

// The same open range holds for both values, with no narrower limit for either; exactly 360 or
// -360 is refused.
bool FormatCodecLatLonProperty::setDegrees(double first, double second)
{
    if (!strictlyWithin(first, 360.0) || !strictlyWithin(second, 360.0))
        return false;
    first_ = first * 3600.0;
    second_ = second * 3600.0;
    isSet_ = true;
    return true;
}

bool FormatCodecLatLonProperty::setArcSeconds(double first, double second)
{
    // 1296000 is 360 * 3600, the limit of setDegrees in arc seconds.
    if (!strictlyWithin(first, 1296000.0) || !strictlyWithin(second, 1296000.0))
        return false;
    first_ = first;
    second_ = second;
    isSet_ = true;
    return true;
}

} // namespace Imbra
