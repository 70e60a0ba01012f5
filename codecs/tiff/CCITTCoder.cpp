/*
 * Converts between rows of one-bit pixels, where 1 is black and the leftmost pixel is the highest
 * bit, and the run-length codes of facsimile compression: Modified Huffman, Group 3 with one- or
 * two-dimensional rows, and Group 4. Both directions build their lookup tables from the same code
 * lists on first use. The decoder pulls stream bytes into a bit accumulator, turns each row into a
 * list of colour change positions, paints that list and keeps it as the next row's reference. The
 * encoder walks the pixels themselves, gathers bits in one pending byte and puts whole bytes into
 * the caller's buffer. setup() comes first, then start() or begin() before any row; decodeBlock()
 * and encodeBlock() make that second call themselves.
 */
#include "codecs/tiff/CCITTCoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "imbra/core/IMBRAException.h"

namespace {

// --- the code lists of the facsimile recommendations (bits first to last)

struct Code {
    int run;
    const char* bits;
};

// Runs of 0 to 63 have terminating codes, multiples of 64 have make-up codes. A run is any number
// of make-up codes followed by exactly one terminating code: white 200 is 192 (010111) and then 8
// (10011).
const Code kWhiteCodes[] = {
    {0, "00110101"}, {1, "000111"}, {2, "0111"}, {3, "1000"}, {4, "1011"}, {5, "1100"}, {6, "1110"},
    {7, "1111"}, {8, "10011"}, {9, "10100"}, {10, "00111"}, {11, "01000"}, {12, "001000"}, {13, "000011"},
    {14, "110100"}, {15, "110101"}, {16, "101010"}, {17, "101011"}, {18, "0100111"}, {19, "0001100"},
    {20, "0001000"}, {21, "0010111"}, {22, "0000011"}, {23, "0000100"}, {24, "0101000"}, {25, "0101011"},
    {26, "0010011"}, {27, "0100100"}, {28, "0011000"}, {29, "00000010"}, {30, "00000011"}, {31, "00011010"},
    {32, "00011011"}, {33, "00010010"}, {34, "00010011"}, {35, "00010100"}, {36, "00010101"}, {37, "00010110"},
    {38, "00010111"}, {39, "00101000"}, {40, "00101001"}, {41, "00101010"}, {42, "00101011"}, {43, "00101100"},
    {44, "00101101"}, {45, "00000100"}, {46, "00000101"}, {47, "00001010"}, {48, "00001011"}, {49, "01010010"},
    {50, "01010011"}, {51, "01010100"}, {52, "01010101"}, {53, "00100100"}, {54, "00100101"}, {55, "01011000"},
    {56, "01011001"}, {57, "01011010"}, {58, "01011011"}, {59, "01001010"}, {60, "01001011"}, {61, "00110010"},
    {62, "00110011"}, {63, "00110100"},
    {64, "11011"}, {128, "10010"}, {192, "010111"}, {256, "0110111"}, {320, "00110110"}, {384, "00110111"},
    {448, "01100100"}, {512, "01100101"}, {576, "01101000"}, {640, "01100111"}, {704, "011001100"},
    {768, "011001101"}, {832, "011010010"}, {896, "011010011"}, {960, "011010100"}, {1024, "011010101"},
    {1088, "011010110"}, {1152, "011010111"}, {1216, "011011000"}, {1280, "011011001"}, {1344, "011011010"},
    {1408, "011011011"}, {1472, "010011000"}, {1536, "010011001"}, {1600, "010011010"}, {1664, "011000"},
    {1728, "010011011"},
};

// The longest black codes have 13 bits, which is why the black table is indexed by 13 bits while
// 12 are enough for white.
const Code kBlackCodes[] = {
    {0, "0000110111"}, {1, "010"}, {2, "11"}, {3, "10"}, {4, "011"}, {5, "0011"}, {6, "0010"}, {7, "00011"},
    {8, "000101"}, {9, "000100"}, {10, "0000100"}, {11, "0000101"}, {12, "0000111"}, {13, "00000100"},
    {14, "00000111"}, {15, "000011000"}, {16, "0000010111"}, {17, "0000011000"}, {18, "0000001000"},
    {19, "00001100111"}, {20, "00001101000"}, {21, "00001101100"}, {22, "00000110111"}, {23, "00000101000"},
    {24, "00000010111"}, {25, "00000011000"}, {26, "000011001010"}, {27, "000011001011"}, {28, "000011001100"},
    {29, "000011001101"}, {30, "000001101000"}, {31, "000001101001"}, {32, "000001101010"}, {33, "000001101011"},
    {34, "000011010010"}, {35, "000011010011"}, {36, "000011010100"}, {37, "000011010101"}, {38, "000011010110"},
    {39, "000011010111"}, {40, "000001101100"}, {41, "000001101101"}, {42, "000011011010"}, {43, "000011011011"},
    {44, "000001010100"}, {45, "000001010101"}, {46, "000001010110"}, {47, "000001010111"}, {48, "000001100100"},
    {49, "000001100101"}, {50, "000001010010"}, {51, "000001010011"}, {52, "000000100100"}, {53, "000000110111"},
    {54, "000000111000"}, {55, "000000100111"}, {56, "000000101000"}, {57, "000001011000"}, {58, "000001011001"},
    {59, "000000101011"}, {60, "000000101100"}, {61, "000001011010"}, {62, "000001100110"}, {63, "000001100111"},
    {64, "0000001111"}, {128, "000011001000"}, {192, "000011001001"}, {256, "000001011011"}, {320, "000000110011"},
    {384, "000000110100"}, {448, "000000110101"}, {512, "0000001101100"}, {576, "0000001101101"},
    {640, "0000001001010"}, {704, "0000001001011"}, {768, "0000001001100"}, {832, "0000001001101"},
    {896, "0000001110010"}, {960, "0000001110011"}, {1024, "0000001110100"}, {1088, "0000001110101"},
    {1152, "0000001110110"}, {1216, "0000001110111"}, {1280, "0000001010010"}, {1344, "0000001010011"},
    {1408, "0000001010100"}, {1472, "0000001010101"}, {1536, "0000001011010"}, {1600, "0000001011011"},
    {1664, "0000001100100"}, {1728, "0000001100101"},
};

// Make-up codes both colours share.
const Code kSharedMakeUpCodes[] = {
    {1792, "00000001000"}, {1856, "00000001100"}, {1920, "00000001101"}, {1984, "000000010010"},
    {2048, "000000010011"}, {2112, "000000010100"}, {2176, "000000010101"}, {2240, "000000010110"},
    {2304, "000000010111"}, {2368, "000000011100"}, {2432, "000000011101"}, {2496, "000000011110"},
    {2560, "000000011111"},
};

// Eleven zeros and a 1. No run code starts with that many zeros, so a decoder can find the next
// row after damaged data.
const char kEolBits[] = "000000000001";

// S_Null has to stay 0: the tables are cleared with memset, and an entry no code has claimed must
// read as S_Null.
enum State {
    S_Null = 0, S_Pass = 1, S_Horizontal = 2, S_V0 = 3, S_VR = 4, S_VL = 5, S_Ext = 6, S_TermW = 7, S_TermB = 8,
    S_MakeUpW = 9, S_MakeUpB = 10, S_MakeUp = 11, S_EOL = 12
};

// What one lookup yields: the kind of code, how many bits to consume, and the run length or
// vertical offset that goes with it.
struct TableEntry {
    unsigned char state;
    unsigned char width;
    unsigned short param;
};

int codeLength(const char* bits) { return static_cast<int>(std::strlen(bits)); }

// The code's bits, first bit lowest, as the decoder's accumulator holds them.
unsigned codeLsbFirst(const char* bits)
{
    // Example: "011" has ones at places 1 and 2 and gives 2 + 4 = 6.
    unsigned value = 0;
    for (int i = 0; bits[i]; ++i)
        if (bits[i] == '1')
            value |= 1u << i;
    return value;
}

// Enters a code at every index whose low bits equal it, so that a lookup succeeds whatever bits
// follow the code. With 7 index bits, "011" (6) leaves 4 bits open and fills the 16 entries 6, 14,
// 22 and so on up to 126. The code must not be longer than indexBits, or the shift count goes
// negative.
void fillTable(TableEntry* table, int indexBits, const char* bits, State state, int param)
{
    const int length = codeLength(bits);
    const unsigned code = codeLsbFirst(bits);
    for (unsigned high = 0; high < (1u << (indexBits - length)); ++high)
        table[code | (high << length)] = {static_cast<unsigned char>(state), static_cast<unsigned char>(length),
                                          static_cast<unsigned short>(param)};
}

// The array sizes are 2 to the power of 7, 12 and 13. They must agree with the index widths passed
// to fillTable and with the number of bits decode2D and runLength peek at.
struct DecodeTables {
    TableEntry main[128];
    TableEntry white[4096];
    TableEntry black[8192];
    unsigned char reversed[256];
    unsigned char identity[256];

