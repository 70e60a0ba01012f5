/*
 * Builds whole NITF files in memory as byte strings, along with the JPEG, VQ, mask and RPC
 * payloads that go into them. A test fills in an image or text description, its stored data often
 * coming from layoutSamples, maskedData or jpegStream, and write() serialises the lot: subheaders
 * first, then the file header that quotes their lengths, then subheaders and data in turn. Both
 * kinds of header go through Fields, which notes each field's offset so that a test can later find
 * and alter it. Lengths are taken from the strings actually built, while block counts, sizes and
 * codes are written as the caller set them.
 */
#include "tests/codecs/geo/nitf/NitfTestWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace nitf_test {

namespace {

// Fixed-width fields, each remembered by name.
class Fields {
public:
    // Writes exactly width characters, cutting longer values and padding shorter ones with blanks,
    // so that a field of any content leaves the later offsets alone. The offset is noted before
    // the append and is relative to the start of this header.
    void text(const std::string& name, const std::string& value, int width)
    {
        at[name] = out.size();
        std::string field = value.substr(0, static_cast<size_t>(width));
        field.resize(static_cast<size_t>(width), ' ');
        out += field;
    }
    // Zero-padded decimal, so 59 in width 5 becomes "00059". The value has to fit the width:
    // text() cuts on the right, so a number with too many digits would lose its lowest ones.
    void number(const std::string& name, int64_t value, int width)
    {
        char digits[32];
        std::snprintf(digits, sizeof digits, "%0*lld", width, static_cast<long long>(value));
        text(name, digits, width);
    }
    // Appends the bytes as they are, without padding or cutting, for binary content such as
    // look-up tables and the background colour. The caller answers for the length.
    void raw(const std::string& name, const std::string& value)
    {
        at[name] = out.size();
        out += value;
    }
    // A length field and its area: length L + 3 with the overflow field when there is data.
    void area(const std::string& name, const std::string& data, bool withOverflow = true)
    {
        // An empty area is just a zero length: neither the OFL nor the DATA name is recorded, so a
        // lookup of those offsets finds nothing.
        if (data.empty()) {
            number(name, 0, 5);
            return;
        }
        // The length counts the three overflow digits as well as the data: 59 bytes are written as
        // "00062", "000" and the data, or as "00059" and the data without the overflow field.
        number(name, static_cast<int64_t>(data.size()) + (withOverflow ? 3 : 0), 5);
        if (withOverflow)
            number(name + "OFL", 0, 3);
        raw(name + "DATA", data);
    }

