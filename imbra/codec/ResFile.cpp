#include "imbra/codec/ResFile.h"

#include <cmath>
#include <cstring>
#include <string>

#include "imbra/codec/ByteOrder.h"
#include "imbra/codec/CompanionFileAccess.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/TextConversion.h"

using namespace Imbra;

namespace {

constexpr int kNameText = 15117;
constexpr int kDescriptionText = 15118;
constexpr double kPi = 3.14159265358979323846;

constexpr char kSignature[20] = {'I', 'S', 'T', ' ', 'R', 'E', 'S', 'O', 'U', 'R', 'C', 'E', ' ',
                                 'F', 'I', 'L', 'E', '\r', 0x1A, '\r'};
constexpr int kHeaderBytes = 40;
constexpr int kTagHeaderBytes = 44;
constexpr int kRecordForm = 1;
constexpr int kTagForm = 2;
constexpr int kRecordEntryKind = 258;
constexpr int kDirectoryEntryBytes = 16;
constexpr int kRecordOffset = 56;
constexpr int kRecordLayoutType = 2;
constexpr int kTagCount = 8;
constexpr int kTagEntryBytes = 12;
constexpr int kMaximumRecordSize = 65535;

// The record scrambler: every byte moves kByteShift places along the record
// (cyclically) and its bits rotate left by kBitRotation.
constexpr int kByteShift = 37;
constexpr int kBitRotation = 3;

unsigned char rotateLeft(unsigned char v, int n)
{
    return static_cast<unsigned char>((v << n) | (v >> (8 - n)));
}

unsigned char rotateRight(unsigned char v, int n)
{
    return static_cast<unsigned char>((v >> n) | (v << (8 - n)));
}

// Little-endian fields.
void put16(unsigned char* p, int v)
{
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

void put32(unsigned char* p, long v)
{
    const unsigned long u = static_cast<unsigned long>(v);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>((u >> (8 * i)) & 0xFF);
}

void putDouble(unsigned char* p, double v)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<unsigned char>((bits >> (8 * i)) & 0xFF);
}

int get16(const unsigned char* p)
{
    return p[0] | (p[1] << 8);
}

short getSigned16(const unsigned char* p)
{
    return static_cast<short>(static_cast<std::uint16_t>(get16(p)));
}

std::uint32_t get32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

double getDouble(const unsigned char* p)
{
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

void putHeader(unsigned char* h, int form)
{
    std::memcpy(h, kSignature, sizeof kSignature);
    h[26] = 'I';
    h[27] = 'I';
    put16(h + 28, form);
    if (form == kRecordForm) {
        put16(h + 30, 1);
        put32(h + 32, kHeaderBytes);
        put32(h + 36, kDirectoryEntryBytes);
    } else {
        put16(h + 30, 0);
        put32(h + 32, kTagHeaderBytes);
    }
}

// What one applied record gives.
struct RecordValues {
    Point3d position;
    Vector2d scale;
    Vector2d pixelSize;
    double rotation;
    int colorByte;
};

bool takeRecord(const unsigned char* record, bool takeQuarterTurns, int rows, int columns, RecordValues& out)
{
    const double x = getDouble(record + 8);
    const double y = getDouble(record + 16);
    const double scale = getDouble(record + 24);
    const double pixelsPerUnit = getDouble(record + 32);
    const double degrees = getDouble(record + 40);
    const int quarterTurns = takeQuarterTurns ? getSigned16(record + 52) : 0;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(scale) || !std::isfinite(pixelsPerUnit) ||
        !std::isfinite(degrees))
        return false;
    const double size = pixelsPerUnit == 0 ? 1.0 : 1.0 / pixelsPerUnit;
    if (!std::isfinite(size))
        return false;
    out.pixelSize = Vector2d(size, size);
    out.scale = Vector2d(scale, scale);
    out.position = Point3d(x, y, 0.0);
    out.rotation = degrees * kPi / 180 + quarterTurns * kPi / 2;
    out.colorByte = record[56];
    // A turned image keeps its corner on the other side.
    const double w = columns * size * scale;
    const double h = rows * size * scale;
    if (out.rotation == kPi / 2) {
        out.position.x += h;
    } else if (out.rotation == kPi) {
        out.position.x += w;
        out.position.y += h;
    } else if (out.rotation == 3 * kPi / 2) {
        out.position.y += w;
    }
    return true;
}

} // namespace