    DecodeTables()
    {
        std::memset(main, 0, sizeof main);
        std::memset(white, 0, sizeof white);
        std::memset(black, 0, sizeof black);
        fillTable(main, 7, "1", S_V0, 0);
        fillTable(main, 7, "011", S_VR, 1);
        fillTable(main, 7, "000011", S_VR, 2);
        fillTable(main, 7, "0000011", S_VR, 3);
        fillTable(main, 7, "010", S_VL, 1);
        fillTable(main, 7, "000010", S_VL, 2);
        fillTable(main, 7, "0000010", S_VL, 3);
        fillTable(main, 7, "001", S_Horizontal, 0);
        fillTable(main, 7, "0001", S_Pass, 0);
        fillTable(main, 7, "0000001", S_Ext, 0);
        // These are only the first seven zeros of an EOL; decode2D checks the remaining ones
        // itself.
        fillTable(main, 7, "0000000", S_EOL, 0);
        for (const Code& c : kWhiteCodes)
            fillTable(white, 12, c.bits, c.run < 64 ? S_TermW : S_MakeUpW, c.run);
        for (const Code& c : kBlackCodes)
            fillTable(black, 13, c.bits, c.run < 64 ? S_TermB : S_MakeUpB, c.run);
        for (const Code& c : kSharedMakeUpCodes) {
            fillTable(white, 12, c.bits, S_MakeUp, c.run);
            fillTable(black, 13, c.bits, S_MakeUp, c.run);
        }
        fillTable(white, 12, kEolBits, S_EOL, 0);
        fillTable(black, 13, kEolBits, S_EOL, 0);
        // Bit b moves to bit 7 - b, so 0x01 becomes 0x80. The identity table lets fill() treat
        // both bit orders alike, without a test for each byte.
        for (int i = 0; i < 256; ++i) {
            unsigned char r = 0;
            for (int b = 0; b < 8; ++b)
                if (i & (1 << b))
                    r |= static_cast<unsigned char>(0x80 >> b);
            reversed[i] = r;
            identity[i] = static_cast<unsigned char>(i);
        }
    }
};

// The tables are built on the first call and shared by all decoders; the encoder borrows the
// reversed table as well.
const DecodeTables& decodeTables()
{
    static const DecodeTables tables;
    return tables;
}

// Throws a pointer to a new exception, so a handler must catch it by pointer. A negative column,
// such as the position before a row, is reported as 0.
[[noreturn]] void badCodeWord(const char* table, long column)
{
    char text[128];
    std::snprintf(text, sizeof text, "Bad code word in %s at scanline (x %lu)", table,
                  static_cast<unsigned long>(column < 0 ? 0 : column));
    throw new Imbra::IMBRAException(Imbra::AsciiStringBuffer(text));
}

// --- the decoder

class Decoder : public CCITTDecoder {
public:
    void setup(CCITTMode mode, bool msbFirst, int options, int width) override;
    bool decodeBlock(const void* block, int blockBytes, char* out, int outBytes) override;
    void start(Imbra::DataStreamInterface* stream) override;
    bool decodeRow(char* out, int outBytes) override;

private:
    bool fill(int bits);
    // The bits above bitCount_ are zero, so peeking at more than is held yields zeros there;
    // callers compare the code's width with bitCount_ to notice that.
    unsigned peek(int bits) const { return static_cast<unsigned>(accumulator_ & ((uint64_t(1) << bits) - 1)); }
    void consume(int bits);
    // Decodes one row into changes_; false when the data ended first.
    bool decodeOneRow();
    bool decode1D();
    bool decode2D();
    bool runLength(bool white, long& run);
    bool skipToEol();
    bool skipEolTail();
    void push(long position);
    void alignAfterRow();
    void fillRow(unsigned char* out) const;