    std::string out;
    // Name to offset in out. A name written twice, such as ICOM for several comments or LUTD0 for
    // several tables, keeps only the offset of its last occurrence.
    std::map<std::string, size_t> at;
};

// Returns the subheader and hands its field offsets back through at, counted from the subheader's
// own start; write() later turns them into file offsets. The order of the calls is the order of
// the bytes, so a field moved or resized here shifts everything after it.
std::string imageSubheader(const NitfFile& file, const NitfImage& image, std::map<std::string, size_t>& at)
{
    Fields f;
    f.text("IM", "IM", 2);
    f.text("IID1", "IMAGE1", 10);
    f.text("IDATIM", "20240102030405", 14);
    f.text("TGTID", "", 17);
    f.text(file.version20 ? "ITITLE" : "IID2", "An image", 80);
    f.text("ISCLAS", "U", 1);
    // The two versions split the security fields differently, but both branches take 166 bytes, so
    // ENCRYP and what follows start at the same place. Only the ISDEVT field that "999998" brings
    // in adds 40 bytes.
    if (file.version20) {
        f.text("ISCODE", "", 40);
        f.text("ISCTLH", "", 40);
        f.text("ISREL", "", 40);
        f.text("ISCAUT", "", 20);
        f.text("ISCTLN", "", 20);
        f.text("ISDWNG", image.isdwng, 6);
        if (image.isdwng == "999998")
            f.text("ISDEVT", "", 40);
    } else {
        f.text("ISCLSY", "", 2);
        f.text("ISCODE", "", 11);
        f.text("ISCTLH", "", 2);
        f.text("ISREL", "", 20);
        f.text("ISDCTP", "", 2);
        f.text("ISDCDT", "", 8);
        f.text("ISDCXM", "", 4);
        f.text("ISDG", "", 1);
        f.text("ISDGDT", "", 8);
        f.text("ISCLTX", "", 43);
        f.text("ISCATP", "", 1);
        f.text("ISCAUT", "", 40);
        f.text("ISCRSN", "", 1);
        f.text("ISSRDT", "", 8);
        f.text("ISCTLN", "", 15);
    }
    f.number("ENCRYP", 0, 1);
    f.text("ISORCE", "Test source", 42);
    f.number("NROWS", image.rows, 8);
    f.number("NCOLS", image.columns, 8);
    f.text("PVTYPE", image.pvtype, 3);
    f.text("IREP", image.irep, 8);
    f.text("ICAT", image.icat, 8);
    f.number("ABPP", image.abpp ? image.abpp : image.nbpp, 2);
    f.text("PJUST", "R", 1);
    f.text("ICORDS", std::string(1, image.icords), 1);
    // IGEOLO is present only when ICORDS announces coordinates. A blank means none in either
    // version; in NITF 2.0 an 'N' means none too, whereas in 2.1 it is a coordinate system and the
    // field follows.
    if (image.icords != ' ' && !(file.version20 && image.icords == 'N'))
        f.text("IGEOLO", image.igeolo, 60);
    f.number("NICOM", static_cast<int64_t>(image.comments.size()), 1);
    for (const std::string& comment : image.comments)
        f.text("ICOM", comment, 80);
    f.text("IC", image.ic, 2);
    // COMRAT exists only for compressed images. The uncompressed codes NC and NM both begin with
    // 'N', so the first letter decides, and a masked compressed code such as M3 still gets the
    // field.
    if (image.ic.empty() || image.ic[0] != 'N')
        f.text("COMRAT", image.comrat, 4);
    // NBANDS has a single digit, so ten or more bands need 0 there and the count in XBANDS. The
    // flag forces that long form for fewer bands as well.
    if (image.extendedBandCount || image.bands.size() > 9) {
        f.number("NBANDS", 0, 1);
        f.number("XBANDS", static_cast<int64_t>(image.bands.size()), 5);
    } else {
        f.number("NBANDS", static_cast<int64_t>(image.bands.size()), 1);
    }
    for (size_t b = 0; b < image.bands.size(); ++b) {
        const NitfBand& band = image.bands[b];
        const std::string n = std::to_string(b);
        f.text("IREPBAND" + n, band.irepband, 2);
        f.text("ISUBCAT" + n, band.isubcat, 6);
        f.text("IFC" + n, "N", 1);
        f.text("IMFLT" + n, "", 3);
        // The override changes the count alone. An override of 0 leaves out NELUT and the tables
        // even if luts has some; a positive one with empty luts writes NELUT 0 and no table bytes.
        const int nluts = band.nlutsOverride >= 0 ? band.nlutsOverride : static_cast<int>(band.luts.size());
        f.number("NLUTS" + n, nluts, 1);
        if (nluts == 0)
            continue;
        // One entry count serves all tables of the band and is taken from the first, so the tables
        // of a band need equal sizes for the fields behind them to be found.
        f.number("NELUT" + n, band.luts.empty() ? 0 : static_cast<int64_t>(band.luts[0].size()), 5);
        for (const Bytes& lut : band.luts)
            f.raw("LUTD" + n, std::string(lut.begin(), lut.end()));
    }
    f.text("ISYNC", "0", 1);
    f.text("IMODE", std::string(1, image.imode), 1);
    f.number("NBPR", image.nbpr, 4);
    f.number("NBPC", image.nbpc, 4);
    f.number("NPPBH", image.blockWidth(), 4);
    f.number("NPPBV", image.blockHeight(), 4);
    f.number("NBPP", image.nbpp, 2);
    f.number("IDLVL", image.idlvl, 3);
    f.number("IALVL", image.ialvl, 3);
    f.number("ILOCROW", image.ilocRow, 5);
    f.number("ILOCCOL", image.ilocColumn, 5);
    f.text("IMAG", image.imag, 4);
    f.area("UDIDL", image.udid);
    f.area("IXSHDL", image.ixshd);
    at = f.at;
    return f.out;
}

std::string textSubheader(const NitfFile& file, const NitfText& text)
{
    Fields f;
    f.text("TE", "TE", 2);
    if (file.version20) {
        f.text("TEXTID", text.id, 10);
        f.text("TXTDT", "20240102030405", 14);
        f.text("TXTITL", text.title, 80);
        f.text("TSCLAS", "U", 1);
        f.text("TSCODE", "", 40);
        f.text("TSCTLH", "", 40);
        f.text("TSREL", "", 40);
        f.text("TSCAUT", "", 20);
        f.text("TSCTLN", "", 20);
        f.text("TSDWNG", "", 6);
    } else {
        f.text("TEXTID", text.id, 7);
        f.number("TXTALVL", 0, 3);
        f.text("TXTDT", "20240102030405", 14);
        f.text("TXTITL", text.title, 80);
        f.text("TSCLAS", "U", 1);
        f.text("TSCLSY", "", 2);
        f.text("TSCODE", "", 11);
        f.text("TSCTLH", "", 2);
        f.text("TSREL", "", 20);
        f.text("TSDCTP", "", 2);
        f.text("TSDCDT", "", 8);
        f.text("TSDCXM", "", 4);
        f.text("TSDG", "", 1);
        f.text("TSDGDT", "", 8);
        f.text("TSCLTX", "", 43);
        f.text("TSCATP", "", 1);
        f.text("TSCAUT", "", 40);
        f.text("TSCRSN", "", 1);
        f.text("TSSRDT", "", 8);
        f.text("TSCTLN", "", 15);
    }
    f.number("ENCRYP", 0, 1);
    f.text("TXTFMT", text.format, 3);
    f.number("TXSHDL", 0, 5);
    return f.out;
}

// Appends the low bits of value at position bit, highest first, and moves bit on. Out always
// covers the bits written so far, rounded up to a byte. With 12 bits a sample, 0xABC then 0x123
// give AB C0, then AB C1 23: the second sample starts in the half-used byte.
void putBits(Bytes& out, uint64_t& bit, uint64_t value, int bits)
{
    if (bits % 8 == 0 && bit % 8 == 0) {
        // Whole bytes, most significant first.
        out.resize(std::max<size_t>(out.size(), bit / 8), 0);
        for (int i = bits - 8; i >= 0; i -= 8)
            out.push_back(static_cast<unsigned char>(value >> i));
        bit += uint64_t(bits);
        return;
    }
    for (int i = bits - 1; i >= 0; --i, ++bit) {
        // A new byte starts as 0, so only the 1 bits need setting and any unused tail of a block
        // stays 0.
        if (out.size() <= bit / 8)
            out.push_back(0);
        if ((value >> i) & 1)
            out[bit / 8] = static_cast<unsigned char>(out[bit / 8] | (0x80 >> (bit % 8)));
    }
}

} // namespace

