#include "platform/messages/MessageTable.h"

#include <algorithm>
#include <vector>

namespace Imbra {

namespace {

// Texts of the library codecs' message-string library, sorted by id. Each
// codec owns a block of ids and adds its texts here, at the place of its
// block, when it joins the library: names, descriptions, notes, extensions
// and property names, every text distinct so that look-ups by name work.
const std::vector<MessageEntry> kLibraryMessages = {
#include "platform/messages/BmpCodecTexts.inc"
#include "platform/messages/BitonalCodecTexts.inc"
#include "platform/messages/TargaCodecTexts.inc"
#include "platform/messages/TiffCodecTexts.inc"
    // Datums and companion geo-reference files.
    {15110, "Unknown datum"},
    {15111, "NAD27"},
    {15112, "NAD83"},
    {15113, "WGS72"},
    {15114, "WGS84"},
    {15115, "Old Hawaiian"},
    {15116, "Puerto Rico"},
    {15117, "Resolution file"},
    {15118, "Geo-reference read from a .res companion file"},
    {15119, "Tab file"},
    {15120, "Geo-reference read from a .tab companion file"},
    {15121, "World file"},
    {15122, "Geo-reference read from a world companion file"},
    // Coordinate-system wording; %1 is the zone or the value.
    {15300, "Geographic"},
    {15301, "Unknown coordinate system"},
    {15302, "Zone %1"},
    {15303, "UTM zone %1"},
    {15304, "Projection code %1"},
    {15305, "Coordinate system code %1"},
    {15306, "State plane zone %1"},
#include "platform/messages/StatePlaneZoneTexts.inc"
};

// Texts of the built-in codecs' message-string library, sorted by id; each
// built-in codec adds its block here when it joins the built-in registry.
const std::vector<MessageEntry> kInternalMessages = {
#include "platform/messages/EcwCodecTexts.inc"
#include "platform/messages/MrSidCodecTexts.inc"
#include "platform/messages/DoqCodecTexts.inc"
#include "platform/messages/Jpeg2000CodecTexts.inc"
#include "platform/messages/DemCodecTexts.inc"
#include "platform/messages/DtedCodecTexts.inc"
#include "platform/messages/AAIGridCodecTexts.inc"
#include "platform/messages/BAIGridCodecTexts.inc"
#include "platform/messages/MultiBandTiffTexts.inc"
#include "platform/messages/NitfCodecTexts.inc"
#include "platform/messages/FastCodecTexts.inc"
#include "platform/messages/ExrCodecTexts.inc"
#include "platform/messages/PsdCodecTexts.inc"
#include "platform/messages/DdsCodecTexts.inc"
#include "platform/messages/HdrCodecTexts.inc"
};

const char* find(const std::vector<MessageEntry>& table, int id)
{
    auto it = std::lower_bound(table.begin(), table.end(), id,
                               [](const MessageEntry& e, int key) { return e.id < key; });
    return it != table.end() && it->id == id ? it->text : nullptr;
}

} // namespace

const char* libraryMessageText(int id) { return find(kLibraryMessages, id); }
const char* internalMessageText(int id) { return find(kInternalMessages, id); }

const MessageEntry* libraryMessages(int& count)
{
    count = static_cast<int>(kLibraryMessages.size());
    return kLibraryMessages.data();
}

const MessageEntry* internalMessages(int& count)
{
    count = static_cast<int>(kInternalMessages.size());
    return kInternalMessages.data();
}

} // namespace Imbra