    CCITTMode mode_ = CCITTGroup4;
    bool msbFirst_ = true;
    int options_ = 0;
    int width_ = 0;
    int bytesPerRow_ = 0;
    long rowCount_ = 0;
    Imbra::DataStreamInterface* stream_ = nullptr;
    const unsigned char* byteTable_ = nullptr;
    // The next bit of the data is the lowest bit. Requests are small (at most 15 bits) and fill()
    // adds one byte at a time, so 64 bits are ample.
    uint64_t accumulator_ = 0;
    int bitCount_ = 0;
    // Bytes taken since start(); alignAfterRow needs the count to find word boundaries.
    int64_t bytesRead_ = 0;
    // Set when a row ran into an EOL and consumed it. The next Group 3 row then starts at once
    // instead of searching for another EOL, which would lose a row.
    bool eolSeen_ = false;
    // Set by the end mark of Group 4 data; decodeOneRow then delivers no further rows.
    bool endOfData_ = false;
    // Change positions of the row being decoded and of the reference row,
    // each bounded by the number of changes a row of the width can hold.
    std::vector<long> changes_;
    std::vector<long> reference_;
    size_t capacity_ = 0;
};

void Decoder::setup(CCITTMode mode, bool msbFirst, int options, int width)
{
    mode_ = mode;
    msbFirst_ = msbFirst;
    options_ = options;
    width_ = std::max(0, width);
    bytesPerRow_ = (width_ + 7) / 8;
    // A row has at most one change for each pixel; the 4 extra places leave room for closing
    // entries and empty runs.
    capacity_ = static_cast<size_t>(width_) + 4;
    changes_.clear();
    changes_.reserve(capacity_);
    reference_.clear();
    reference_.reserve(capacity_);
}

// Needs setup() first, since the bit order picks the byte table here. The emptied reference list
// stands for a white row above the first one. The stream is borrowed and must outlive the
// decodeRow calls.
void Decoder::start(Imbra::DataStreamInterface* stream)
{
    accumulator_ = 0;
    bitCount_ = 0;
    bytesRead_ = 0;
    eolSeen_ = false;
    endOfData_ = false;
    byteTable_ = msbFirst_ ? decodeTables().reversed : decodeTables().identity;
    reference_.clear();
    rowCount_ = 0;
    stream_ = stream;
}

bool Decoder::decodeBlock(const void* block, int blockBytes, char* out, int outBytes)
{
    DecodeBlockStream stream(block, blockBytes);
    start(&stream);
    const bool done = decodeRow(out, outBytes);
    stream_ = nullptr;
    return done;
}

// Ensures that at least the given number of bits is held, reading byte by byte so as not to run
// ahead in the stream. On false the bits already held remain usable, and callers near the end of
// the data rely on that.
bool Decoder::fill(int bits)
{
    while (bitCount_ < bits) {
        if (!stream_ || endOfData_)
            return false;
        unsigned char byte = 0;
        int got = 0;
        stream_->read(1, &byte, got);
        if (got != 1)
            return false;
        accumulator_ |= uint64_t(byteTable_[byte]) << bitCount_;
        bitCount_ += 8;
        ++bytesRead_;
    }
    return true;
}

void Decoder::consume(int bits)
{
    bits = std::min(bits, bitCount_);
    accumulator_ >>= bits;
    bitCount_ -= bits;
}

// Positions are clamped to the row, so 2D codes that point outside it cannot reach fillRow or the
// next reference list. The capacity check stops data that keeps adding changes without moving on.
void Decoder::push(long position)
{
    if (changes_.size() >= capacity_)
        badCodeWord("MainTable", position);
    changes_.push_back(std::max(0L, std::min(position, static_cast<long>(width_))));
}

// Looks up one run of a colour; false at the end of the data or at an EOL
// (eolSeen_ then tells which).
bool Decoder::runLength(bool white, long& run)
{
    const DecodeTables& tables = decodeTables();
    const int bits = white ? 12 : 13;
    run = 0;
    for (;;) {
        // The result is ignored on purpose: at the end of the data the few bits left may still
        // form a whole code, which the width test below decides.
        fill(bits);
        if (bitCount_ == 0)
            return false;
        const unsigned index = peek(std::min(bits, bitCount_));
        const TableEntry& entry = white ? tables.white[index] : tables.black[index];
        // Three cases end up here: zero fill before an EOL, data that ends inside a code, and bits
        // that match no code. Only the last is an error. Modified Huffman skips the first case
        // because its rows are not separated by EOLs.
        if (entry.state == S_Null || entry.width > bitCount_) {
            // Zero fill bits ahead of an EOL.
            if (mode_ != CCITTModifiedHuffman && index == 0 && bitCount_ >= bits) {
                if (!skipEolTail())
                    return false;
                eolSeen_ = true;
                return false;
            }
            if (entry.width > bitCount_ && entry.state != S_Null)
                return false;
            if (bitCount_ < bits)
                return false;
            badCodeWord(white ? "WhiteTable" : "BlackTable", changes_.empty() ? 0 : changes_.back());
        }
        // Only the code's own width is taken; the other bits that were peeked at belong to the
        // next code.
        consume(entry.width);
        switch (entry.state) {
        case S_MakeUpW: case S_MakeUpB: case S_MakeUp:
            // Make-up codes past any width are kept bounded.
            run = std::min(run + entry.param, static_cast<long>(width_) + 2560);
            continue;
        case S_TermW: case S_TermB:
            run += entry.param;
            return true;
        case S_EOL:
            eolSeen_ = true;
            return false;
        default:
            badCodeWord(white ? "WhiteTable" : "BlackTable", changes_.empty() ? 0 : changes_.back());
        }
    }
}

// Consumes zero bits up to and including the next 1.
bool Decoder::skipEolTail()
{
    for (;;) {
        if (!fill(1))
            return false;
        const unsigned bit = peek(1);
        consume(1);
        if (bit)
            return true;
    }
}

// Skips to the next EOL (eleven zero bits, any further zeros, a 1) and past it.
bool Decoder::skipToEol()
{
    int zeros = 0;
    for (;;) {
        if (!fill(1))
            return false;
        const unsigned bit = peek(1);
        consume(1);
        if (!bit) {
            ++zeros;
        } else if (zeros >= 11) {
            return true;
        } else {
            zeros = 0;
        }
    }
}

// Adds up alternating runs, white first, until the width is reached; a row that starts black
// therefore opens with a white run of 0. An EOL before the width ends the row early but still
// counts as complete, while the end of the data does not.
bool Decoder::decode1D()
{
    long position = 0;
    bool white = true;
    bool ended = false;
    while (position < width_) {
        long run = 0;
        if (!runLength(white, run)) {
            ended = !eolSeen_;
            break;
        }
        position += run;
        if (changes_.size() >= capacity_)
            badCodeWord(white ? "WhiteTable" : "BlackTable", std::min(position, static_cast<long>(width_)));
        // Stored unclamped, unlike in push(), so that the loop below can recognise runs that went
        // past the width.
        changes_.push_back(position);
        white = !white;
    }
    // Runs past the width are removed from the end; the rest of the row is white.
    while (!changes_.empty() && changes_.back() > width_)
        changes_.pop_back();
    // An odd count would leave black open up to the right edge; repeating the last position closes
    // it with an empty run. At width 10, white 4 and black 20 give 4 and 24; 24 is dropped, 4 is
    // doubled, and the row comes out white.
    if (changes_.size() % 2 == 1)
        push(changes_.back());
    return !ended;
}

bool Decoder::decode2D()
{
    const DecodeTables& tables = decodeTables();
    // Starting before the first pixel lets findB1 accept a reference change at position 0.
    long a0 = -1;
    bool white = true;
    size_t refIndex = 0;
    // Finds b1, the first reference change right of a0 that goes from the current colour to the
    // other, and b2, the change after it. Missing changes count as the width, so an empty
    // reference list acts as a white row.
    auto findB1 = [&](long& b1, long& b2) {
        while (refIndex < reference_.size() && reference_[refIndex] <= a0)
            ++refIndex;
        // The parity step works on a copy, because the change it skips may be the right one once
        // the colour has switched. refIndex itself can only move forward, as a0 never moves back
        // within a row.
        size_t i = refIndex;
        // White-to-black changes sit at even places.
        if (i < reference_.size() && (i % 2 == 0) != white)
            ++i;
        b1 = i < reference_.size() ? reference_[i] : width_;
        b2 = i + 1 < reference_.size() ? reference_[i + 1] : width_;
        if (b2 < b1)
            b2 = b1;
    };
    while (a0 < width_) {
        fill(7);
        if (bitCount_ == 0)
            return false;
        const unsigned index = peek(std::min(7, bitCount_));
        const TableEntry& entry = tables.main[index];
        if (entry.width > bitCount_)
            return false;
        consume(entry.width);
        long b1 = 0, b2 = 0;
        findB1(b1, b2);
        switch (entry.state) {
        // The current run continues past b2, so no change is recorded and the colour stays.
        case S_Pass:
            a0 = b2;
            break;
        // Two explicit runs, first in the current colour and then in the other, so the colour is
        // the same afterwards. The max() makes the first run of a row count from pixel 0 rather
        // than from -1.
        case S_Horizontal: {
            long first = 0, second = 0;
            const long start = std::max(a0, 0L);
            if (!runLength(white, first))
                return eolSeen_;
            push(start + first);
            if (!runLength(!white, second)) {
                push(start + first);
                return eolSeen_;
            }
            push(start + first + second);
            a0 = std::min(start + first + second, static_cast<long>(width_));
            break;
        }
        case S_V0: case S_VR: case S_VL: {
            // The change lies at b1 or up to 3 pixels beside it. With b1 at 10, S_VL with 2 puts
            // it at 8 and S_VR with 2 at 12. The max() below keeps a left offset from going back
            // behind a0.
            const long offset = entry.state == S_V0 ? 0 : entry.state == S_VR ? entry.param : -long(entry.param);
            const long a1 = std::max(std::max(a0, 0L), b1 + offset);
            push(a1);
            a0 = a1;
            white = !white;
            break;
        }
        case S_Ext:
            fill(3);
            consume(3);
            return true;
        case S_EOL:
            // With the seven zeros already taken, four more make the eleven an EOL needs; anything
            // else is a bad code. skipEolTail then takes further zeros and the final 1.
            if (!fill(4) || peek(4) != 0)
                badCodeWord("EOL", std::max(a0, 0L));
            consume(4);
            skipEolTail();
            eolSeen_ = true;
            if (mode_ == CCITTGroup4)
                endOfData_ = true;
            // The rest of the row is white.
            if (changes_.size() % 2 == 1)
                push(std::max(a0, 0L));
            return true;
        default:
            badCodeWord("MainTable", std::max(a0, 0L));
        }
    }
    return true;
}

// Leaves the row's changes in changes_, with reference_ still holding the row above. Once the data
// has ended the list is empty, which paints as white.
bool Decoder::decodeOneRow()
{
    changes_.clear();
    if (endOfData_)
        return false;
    bool twoD = mode_ == CCITTGroup4;
    if (mode_ == CCITTGroup3OneD || mode_ == CCITTGroup3TwoD) {
        if (!eolSeen_ && !skipToEol())
            return false;
        eolSeen_ = false;
        if (mode_ == CCITTGroup3TwoD) {
            if (!fill(1))
                return false;
            // The bit after the EOL tells how the row is coded: 1 for one-dimensional, 0 for
            // two-dimensional.
            twoD = peek(1) == 0;
            consume(1);
        }
    }
    const bool complete = twoD ? decode2D() : decode1D();
    // A row cut short is completed with white.
    if ((!complete || eolSeen_) && changes_.size() % 2 == 1)
        push(changes_.back());
    if (mode_ == CCITTModifiedHuffman)
        alignAfterRow();
    ++rowCount_;
    return complete;
}

void Decoder::alignAfterRow()
{
    if (options_ & CCITTAlignByte) {
        // Bytes are read whole, so the remainder is the unread part of the current byte: with 13
        // bits held, 5 are dropped.
        consume(bitCount_ % 8);
    } else if (options_ & CCITTAlignWord) {
        // Word boundaries count from start(). With 3 bytes read and 5 bits held, 19 bits are
        // consumed, and dropping 13 leads to bit 32.
        const int64_t consumed = bytesRead_ * 8 - bitCount_;
        const int drop = static_cast<int>((16 - consumed % 16) % 16);
        fill(drop);
        consume(drop);
    }
}

// Starts from a white row and paints the stretches between an even-placed change and the next one.
// Bits past the width stay 0.
void Decoder::fillRow(unsigned char* out) const
{
    std::memset(out, 0, static_cast<size_t>(bytesPerRow_));
    long position = 0;
    bool black = false;
    auto paint = [&](long from, long to) {
        from = std::max(0L, from);
        to = std::min(to, static_cast<long>(width_));
        for (long p = from; p < to;) {
            // Whole bytes are set in one go, and single bits only at the ends of a run. A run from
            // 4 to 18 sets four bits, then one byte, then two bits.
            if ((p & 7) == 0 && p + 8 <= to) {
                const long bytes = (to - p) / 8;
                std::memset(out + p / 8, 0xFF, static_cast<size_t>(bytes));
                p += bytes * 8;
            } else {
                out[p >> 3] |= static_cast<unsigned char>(0x80 >> (p & 7));
                ++p;
            }
        }
    };
    for (long change : changes_) {
        if (black)
            paint(position, change);
        position = std::max(position, change);
        black = !black;
    }
    if (black)
        paint(position, width_);
}

// Decodes as many rows as outBytes covers, not just one. On false the rows not reached have been
// filled with white, except when the arguments or the width were unusable and nothing was written.
bool Decoder::decodeRow(char* out, int outBytes)
{
    if (!out || outBytes <= 0 || bytesPerRow_ == 0)
        return false;
    // Each row is painted here first because the output may end in the middle of one; only the
    // part that fits is copied.
    std::vector<unsigned char> row(static_cast<size_t>(bytesPerRow_));
    bool complete = true;
    for (int offset = 0; offset < outBytes; offset += bytesPerRow_) {
        complete = decodeOneRow();
        fillRow(row.data());
        std::memcpy(out + offset, row.data(), static_cast<size_t>(std::min(bytesPerRow_, outBytes - offset)));
        // The finished row becomes the reference. Swapping keeps the storage of both lists, and
        // decodeOneRow clears the old one before use.
        reference_.swap(changes_);
        if (!complete) {
            // The rest of the block is white.
            for (int rest = offset + bytesPerRow_; rest < outBytes; rest += bytesPerRow_)
                std::memset(out + rest, 0, static_cast<size_t>(std::min(bytesPerRow_, outBytes - rest)));
            return false;
        }
    }
    return complete;
}

// --- the encoder

struct EncodeCode {
    int length;
    unsigned code;   // bits first to last, most significant first
};

unsigned codeMsbFirst(const char* bits)
{
    unsigned value = 0;
    for (int i = 0; bits[i]; ++i)
        value = (value << 1) | (bits[i] == '1' ? 1u : 0u);
    return value;
}

// A run of 64 or more finds its make-up code at 64 + run / 64: 1728 is at 91, and 2560 at 104 is
// the last entry. Entry 64 stays empty, since no make-up code stands for 0.
struct EncodeTables {
    // 0 .. 63 terminating codes, 64 + n the make-up code of n x 64 (n up to 40).
    EncodeCode white[105];
    EncodeCode black[105];