// The tag is cut or padded to 6 characters and the length counts the data alone, so the data
// always begins 11 bytes into the record as long as its size fits five digits. rpfVQFile relies on
// that 11.
std::string tre(const std::string& tag, const std::string& data)
{
    char length[8];
    std::snprintf(length, sizeof length, "%05zu", data.size());
    std::string record = tag.substr(0, 6);
    record.resize(6, ' ');
    return record + length + data;
}

NitfWritten NitfFile::write() const
{
    NitfWritten written;
    std::vector<std::string> subheaders;
    // Subheaders are built before the file header because the header lists their lengths in LISH
    // and LTSH.
    for (const NitfImage& image : images) {
        std::map<std::string, size_t> at;
        subheaders.push_back(imageSubheader(*this, image, at));
        written.imageFields.push_back(at);
    }
    std::vector<std::string> textHeaders;
    for (const NitfText& text : texts)
        textHeaders.push_back(textSubheader(*this, text));

    Fields f;
    f.text("FHDR", version20 ? "NITF02.00" : "NITF02.10", 9);
    f.text("CLEVEL", clevel, 2);
    f.text("STYPE", "BF01", 4);
    f.text("OSTAID", ostaid, 10);
    f.text("FDT", fdt, 14);
    f.text("FTITLE", ftitle, 80);
    f.text("FSCLAS", "U", 1);
    if (version20) {
        f.text("FSCODE", "", 40);
        f.text("FSCTLH", "", 40);
        f.text("FSREL", "", 40);
        f.text("FSCAUT", "", 20);
        f.text("FSCTLN", "", 20);
        f.text("FSDWNG", fsdwng, 6);
        if (fsdwng == "999998")
            f.text("FSDEVT", "", 40);
        f.number("FSCOP", 0, 5);
        f.number("FSCPYS", 0, 5);
        f.number("ENCRYP", 0, 1);
        f.text("ONAME", oname, 27);
    } else {
        f.text("FSCLSY", "", 2);
        f.text("FSCODE", "", 11);
        f.text("FSCTLH", "", 2);
        f.text("FSREL", "", 20);
        f.text("FSDCTP", "", 2);
        f.text("FSDCDT", "", 8);
        f.text("FSDCXM", "", 4);
        f.text("FSDG", "", 1);
        f.text("FSDGDT", "", 8);
        f.text("FSCLTX", "", 43);
        f.text("FSCATP", "", 1);
        f.text("FSCAUT", "", 40);
        f.text("FSCRSN", "", 1);
        f.text("FSSRDT", "", 8);
        f.text("FSCTLN", "", 15);
        f.number("FSCOP", 0, 5);
        f.number("FSCPYS", 0, 5);
        f.number("ENCRYP", 0, 1);
        f.raw("FBKGC", std::string(reinterpret_cast<const char*>(background), 3));
        f.text("ONAME", oname, 24);
    }
    f.text("OPHONE", ophone, 18);
    // FL and HL are placeholders here, since neither length is known until the header is complete.
    // In both versions FL lies at 342 and HL at 354; in NITF 2.0 an fsdwng of "999998" moves them
    // on by 40.
    f.number("FL", 0, 12);
    f.number("HL", 0, 6);
    f.number("NUMI", static_cast<int64_t>(images.size()), 3);
    for (size_t i = 0; i < images.size(); ++i) {
        f.number("LISH" + std::to_string(i), static_cast<int64_t>(subheaders[i].size()), 6);
        f.number("LI" + std::to_string(i), static_cast<int64_t>(images[i].data.size()), 10);
    }
    f.number("NUMS", 0, 3);
    f.number(version20 ? "NUML" : "NUMX", 0, 3);
    f.number("NUMT", static_cast<int64_t>(texts.size()), 3);
    for (size_t i = 0; i < texts.size(); ++i) {
        f.number("LTSH" + std::to_string(i), static_cast<int64_t>(textHeaders[i].size()), 4);
        f.number("LT" + std::to_string(i), static_cast<int64_t>(texts[i].data.size()), 5);
    }
    f.number("NUMDES", 0, 3);
    f.number("NUMRES", 0, 3);
    f.area("UDHDL", udhd + std::string(udhdBinary.begin(), udhdBinary.end()));
    // The extended header area has an overflow field in NITF 2.1 but not in 2.0, where the length
    // is that of the data alone.
    f.area("XHDL", xhd, !version20);

    std::string header = f.out;
    const size_t hl = header.size();
    size_t total = hl;
    for (size_t i = 0; i < images.size(); ++i)
        total += subheaders[i].size() + images[i].data.size();
    for (size_t i = 0; i < texts.size(); ++i)
        total += textHeaders[i].size() + texts[i].data.size();
    // The real lengths replace the zeros digit for digit, 12 and 6 wide as before, so the header
    // keeps its size and the offsets in f.at still hold.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%012zu", total);
    header.replace(f.at["FL"], 12, digits);
    std::snprintf(digits, sizeof digits, "%06zu", hl);
    header.replace(f.at["HL"], 6, digits);
    written.headerFields = f.at;

    std::string all = header;
    for (size_t i = 0; i < images.size(); ++i) {
        written.imageSubheaders.push_back(all.size());
        // At this point all.size() is where the subheader will start, so adding it turns offsets
        // within the subheader into file offsets. This has to come before the append below.
        for (auto& field : written.imageFields[i])
            field.second += all.size();
        all += subheaders[i];
        written.imageData.push_back(all.size());
        all.append(images[i].data.begin(), images[i].data.end());
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        all += textHeaders[i];
        written.textData.push_back(all.size());
        all += texts[i].data;
    }
    written.bytes.assign(all.begin(), all.end());
    return written;
}

