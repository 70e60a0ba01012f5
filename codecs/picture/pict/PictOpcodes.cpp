/*
 * Maps an opcode number to the rule that says what data follows it, so that a reader can step over
 * opcodes it does not draw. Opcodes from 0x0100 to 0x7FFF are computed from their high byte; the
 * others are looked up in a constant table of ranges. The small builder functions keep the table
 * short by filling in the rule fields that a kind of data does not use. Nothing here reads the
 * picture itself, so lengths stored in the data are left to the caller.
 */
#include "codecs/picture/pict/PictOpcodes.h"

namespace {

// Both ends belong to the range, so a single opcode has first equal to last.
struct OpcodeRange {
    unsigned first;
    unsigned last;
    PictOpcodeRule rule;
};

// The byte count covers the data behind the opcode, not the opcode itself.
PictOpcodeRule fixed(int bytes) { return {PictOpcodeData::FixedBytes, bytes, false, false}; }
// For data whose length is not given by bytes: the 0 stored there does not mean that nothing
// follows.
PictOpcodeRule kind(PictOpcodeData data) { return {data, 0, false, false}; }
// Here bytes counts just the part before the count byte. With text(4), a string of 5 characters
// takes 4 + 1 + 5 = 10 bytes.
PictOpcodeRule text(int bytes) { return {PictOpcodeData::Text, bytes, false, false}; }
PictOpcodeRule bitsCopy(bool masked, bool packed) { return {PictOpcodeData::BitsCopy, 0, masked, packed}; }

// Opcodes 0x0000 to 0x00FF and 0x8000 to 0xFFFF, in order; 0x0100 to 0x7FFF
// carry twice their high byte.
const OpcodeRange kRanges[] = {
    {0x0000, 0x0000, kind(PictOpcodeData::None)},
    {0x0001, 0x0001, kind(PictOpcodeData::ClipRegion)},
    {0x0002, 0x0002, fixed(8)},
    {0x0003, 0x0003, fixed(2)},
    {0x0004, 0x0004, fixed(1)},
    {0x0005, 0x0005, fixed(2)},
    {0x0006, 0x0007, fixed(4)},
    {0x0008, 0x0008, fixed(2)},
    {0x0009, 0x000A, fixed(8)},
    {0x000B, 0x000C, fixed(4)},
    {0x000D, 0x000D, fixed(2)},
    {0x000E, 0x000F, fixed(4)},
    {0x0010, 0x0010, fixed(8)},
    {0x0011, 0x0011, fixed(1)},
    {0x0012, 0x0014, kind(PictOpcodeData::PixelPattern)},
    {0x0015, 0x0016, fixed(2)},
    {0x0017, 0x0019, kind(PictOpcodeData::None)},
    {0x001A, 0x001A, kind(PictOpcodeData::ForegroundColor)},
    {0x001B, 0x001B, kind(PictOpcodeData::BackgroundColor)},
    {0x001C, 0x001C, kind(PictOpcodeData::None)},
    {0x001D, 0x001D, fixed(6)},
    {0x001E, 0x001E, kind(PictOpcodeData::None)},
    {0x001F, 0x001F, kind(PictOpcodeData::OpColor)},
    {0x0020, 0x0020, fixed(8)},
    {0x0021, 0x0021, fixed(4)},
    {0x0022, 0x0022, fixed(6)},
    {0x0023, 0x0023, fixed(2)},
    {0x0024, 0x0027, kind(PictOpcodeData::Length16)},
    {0x0028, 0x0028, text(4)},
    {0x0029, 0x002A, text(1)},
    {0x002B, 0x002B, text(2)},
    {0x002C, 0x002F, kind(PictOpcodeData::Length16)},
    {0x0030, 0x0031, kind(PictOpcodeData::KeptRectangle)},
    {0x0032, 0x0037, fixed(8)},
    {0x0038, 0x003F, kind(PictOpcodeData::None)},
    {0x0040, 0x0047, fixed(8)},
    {0x0048, 0x004F, kind(PictOpcodeData::None)},
    {0x0050, 0x0057, fixed(8)},
    {0x0058, 0x005F, kind(PictOpcodeData::None)},
    {0x0060, 0x0067, fixed(12)},
    {0x0068, 0x006F, fixed(4)},
    {0x0070, 0x0077, kind(PictOpcodeData::SizedRecord)},
    {0x0078, 0x007F, kind(PictOpcodeData::None)},
    {0x0080, 0x0087, kind(PictOpcodeData::SizedRecord)},
    {0x0088, 0x008F, kind(PictOpcodeData::None)},
    {0x0090, 0x0090, bitsCopy(false, false)},
    {0x0091, 0x0091, bitsCopy(true, false)},
    {0x0092, 0x0097, kind(PictOpcodeData::Length16)},
    {0x0098, 0x0098, bitsCopy(false, true)},
    {0x0099, 0x0099, bitsCopy(true, true)},
    {0x009A, 0x009A, kind(PictOpcodeData::DirectCopy)},
    {0x009B, 0x009F, kind(PictOpcodeData::Length16)},
    {0x00A0, 0x00A0, kind(PictOpcodeData::ShortComment)},
    {0x00A1, 0x00A1, kind(PictOpcodeData::LongComment)},
    {0x00A2, 0x00AF, kind(PictOpcodeData::Length16)},
    {0x00B0, 0x00CF, kind(PictOpcodeData::None)},
    {0x00D0, 0x00FE, kind(PictOpcodeData::Length32)},
    {0x00FF, 0x00FF, kind(PictOpcodeData::EndOfPicture)},
    {0x8000, 0x80FF, kind(PictOpcodeData::None)},
    {0x8100, 0xFFFF, kind(PictOpcodeData::Length32)},
};

} // namespace

PictOpcodeRule pictOpcodeRule(unsigned opcode)
{
    // This test comes first because the table has no entries for these opcodes. 0x0300 has the
    // high byte 3 and so carries 6 bytes; 0x7FFF carries 2 * 127 = 254.
    if (opcode >= 0x0100 && opcode <= 0x7FFF)
        return fixed(2 * static_cast<int>(opcode >> 8));
    // The ranges do not overlap, so the first match is the sole match.
    for (const OpcodeRange& range : kRanges)
        if (opcode >= range.first && opcode <= range.last)
            return range.rule;
    // The table and the computed range together cover 0x0000 to 0xFFFF, so this is reached just
    // for larger numbers.
    return kind(PictOpcodeData::None);
}