    EncodeTables()
    {
        std::memset(white, 0, sizeof white);
        std::memset(black, 0, sizeof black);
        auto place = [](EncodeCode* table, const Code& c) {
            const int index = c.run < 64 ? c.run : 64 + c.run / 64;
            table[index] = {codeLength(c.bits), codeMsbFirst(c.bits)};
        };
        for (const Code& c : kWhiteCodes)
            place(white, c);
        for (const Code& c : kBlackCodes)
            place(black, c);
        for (const Code& c : kSharedMakeUpCodes) {
            place(white, c);
            place(black, c);
        }
    }
};

const EncodeTables& encodeTables()
{
    static const EncodeTables tables;
    return tables;
}

class Encoder : public CCITTEncoder {
public:
    void setup(CCITTMode mode, bool msbFirst, int options, int width) override;
    bool encodeBlock(const uchar* rows, int bytes, uchar* out, int outSize, int& written) override;
    void begin(uchar* out, int outSize) override;
    void resetOutput() override;
    bool encodeRow(const uchar* row, int rowBytes, int& written) override;
    int finish(int& written) override;

private:
    void putBits(unsigned code, int length);
    void putByte(unsigned char byte);
    void padToByte();
    void putRun(bool white, int run);
    void putEol();
    void codeRow(const uchar* row);
    void code1D(const uchar* row);
    void code2D(const uchar* row, const uchar* reference);
    bool pixel(const uchar* row, long p) const
    {
        return p >= 0 && p < width_ && ((row[p >> 3] >> (7 - (p & 7))) & 1);
    }
    long nextChange(const uchar* row, long from) const;
    void reverseBytes(int from, int count);