// Walks blocks, bands, rows and columns in the order the image mode asks for and packs each sample
// through putBits. Each band must hold rows times columns samples. The image's sizes, block
// counts, nbpp and imode must be set beforehand, as they alone steer the loops.
Bytes layoutSamples(const NitfImage& image, const std::vector<std::vector<uint64_t>>& bands)
{
    const int width = image.blockWidth(), height = image.blockHeight(), nbpp = image.nbpp;
    const int bandCount = static_cast<int>(bands.size());
    // Turns a position inside a block into one in the whole image. Blocks at the right and bottom
    // edges may reach past the image: with 10 columns in blocks of 4, the third block has columns
    // 8 and 9, and its last two positions are filled with 0.
    auto sample = [&](int band, int blockRow, int blockColumn, int y, int x) -> uint64_t {
        const int row = blockRow * height + y, column = blockColumn * width + x;
        if (row >= image.rows || column >= image.columns)
            return 0;
        return bands[size_t(band)][size_t(row) * size_t(image.columns) + size_t(column)];
    };
    Bytes out;
    uint64_t bit = 0;
    auto put = [&](uint64_t value) { putBits(out, bit, value, nbpp); };
    // Rounds up to a whole byte, so that each block can be addressed by a byte offset. A 3 x 3
    // block of 1-bit samples ends at bit 9, and the next one starts at bit 16.
    auto endBlock = [&] { bit = (bit + 7) / 8 * 8; };
    auto blocks = [&](auto&& each) {
        for (int r = 0; r < image.nbpc; ++r)
            for (int c = 0; c < image.nbpr; ++c)
                each(r, c);
    };
    switch (image.imode) {
    // Band sequential: all blocks of the first band, then all of the second. Each band's share of
    // a block is a block of its own and ends on a byte, while in the other modes the bands of a
    // block are packed together without a gap.
    case 'S':
        for (int b = 0; b < bandCount; ++b)
            blocks([&](int r, int c) {
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                        put(sample(b, r, c, y, x));
                endBlock();
            });
        break;
    case 'B':
        blocks([&](int r, int c) {
            for (int b = 0; b < bandCount; ++b)
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                        put(sample(b, r, c, y, x));
            endBlock();
        });
        break;
    case 'P':
        blocks([&](int r, int c) {
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    for (int b = 0; b < bandCount; ++b)
                        put(sample(b, r, c, y, x));
            endBlock();
        });
        break;
    // Row interleaved, mode 'R': each row of a block holds all its bands in turn. Any other letter
    // lands here too.
    default:
        blocks([&](int r, int c) {
            for (int y = 0; y < height; ++y)
                for (int b = 0; b < bandCount; ++b)
                    for (int x = 0; x < width; ++x)
                        put(sample(b, r, c, y, x));
            endBlock();
        });
        break;
    }
    out.resize(size_t((bit + 7) / 8), 0);
    return out;
}

