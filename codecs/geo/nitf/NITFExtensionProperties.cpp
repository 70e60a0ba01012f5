/*
 * Turns parsed NITF extension data into four codec properties. Two constructors look their fields
 * up by key in a string list and convert them to numbers or bounded text; the other two take a
 * ready structure and copy it. Each passes its property number to the base, declares that it has
 * no single typed value and ends by describing itself with its name and description messages.
 */
#include "codecs/geo/nitf/NITFExtensionProperties.h"

#include "codecs/geo/nitf/NITFFieldText.h"

namespace {

// Numbers and messages run in step: the name id is 24246 + 2 * (number - 33) and the description
// follows it, so 35 gives 24250 and 24251. Keep the pairs together when adding a property.
enum PropertyNumber { kUse00ANumber = 34, kStdidcNumber = 35, kIchipbNumber = 36, kRpc00bNumber = 33 };
enum MessageId {
    kRpc00bName = 24246,
    kRpc00bDescription = 24247,
    kUse00AName = 24248,
    kUse00ADescription = 24249,
    kStdidcName = 24250,
    kStdidcDescription = 24251,
    kIchipbName = 24252,
    kIchipbDescription = 24253
};

int integerOf(const StringList& list, const char* key)
{
    // The string fetched lives until the end of the full expression, so its c_str() stays valid
    // during the conversion.
    return static_cast<int>(fieldNumber(listFetchValue(list, key).c_str()));
}

double realOf(const StringList& list, const char* key) { return fieldReal(listFetchValue(list, key).c_str()); }

std::string textOf(const StringList& list, const char* key, size_t width)
{
    // Cuts but never pads: with width 2, "ABC" becomes "AB" and "A" stays "A". An empty value
    // stays empty.
    return listFetchValue(list, key).substr(0, width);
}

} // namespace

NITFUSE00AProperty::NITFUSE00AProperty(const StringList& list) : NITFPropertyOf(kUse00ANumber)
{
    setPropertyValueType(NoTypedValue);
    values_.angleToNorth = integerOf(list, "NITF_USE00A_ANGLE_TO_NORTH");
    values_.meanGsd = realOf(list, "NITF_USE00A_MEAN_GSD");
    values_.dynamicRange = integerOf(list, "NITF_USE00A_DYNAMIC_RANGE");
    values_.obliquityAngle = realOf(list, "NITF_USE00A_OBL_ANG");
    values_.rollAngle = realOf(list, "NITF_USE00A_ROLL_ANG");
    values_.referenceLines = integerOf(list, "NITF_USE00A_N_REF");
    values_.revolution = integerOf(list, "NITF_USE00A_REV_NUM");
    values_.segments = integerOf(list, "NITF_USE00A_N_SEG");
    values_.maximumLinesPerSegment = integerOf(list, "NITF_USE00A_MAX_LP_SEG");
    values_.sunElevation = realOf(list, "NITF_USE00A_SUN_EL");
    values_.sunAzimuth = realOf(list, "NITF_USE00A_SUN_AZ");
    describe(kUse00AName, kUse00ADescription, false, 1);
}

// Text fields keep leading zeros, so a pass of "01" stays "01", while those read through integerOf
// keep only their numeric value. The widths cap each text field at its own length.
NITFSTDIDCProperty::NITFSTDIDCProperty(const StringList& list) : NITFPropertyOf(kStdidcNumber)
{
    setPropertyValueType(NoTypedValue);
    values_.acquisitionDate = textOf(list, "NITF_STDIDC_ACQUISITION_DATE", 14);
    values_.mission = textOf(list, "NITF_STDIDC_MISSION", 14);
    values_.pass = textOf(list, "NITF_STDIDC_PASS", 2);
    values_.operationNumber = integerOf(list, "NITF_STDIDC_OP_NUM");
    values_.startSegment = textOf(list, "NITF_STDIDC_START_SEGMENT", 2);
    values_.reproductionNumber = integerOf(list, "NITF_STDIDC_REPRO_NUM");
    values_.replayRegen = textOf(list, "NITF_STDIDC_REPLAY_REGEN", 3);
    values_.startColumn = integerOf(list, "NITF_STDIDC_START_COLUMN");
    values_.startRow = integerOf(list, "NITF_STDIDC_START_ROW");
    values_.endSegment = textOf(list, "NITF_STDIDC_END_SEGMENT", 2);
    values_.endColumn = integerOf(list, "NITF_STDIDC_END_COLUMN");
    values_.endRow = integerOf(list, "NITF_STDIDC_END_ROW");
    values_.country = textOf(list, "NITF_STDIDC_COUNTRY", 2);
    values_.wac = integerOf(list, "NITF_STDIDC_WAC");
    values_.location = textOf(list, "NITF_STDIDC_LOCATION", 11);
    describe(kStdidcName, kStdidcDescription, false, 1);
}

// The model is copied in the initialiser list, so no key lookup or text conversion happens here.
NITFRPC00BProperty::NITFRPC00BProperty(const NITFRPC00B& model) : NITFPropertyOf(kRpc00bNumber), values_(model)
{
    setPropertyValueType(NoTypedValue);
    describe(kRpc00bName, kRpc00bDescription, false, 1);
}

NITFICHIPBProperty::NITFICHIPBProperty(const NITFICHIPB& chip) : NITFPropertyOf(kIchipbNumber), values_(chip)
{
    setPropertyValueType(NoTypedValue);
    describe(kIchipbName, kIchipbDescription, false, 1);
}