void FormatCodecResourceCorrelation::scrambleRecord(const unsigned char in[RecordBytes],
                                                    unsigned char out[RecordBytes])
{
    for (int i = 0; i < RecordBytes; ++i)
        out[(i + kByteShift) % RecordBytes] = rotateLeft(in[i], kBitRotation);
}

void FormatCodecResourceCorrelation::unscrambleRecord(const unsigned char in[RecordBytes],
                                                      unsigned char out[RecordBytes])
{
    for (int i = 0; i < RecordBytes; ++i)
        out[i] = rotateRight(in[(i + kByteShift) % RecordBytes], kBitRotation);
}

FormatCodecResourceCorrelation::FormatCodecResourceCorrelation(const FileSpecifier& image) : color_(0)
{
    loadNameAndDescription(kNameText, kDescriptionText);
    setValid(false);
    const CompanionPathParts parts = splitCompanionPath(utf8Text(image.path()));
    if (!parts.extension.empty())
        nameAfterImage(image, ".res");
}

FormatCodecResourceCorrelation::FormatCodecResourceCorrelation(const ImageFormatCodec* codec,
                                                               const FileSpecifier& image,
                                                               CompanionFileResolverInterface* resolver)
    : color_(0)
{
    loadNameAndDescription(kNameText, kDescriptionText);
    setVariant(QuarterTurnVariant);
    findCompanionForReading(codec, image, resolver, ".res");
}

FormatCodecResourceCorrelation* FormatCodecResourceCorrelation::clone() const
{
    return new FormatCodecResourceCorrelation(*this);
}

void FormatCodecResourceCorrelation::setPosition(const Point3d& position)
{
    FormatCodecCorrelation::setPosition(position);
    setValid(true);
}

void FormatCodecResourceCorrelation::setScale(const Vector2d& scale)
{
    FormatCodecCorrelation::setScale(scale);
    setValid(true);
}

void FormatCodecResourceCorrelation::setRotation(const double& rotation)
{
    FormatCodecCorrelation::setRotation(rotation);
    setValid(true);
}

void FormatCodecResourceCorrelation::setPixelSize(const Vector2d& size)
{
    FormatCodecCorrelation::setPixelSize(size);
    setValid(true);
}

void FormatCodecResourceCorrelation::setUnits(int unit)
{
    FormatCodecCorrelation::setUnits(unit);
    setValid(true);
}

void FormatCodecResourceCorrelation::read()
{
    if (!isValid())
        return;
    setValid(false);
    CompanionFileReader file(companionPath());
    unsigned char header[kHeaderBytes];
    if (!file.readAt(0, header, sizeof header) || std::memcmp(header, kSignature, sizeof kSignature) != 0)
        return;
    const int form = get16(header + 28);
    const std::int64_t directory = get32(header + 32);

    if (form == kRecordForm) {
        const int entries = get16(header + 30);
        RecordValues taken{};
        bool applied = false;
        for (int i = 0; i < entries; ++i) {
            unsigned char entry[kDirectoryEntryBytes];
            if (!file.readAt(directory + static_cast<std::int64_t>(i) * kDirectoryEntryBytes, entry, sizeof entry))
                break;
            if (get16(entry) != kRecordEntryKind)
                continue;
            unsigned char stored[RecordBytes], record[RecordBytes];
            if (!file.readAt(get32(entry + 8), stored, sizeof stored))
                continue;
            unscrambleRecord(stored, record);
            if (entry[4] != 'I' || entry[5] != 'I')
                swapRecordByType(reinterpret_cast<char*>(record), RecordBytes, kRecordLayoutType);
            RecordValues values;
            if (takeRecord(record, variant() == QuarterTurnVariant, rows(), columns(), values)) {
                taken = values;
                applied = true;
            }
        }
        if (!applied)
            return;
        ImagePixel color(8);
        color.value()[0] = static_cast<std::uint8_t>(taken.colorByte);
        color_ = color;
        FormatCodecCorrelation::setPixelSize(taken.pixelSize);
        FormatCodecCorrelation::setUnits(UnknownUnit);
        FormatCodecCorrelation::setPosition(taken.position);
        FormatCodecCorrelation::setScale(taken.scale);
        FormatCodecCorrelation::setRotation(taken.rotation);
        setValid(true);
        return;
    }

    if (form == kTagForm) {
        unsigned char count[2];
        unsigned char entries[kTagCount * kTagEntryBytes];
        if (!file.readAt(directory, count, sizeof count) || get16(count) != kTagCount ||
            !file.readAt(directory + 2, entries, sizeof entries))
            return;
        double values[4];
        for (int i = 0; i < 4; ++i) {
            unsigned char bytes[8];
            if (!file.readAt(get32(entries + i * kTagEntryBytes + 8), bytes, sizeof bytes))
                return;
            values[i] = getDouble(bytes);
            if (!std::isfinite(values[i]))
                return;
        }
        const auto valueOf = [&](int i) { return get32(entries + i * kTagEntryBytes + 8); };
        ImagePixel color(9);
        color.value()[0] = static_cast<std::uint8_t>(valueOf(5) & 0xFF);
        color.value()[1] = static_cast<std::uint8_t>(valueOf(6) & 0xFF);
        color.value()[2] = static_cast<std::uint8_t>(valueOf(7) & 0xFF);
        color.value()[3] = valueOf(4) != 0 ? 255 : 0;
        color_ = color;
        FormatCodecCorrelation::setRotation(0.0);
        FormatCodecCorrelation::setPosition(Point3d(values[0], values[1], 0.0));
        FormatCodecCorrelation::setScale(Vector2d(values[2], values[3]));
        setValid(true);
    }
}