// A remainder shorter than blockBytes is dropped. blockBytes must be above 0, or the loop would
// not advance.
std::vector<Bytes> splitBlocks(const Bytes& data, size_t blockBytes)
{
    std::vector<Bytes> blocks;
    for (size_t at = 0; at + blockBytes <= data.size(); at += blockBytes)
        blocks.emplace_back(data.begin() + long(at), data.begin() + long(at + blockBytes));
    return blocks;
}

namespace {

// Writes the lowest bytes of value, highest first; what does not fit is cut off. A count of 0
// writes nothing, which is how a mask without a pad value gets none.
void putBigEndian(Bytes& out, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

} // namespace

Bytes maskedData(const std::vector<Bytes>& blocks, const BlockMask& mask)
{
    const int padBytes = (mask.padBits + 7) / 8;
    Bytes out;
    // Distance from the start of the mask header to the first stored block: 10 bytes of fixed
    // fields, the pad value and 4 bytes a block. Four blocks with an 8-bit pad value give 10 + 1 +
    // 16 = 27.
    putBigEndian(out, 10 + uint64_t(padBytes) + 4 * blocks.size(), 4);   // IMDATOFF
    putBigEndian(out, 4, 2);                                               // BMRLNTH
    putBigEndian(out, 0, 2);                                               // TMRLNTH
    putBigEndian(out, uint64_t(mask.padBits), 2);                          // TPXCDLNTH
    putBigEndian(out, mask.padValue, padBytes);
    // Offsets count from the first stored block, not from the mask header. A missing block stores
    // nothing and leaves the offset alone: for 64-byte blocks with the second missing, the records
    // are 0, 0xFFFFFFFF, 64. A missing list shorter than blocks leaves the rest present.
    uint64_t offset = 0;
    Bytes stored;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (i < mask.missing.size() && mask.missing[i]) {
            putBigEndian(out, 0xFFFFFFFFu, 4);
            continue;
        }
        putBigEndian(out, offset, 4);
        stored.insert(stored.end(), blocks[i].begin(), blocks[i].end());
        offset += blocks[i].size();
    }
    out.insert(out.end(), stored.begin(), stored.end());
    return out;
}