    CCITTMode mode_ = CCITTGroup4;
    bool msbFirst_ = true;
    int width_ = 0;
    int bytesPerRow_ = 0;
    bool alignEol_ = false, alignRows_ = false, noEol_ = false;
    uchar* out_ = nullptr;
    int size_ = 0;
    int position_ = 0;
    int count_ = 0;
    bool overflow_ = false;
    long rowCount_ = 0;
    // Bits of the byte being built; freeBits_ tells how many are still open. Both survive from row
    // to row, since rows need not end on a byte boundary.
    unsigned pending_ = 0;
    int freeBits_ = 8;
    bool nextTwoD_ = false;
    int k_ = 2;
    int kCounter_ = 0;
    std::vector<uchar> reference_;
};

void Encoder::setup(CCITTMode mode, bool msbFirst, int options, int width)
{
    mode_ = mode;
    msbFirst_ = msbFirst;
    width_ = std::max(0, width);
    bytesPerRow_ = (width_ + 7) / 8;
    alignEol_ = (options & CCITTAlignEol) != 0;
    alignRows_ = (options & (CCITTAlignByte | CCITTAlignWord)) != 0;
    noEol_ = (options & CCITTNoEol) != 0;
    reference_.assign(mode == CCITTGroup3TwoD || mode == CCITTGroup4 ? static_cast<size_t>(bytesPerRow_) : 0, 0);
}

// Clears the reference row to white, as the first Group 4 row is coded against an imaginary white
// one, and makes the first Group 3 row one-dimensional. The buffer is borrowed until coding is
// done.
void Encoder::begin(uchar* out, int outSize)
{
    out_ = out;
    size_ = std::max(0, outSize);
    position_ = 0;
    count_ = 0;
    rowCount_ = 0;
    overflow_ = false;
    pending_ = 0;
    freeBits_ = 8;
    std::fill(reference_.begin(), reference_.end(), 0);
    nextTwoD_ = false;
    k_ = 2;
    kCounter_ = 0;
}

// Lets the buffer be filled again from its start between rows. The pending bits, the reference row
// and the overflow mark are kept, so the code stream carries on unbroken.
void Encoder::resetOutput()
{
    position_ = 0;
    count_ = 0;
}

void Encoder::reverseBytes(int from, int count)
{
    const unsigned char* table = decodeTables().reversed;
    for (int i = 0; i < count && from + i < size_; ++i)
        out_[from + i] = table[out_[from + i]];
}

void Encoder::putByte(unsigned char byte)
{
    if (!out_ || size_ == 0) {
        overflow_ = true;
        return;
    }
    // A full buffer is started over from the beginning, which overwrites earlier output. overflow_
    // then stays set until begin(), so encodeRow and encodeBlock report false from here on.
    if (count_ >= size_) {
        if (!msbFirst_)
            reverseBytes(0, size_);
        position_ = 0;
        count_ = 0;
        overflow_ = true;
    }
    out_[position_++] = byte;
    ++count_;
}

void Encoder::putBits(unsigned code, int length)
{
    while (length > 0) {
        // Takes the leading bits of the code first, as many as fit the pending byte. With 3 bits
        // free, the 7-bit code 0000010 closes the byte with 000 and opens the next one with 0010.
        const int take = std::min(length, freeBits_);
        const unsigned bits = (code >> (length - take)) & ((1u << take) - 1);
        pending_ = (pending_ << take) | bits;
        freeBits_ -= take;
        length -= take;
        if (freeBits_ == 0) {
            putByte(static_cast<unsigned char>(pending_));
            pending_ = 0;
            freeBits_ = 8;
        }
    }
}

void Encoder::padToByte()
{
    if (freeBits_ < 8)
        putBits(0, freeBits_);
}

void Encoder::putRun(bool white, int run)
{
    const EncodeTables& tables = encodeTables();
    const EncodeCode* table = white ? tables.white : tables.black;
    // 2623 is 2560 + 63, the longest run that one make-up and one terminating code can express. A
    // run of 5000 becomes 2560, then 2432, then 8.
    while (run > 2623) {
        putBits(table[64 + 40].code, table[64 + 40].length);
        run -= 2560;
    }
    if (run >= 64) {
        const EncodeCode& makeUp = table[64 + run / 64];
        putBits(makeUp.code, makeUp.length);
        run %= 64;
    }
    // The terminating code is written even for 0, because the decoder keeps adding to a run until
    // it meets one; a run of 64 is therefore two codes.
    putBits(table[run].code, table[run].length);
}

void Encoder::putEol()
{
    if (alignEol_) {
        // Zero fill so that the EOL's last bit ends a byte.
        const int used = 8 - freeBits_;
        // With 3 bits used, 3 + 12 = 15 leaves the last byte one bit short, so one zero goes in
        // front and the EOL ends at bit 16.
        const int fill = (8 - (used + 12) % 8) % 8;
        if (fill)
            putBits(0, fill);
    }
    putBits(1, 12);
}

// The first position after from whose colour differs from that at from
// (from -1 stands for a white pixel before the row); the width when none.
long Encoder::nextChange(const uchar* row, long from) const
{
    const bool colour = pixel(row, from);
    for (long p = from + 1; p < width_; ++p)
        if (pixel(row, p) != colour)
            return p;
    return width_;
}

void Encoder::code1D(const uchar* row)
{
    long position = 0;
    bool white = true;
    while (position < width_) {
        long end = position;
        while (end < width_ && pixel(row, end) == !white)
            ++end;
        putRun(white, static_cast<int>(end - position));
        position = end;
        white = !white;
    }
    if (alignRows_) {
        padToByte();
        if (position_ % 2 == 1)
            putByte(0);
    }
}

// Codes a row by its changes against the reference row, the counterpart of Decoder::decode2D. A
// row equal to its reference costs one bit for each change plus one for the right edge, so a white
// row under a white one is a single 1.
void Encoder::code2D(const uchar* row, const uchar* reference)
{
    static const EncodeCode vertical[7] = {{7, 0x02}, {6, 0x02}, {3, 0x02}, {1, 0x01},
                                           {3, 0x03}, {6, 0x03}, {7, 0x03}};
    long a0 = -1;
    bool white = true;
    while (a0 < width_) {
        const long a1 = nextChange(row, a0);
        // b1: the first change after a0 on the reference row to the colour
        // opposite a0's.
        long b1 = nextChange(reference, a0);
        // A change to the current colour is not a usable b1, so the next one is taken.
        if (b1 < width_ && pixel(reference, b1) != white)
            b1 = nextChange(reference, b1);
        const long b2 = nextChange(reference, b1);
        // Strictly less: when b2 lies exactly at a1, the run does not extend past it and one of
        // the other modes has to be used.
        if (b2 < a1) {
            putBits(1, 4);   // pass
            a0 = b2;
        } else if (a1 - b1 <= 3 && b1 - a1 <= 3) {
            // The index runs from 0 (a1 three pixels left of b1) through 3 (the same position) to
            // 6 (three pixels right).
            const EncodeCode& code = vertical[a1 - b1 + 3];
            putBits(code.code, code.length);
            a0 = a1;
            white = !white;
        } else {
            const long a2 = nextChange(row, a1);
            putBits(1, 3);   // horizontal
            putRun(white, static_cast<int>(a1 - std::max(a0, 0L)));
            putRun(!white, static_cast<int>(a2 - a1));
            a0 = a2;
        }
    }
}

void Encoder::codeRow(const uchar* row)
{
    switch (mode_) {
    case CCITTModifiedHuffman:
    case CCITTGroup3OneD:
        if (!noEol_ && mode_ == CCITTGroup3OneD)
            putEol();
        code1D(row);
        break;
    case CCITTGroup3TwoD: {
        const bool twoD = nextTwoD_;
        if (!noEol_)
            putEol();
        // The tag bit Decoder::decodeOneRow reads after the EOL.
        putBits(twoD ? 0 : 1, 1);
        if (twoD) {
            code2D(row, reference_.data());
        } else {
            code1D(row);
            std::memcpy(reference_.data(), row, static_cast<size_t>(bytesPerRow_));
        }
        // With k_ at 2, one- and two-dimensional rows alternate. That is why storing the reference
        // in the one-dimensional branch alone is enough: a two-dimensional row always follows
        // directly after one.
        if (++kCounter_ >= k_)
            kCounter_ = 0;
        nextTwoD_ = kCounter_ != 0;
        break;
    }
    case CCITTGroup4:
        code2D(row, reference_.data());
        std::memcpy(reference_.data(), row, static_cast<size_t>(bytesPerRow_));
        break;
    }
    ++rowCount_;
}

// Takes one or more whole rows; a partial row at the end is not coded. written counts finished
// bytes only, so it can be 0 for a short row whose bits are still pending; they come out with a
// later row or with finish().
bool Encoder::encodeRow(const uchar* row, int rowBytes, int& written)
{
    written = 0;
    if (!row || bytesPerRow_ == 0)
        return !overflow_;
    const int before = count_;
    const bool overflowBefore = overflow_;
    for (int offset = 0; offset + bytesPerRow_ <= rowBytes; offset += bytesPerRow_)
        codeRow(row + offset);
    // If the buffer was started over during this call, the earlier count no longer applies and
    // counting begins at 0.
    const int start = overflow_ && !overflowBefore ? 0 : before;
    written = std::max(0, count_ - start);
    if (!msbFirst_ && written > 0)
        reverseBytes(position_ - written, written);
    return !overflow_;
}

// Does a whole block in one call, with only setup() needed before. written is taken after finish()
// and so includes the end mark and the padding.
bool Encoder::encodeBlock(const uchar* rows, int bytes, uchar* out, int outSize, int& written)
{
    begin(out, outSize);
    if (rows && bytesPerRow_ > 0)
        for (int offset = 0; offset + bytesPerRow_ <= bytes; offset += bytesPerRow_)
            codeRow(rows + offset);
    int tail = 0;
    finish(tail);
    written = count_;
    return !overflow_;
}

// Must follow the last row, or the bits still pending are lost. Group 4 data gets two EOL codes as
// its end mark, written without alignment fill; Decoder::decode2D stops at it.
int Encoder::finish(int& written)
{
    const int before = count_;
    if (mode_ == CCITTGroup4) {
        putBits(1, 12);
        putBits(1, 12);
    }
    padToByte();
    written = std::max(0, count_ - before);
    return written;
}

} // namespace