void FormatCodecResourceCorrelation::write()
{
    const int bits = bitsPerPixel();
    if (bits < 1)
        throw new FileIOException(AsciiStringBuffer("Write file error"), 5);
    Point3d position;
    Vector2d scale, pixelSize;
    getPosition(position);
    getScale(scale);
    getPixelSize(pixelSize);

    std::string bytes;
    if (bits == 1) {
        // The record holds the image size in 16 bits: a larger image cannot
        // be described.
        if (rows() < 0 || rows() > kMaximumRecordSize || columns() < 0 || columns() > kMaximumRecordSize)
            throw new FileIOException(AsciiStringBuffer("Write file error"), 5);
        unsigned char file[RecordFormFileBytes] = {};
        putHeader(file, kRecordForm);
        unsigned char* entry = file + kHeaderBytes;
        put16(entry, kRecordEntryKind);
        entry[4] = 'I';
        entry[5] = 'I';
        put16(entry + 6, 1);
        put32(entry + 8, kRecordOffset);
        put32(entry + 12, RecordBytes);
        unsigned char record[RecordBytes] = {};
        record[0] = 'I';
        record[1] = 'I';
        put16(record + 4, rows());
        put16(record + 6, columns());
        putDouble(record + 8, position.x);
        putDouble(record + 16, position.y);
        putDouble(record + 24, scale.x);
        putDouble(record + 32, 1.0 / (pixelSize.x == 0 ? 1.0 : pixelSize.x));
        putDouble(record + 40, 0.0);
        put16(record + 48, -1);
        put16(record + 54, 1);
        put16(record + 56, color_.value()[0]);
        scrambleRecord(record, file + kRecordOffset);
        bytes.assign(reinterpret_cast<const char*>(file), sizeof file);
    } else {
        unsigned char file[TagFormFileBytes] = {};
        putHeader(file, kTagForm);
        put16(file + kTagHeaderBytes, kTagCount);
        const int dataOffset = kTagCount * kTagEntryBytes + 46;
        struct Tag {
            int tag;
            int type;
            long value;
        };
        const std::uint8_t* color = color_.value();
        const Tag tags[kTagCount] = {
            {286, 12, dataOffset},      {287, 12, dataOffset + 8},  {326, 12, dataOffset + 16},
            {327, 12, dataOffset + 24}, {328, 4, color[3] == 0 ? 1 : 0}, {329, 1, color[0]},
            {330, 1, color[1]},         {331, 1, color[2]}};
        for (int i = 0; i < kTagCount; ++i) {
            unsigned char* e = file + kTagHeaderBytes + 2 + i * kTagEntryBytes;
            put16(e, tags[i].tag);
            put16(e + 2, tags[i].type);
            put32(e + 4, 1);
            put32(e + 8, tags[i].value);
        }
        putDouble(file + dataOffset, position.x);
        putDouble(file + dataOffset + 8, position.y);
        putDouble(file + dataOffset + 16, scale.x);
        putDouble(file + dataOffset + 24, scale.y);
        bytes.assign(reinterpret_cast<const char*>(file), sizeof file);
    }

    switch (writeCompanionFile(companionPath(), bytes.data(), bytes.size())) {
    case CompanionWriteResult::Written:
        return;
    case CompanionWriteResult::CreateFailed:
        throw new FileIOException(AsciiStringBuffer("File Create Error"), 5);
    case CompanionWriteResult::WriteFailed:
        throw new FileIOException(AsciiStringBuffer("Write file error"), 5);
    }
}