// The data is 48 bytes whatever the argument, the section's offset being the last 4. The record
// can therefore be written with 0 first and with the true offset later without moving anything in
// the file.
std::string rpfHeader(uint32_t locationSection)
{
    Bytes data;
    data.push_back(0xFF);                               // big-endian
    putBigEndian(data, 48, 2);
    const std::string texts = "A0000000.ZZ1" + std::string("0") + "MIL-C-89038    " + "19941006" + "U" + "  " + "  ";
    data.insert(data.end(), texts.begin(), texts.end());
    putBigEndian(data, locationSection, 4);
    return tre("RPFHDR", std::string(data.begin(), data.end()));
}

// Each component needs at least three numbers: id, length and location. The fixed part takes 14
// bytes and each record 10, so two components make a section of 34 bytes.
Bytes rpfLocationSection(const std::vector<std::vector<uint32_t>>& components)
{
    Bytes out;
    putBigEndian(out, 14 + 10 * components.size(), 2);   // section length
    putBigEndian(out, 14, 4);                             // table offset
    putBigEndian(out, components.size(), 2);
    putBigEndian(out, 10, 2);                             // record length
    putBigEndian(out, 10 * components.size(), 4);
    for (const std::vector<uint32_t>& component : components) {
        putBigEndian(out, component[0], 2);
        putBigEndian(out, component[1], 4);
        putBigEndian(out, component[2], 4);
    }
    return out;
}

Bytes compressionLookup(const std::vector<Bytes>& tables)
{
    Bytes out;
    putBigEndian(out, 6, 4);                              // offset of the offset records
    putBigEndian(out, 14, 2);                             // their length
    // Tables follow the 6-byte head and the 14-byte records, so with four of them the first lies
    // at 62 and the next at 16446, counted from the start of this subsection. The step assumes
    // 4096 x 4 bytes a table; one of another size would put the later offsets out.
    const uint64_t first = 6 + 14 * tables.size();
    for (size_t k = 0; k < tables.size(); ++k) {
        putBigEndian(out, k + 1, 2);                      // table id
        putBigEndian(out, 4096, 4);                       // records
        putBigEndian(out, 4, 2);                          // values a record
        putBigEndian(out, 8, 2);                          // bits a value
        putBigEndian(out, first + 16384 * k, 4);          // table offset
    }
    for (const Bytes& table : tables)
        out.insert(out.end(), table.begin(), table.end());
    return out;
}

