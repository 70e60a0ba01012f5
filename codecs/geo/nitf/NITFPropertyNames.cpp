/*
 * Maps NITF property numbers to message ids by a linear search and loads or compares the name
 * text.
 */
#include "codecs/geo/nitf/NITFPropertyNames.h"

#include "imbra/codec/PropertyLookup.h"
#include "imbra/core/StringBuffer.h"
#include "platform/messages/MessageStrings.h"

namespace {

struct PropertyName {
    int number;
    int message;
};

// The ids repeat the name ids used where the properties are built, so a change has to be made in
// both places.
const PropertyName kPropertyNames[] = {
    {1, 24104},  {2, 24106},  {3, 24108},  {4, 24110},  {5, 24114},  {6, 24116},  {7, 24118},  {8, 24120},
    {10, 24258}, {12, 24122}, {13, 24124}, {14, 24126}, {15, 24128}, {16, 24130}, {17, 24132}, {18, 24134},
    {19, 24136}, {20, 24158}, {21, 24160}, {23, 24138}, {24, 24140}, {25, 24142}, {26, 24144}, {27, 24146},
    {28, 24148}, {29, 24150}, {30, 24152}, {31, 24154}, {32, 24156}, {44, 24244},
};

} // namespace

bool nitfPropertyNameId(int number, Imbra::StringBuffer& name)
{
    for (const PropertyName& entry : kPropertyNames)
        if (entry.number == number)
            return loadInternalResourceString(entry.message, name);
    return false;
}

bool nitfPropertyNameMatches(int number, const Imbra::StringBuffer& name)
{
    Imbra::StringBuffer text;
    // The lookup fills text before the comparison; a number without a name matches nothing, not
    // even an empty name.
    return nitfPropertyNameId(number, text) && Imbra::equalPropertyNames(text, name);
}