// --- the factories and the block stream

CCITTDecoder* newCCITTDecoder() { return new (std::nothrow) Decoder(); }
// Both factories return null when memory runs out instead of throwing. A new object has width 0,
// with which no rows are coded or decoded until setup() is called.
CCITTEncoder* newCCITTEncoder() { return new (std::nothrow) Encoder(); }

// Reads straight from the caller's bytes without a copy, so they must stay valid as long as the
// stream is in use. A null pointer or a negative count makes an empty stream.
DecodeBlockStream::DecodeBlockStream(const void* bytes, int count)
    : bytes_(static_cast<const unsigned char*>(bytes)), count_(bytes ? std::max(0, count) : 0), position_(0),
      open_(true)
{
}

// Near the end fewer bytes than asked for may come back; got is 0 once all are read or the stream
// is closed, which Decoder::fill takes as the end of the data.
void DecodeBlockStream::read(int count, void* buffer, int& got)
{
    got = 0;
    if (!open_ || count <= 0 || position_ >= count_)
        return;
    got = std::min(count, count_ - position_);
    std::memcpy(buffer, bytes_ + position_, static_cast<size_t>(got));
    position_ += got;
}

bool DecodeBlockStream::write(int, const void*) { return false; }

// Reopening starts again at the first byte. Modes other than Reading are refused and leave the
// stream as it was.
bool DecodeBlockStream::open(int mode)
{
    if (mode != Reading)
        return false;
    open_ = true;
    position_ = 0;
    return true;
}

bool DecodeBlockStream::rewind()
{
    if (!open_)
        return false;
    position_ = 0;
    return true;
}

void DecodeBlockStream::close() { open_ = false; }