Bytes jpegStream(int width, int height, int components, const Bytes& pixels, const JpegOptions& options)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    info.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    // The defaults depend on the input colour space, so that is set first. Quality and the
    // caller's own tables come afterwards, because the defaults would overwrite them.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, options.quality, TRUE);
    if (options.quantisation) {
        unsigned int table[64];
        for (int k = 0; k < 64; ++k)
            table[k] = options.quantisation[k];
        // The same table goes into both slots, which the default setup uses for brightness and for
        // colour. A scale of 100 keeps the values, apart from the baseline limit of 1 to 255.
        for (int slot = 0; slot < 2; ++slot)
            jpeg_add_quant_table(&info, slot, table, 100, TRUE);
    }
    if (options.abbreviated)
        jpeg_suppress_tables(&info, TRUE);
    // Passing TRUE would mark every table for writing again and undo the suppression above, so an
    // abbreviated stream must start with FALSE.
    jpeg_start_compress(&info, options.abbreviated ? FALSE : TRUE);
    for (int r = 0; r < height; ++r) {
        JSAMPROW row = const_cast<unsigned char*>(pixels.data()) + size_t(r) * size_t(width) * size_t(components);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // libjpeg may move the buffer as it grows and sets the final pointer and size only on
    // finishing, so the copy comes after that. The buffer belongs to the caller and is released
    // with free(), as destroying the compressor does not do it.
    Bytes stream(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return stream;
}

Bytes jpegPixels(const Bytes& stream, int& width, int& height, int& components)
{
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, const_cast<unsigned char*>(stream.data()), static_cast<unsigned long>(stream.size()));
    jpeg_read_header(&info, TRUE);
    // The output size and component count are settled by this call, so they are read only after
    // it.
    jpeg_start_decompress(&info);
    width = int(info.output_width);
    height = int(info.output_height);
    components = info.output_components;
    Bytes pixels(size_t(width) * size_t(height) * size_t(components));
    // libjpeg advances output_scanline itself, so the row address follows what has really been
    // decoded.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels.data() + size_t(info.output_scanline) * size_t(width) * size_t(components);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return pixels;
}

std::vector<uint64_t> patternSamples(int rows, int columns, int bits, int band)
{
    std::vector<uint64_t> samples(size_t(rows) * size_t(columns));
    // Shifting a 64-bit value by 64 is undefined, hence the separate case.
    const uint64_t mask = bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
    // Row 1, column 2 of band 1 gives 131 + 14 + 61 + 1024 = 1230, kept whole at 16 bits and cut
    // to 206 at 8. The product term starts at bit 9, so it only shows in samples wider than that
    // and fills their upper bits.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            samples[size_t(r) * size_t(columns) + size_t(c)] =
                (uint64_t(r) * 131 + uint64_t(c) * 7 + uint64_t(band) * 61 + (uint64_t(r * c) << 9)) & mask;
    return samples;
}

NitfImage patternImage(int rows, int columns, int bands, int nbpp, char imode, int blockWidth, int blockHeight)
{
    NitfImage image;
    image.rows = rows;
    image.columns = columns;
    image.nbpp = nbpp;
    image.imode = imode;
    image.irep = bands == 1 ? "MONO" : "MULTI";
    image.pvtype = nbpp == 1 ? "B" : "INT";
    image.nppbh = blockWidth;
    image.nppbv = blockHeight;
    // Rounded up so that a partial block at the edge counts: 10 columns in blocks of 4 give 3.
    // Block sizes must be above 0 here, although NitfImage itself takes 0 as the full size.
    image.nbpr = (columns + blockWidth - 1) / blockWidth;
    image.nbpc = (rows + blockHeight - 1) / blockHeight;
    image.bands.assign(size_t(bands), NitfBand{"M", "", {}});
    std::vector<std::vector<uint64_t>> samples;
    for (int b = 0; b < bands; ++b)
        samples.push_back(patternSamples(rows, columns, nbpp, b));
    image.data = layoutSamples(image, samples);
    return image;
}

std::vector<Bytes> vqTables()
{
    std::vector<Bytes> tables(4, Bytes(16384));
    for (int k = 0; k < 4; ++k)
        for (int e = 0; e < 4096; ++e)
            for (int i = 0; i < 4; ++i)
                tables[size_t(k)][size_t(4 * e + i)] = static_cast<unsigned char>(e * 3 + k * 16 + i);
    // Values wrap at 256: entry 100 of table 2 has 300 + 32 + 1 = 333 at i = 1, stored as 77.
    return tables;
}

