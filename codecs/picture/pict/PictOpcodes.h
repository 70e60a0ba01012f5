#ifndef CODECS_PICTURE_PICT_PICTOPCODES_H
#define CODECS_PICTURE_PICT_PICTOPCODES_H

// What follows each picture opcode: the interpreter reads the pixel copies
// and the few drawing settings it keeps, and passes over everything else by
// the length the opcode gives. A version-1 opcode byte means the version-2
// opcode of the same number.

enum class PictOpcodeData {
    None,
    FixedBytes,        // `bytes` bytes
    ClipRegion,        // a region; one of 10 bytes is the clip rectangle
    SizedRecord,       // a polygon or region: a size word, counted from itself
    PixelPattern,      // a pattern type and the pattern of that type
    Text,              // `bytes` bytes, a count byte and that many bytes
    Length16,          // a 16-bit length and that many bytes
    Length32,          // a 32-bit length and that many bytes
    ForegroundColor,   // an RGB colour (three 16-bit values)
    BackgroundColor,
    OpColor,
    KeptRectangle,     // a rectangle kept by the interpreter
    BitsCopy,          // a bitmap or indexed pixmap copy
    DirectCopy,        // a direct-colour pixmap copy
    ShortComment,      // a comment kind
    LongComment,       // a comment kind, a 16-bit size and that many bytes
    EndOfPicture
};

struct PictOpcodeRule {
    PictOpcodeData data = PictOpcodeData::None;
    int bytes = 0;
    // For copies: whether a mask region follows the mode, and whether the
    // rows are packed (the unpacked form always stores row bytes per row).
    bool masked = false;
    bool packed = false;
};

PictOpcodeRule pictOpcodeRule(unsigned opcode);

#endif