Bytes rpfVQFile(int (*code)(int, int), bool withTables)
{
    NitfImage image;
    image.rows = 256;
    image.columns = 512;
    image.nbpr = 2;
    image.nppbh = image.nppbv = 256;
    image.ic = "C4";
    image.comrat = "0.75";
    // One block has 64 x 64 codes of 12 bits, 6144 bytes, each code standing for 4 x 4 pixels.
    // That is 12 bits for 16 pixels, the 0.75 of COMRAT.
    Bytes coded(6144);
    for (int row = 0; row < 64; ++row)
        for (int column = 0; column < 64; column += 2) {
            // Two codes share three bytes, so a row of 64 takes 96. Codes 0xABC and 0x123 become
            // AB C1 23. They must lie in 0 to 4095, or the high bits of b would run into those of
            // a.
            const int a = code(row, column), b = code(row, column + 1);
            unsigned char* triple = coded.data() + row * 96 + column / 2 * 3;
            triple[0] = static_cast<unsigned char>(a >> 4);
            triple[1] = static_cast<unsigned char>((a & 15) << 4 | b >> 8);
            triple[2] = static_cast<unsigned char>(b);
        }
    image.data = coded;
    image.data.insert(image.data.end(), 6144, 0);

    // The location section and the look-up tables are the data of the
    // image's RPFIMG extension; the file header's RPF header points there.
    const Bytes lookup = withTables ? compressionLookup(vqTables()) : Bytes();
    const int components = withTables ? 2 : 1;
    // Builds the extension's data for given file offsets. The look-up tables come straight after
    // the location section, 34 bytes past its start when both components are listed.
    auto sections = [&](uint32_t sectionAt, uint32_t spatialAt) {
        std::vector<std::vector<uint32_t>> list = {{140, uint32_t(image.data.size()), spatialAt}};
        if (withTables)
            list.push_back({132, uint32_t(lookup.size()), sectionAt + 14 + 10 * uint32_t(components)});
        Bytes data = rpfLocationSection(list);
        data.insert(data.end(), lookup.begin(), lookup.end());
        return std::string(data.begin(), data.end());
    };
    NitfFile file;
    file.udhd = rpfHeader(0);
    file.images.push_back(image);
    file.images[0].ixshd = tre("RPFIMG", sections(0, 0));
    // The offsets to be stored depend on the layout they are stored in, so the file is written
    // twice. The first pass uses zeros; the fields have fixed widths, so the second pass puts
    // everything at the same places and the offsets read from the first are right.
    const NitfWritten first = file.write();
    // IXSHDLDATA is where the RPFIMG record begins; 11 skips its tag and length to reach the
    // location section itself.
    const uint32_t sectionAt = uint32_t(first.imageFields[0].at("IXSHDLDATA") + 11);
    file.udhd = rpfHeader(sectionAt);
    file.images[0].ixshd = tre("RPFIMG", sections(sectionAt, uint32_t(first.imageData[0])));
    return file.write().bytes;
}

std::string padded(const std::string& text, size_t width)
{
    std::string field = text.substr(0, width);
    field.resize(width, ' ');
    return field;
}

namespace {

// Yields the 12 characters of a coefficient by dropping the first exponent digit, so the exponent
// must lie between -9 and 9: 1.5E-07 becomes +1.500000E-7.
std::string coefficient(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%+.6E", value);   // +1.000000E+00
    std::string field = text;
    field.erase(field.size() - 2, 1);                    // +1.000000E+0
    return field;
}

} // namespace

// With 66 characters of offsets and scales the record comes to 1 + 14 + 66 + 80 x 12 = 1041
// characters. Coefficients past the twentieth of a table are ignored.
std::string rpc00b(char success, const std::vector<double>& lineNumerator, const std::vector<double>& lineDenominator,
                   const std::vector<double>& sampleNumerator, const std::vector<double>& sampleDenominator,
                   const std::string& offsetsAndScales)
{
    std::string data(1, success);
    data += "0000.00" "0000.00" + offsetsAndScales;
    for (const std::vector<double>* table : {&lineNumerator, &lineDenominator, &sampleNumerator, &sampleDenominator})
        for (int k = 0; k < 20; ++k)
            data += coefficient(k < int(table->size()) ? (*table)[size_t(k)] : 0.0);
    return data;
}

const std::string kUnitOffsets = "000000" "00000" "+00.0000" "+000.0000" "+0012" "000001" "00001" "+01.0000"
                                 "+001.0000" "+0001";

} // namespace nitf_test
