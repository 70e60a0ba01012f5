// A test-side NITF writer built from the format's description: file headers
// of NITF 2.0 and 2.1, image subheaders with their bands, look-up tables and
// extensions, text segments, block layouts of every image mode (bit-packed
// samples included), block masks and the RPF sections of VQ files. It makes
// the files that other tools cannot write, and records where each field
// went so that tests can damage them on purpose.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace nitf_test {

using Bytes = std::vector<unsigned char>;

// A tagged record extension: 6-character tag, 5-digit length, data.
std::string tre(const std::string& tag, const std::string& data);

struct NitfBand {
    std::string irepband;           // IREPBAND
    std::string isubcat;
    std::vector<Bytes> luts;        // NLUTS tables of NELUT entries each
    int nlutsOverride = -1;         // NLUTS written instead of luts.size() (no table follows)
};

struct NitfImage {
    int rows = 8, columns = 8;
    std::string pvtype = "INT", irep = "MONO", icat = "VIS";
    int abpp = 0;                   // 0: NBPP
    char icords = ' ';
    std::string igeolo;             // 60 characters when ICORDS is not blank
    std::vector<std::string> comments;
    std::string ic = "NC", comrat = "    ";
    std::vector<NitfBand> bands{NitfBand{}};
    bool extendedBandCount = false; // NBANDS 0 and XBANDS
    char imode = 'B';
    int nbpr = 1, nbpc = 1;
    int nppbh = 0, nppbv = 0;       // 0: the image's columns and rows
    int nbpp = 8;
    int idlvl = 1, ialvl = 0, ilocRow = 0, ilocColumn = 0;
    std::string imag = "1.0 ";
    std::string isdwng;             // NITF 2.0: ISDWNG ("999998" adds ISDEVT)
    std::string udid, ixshd;        // extension records
    Bytes data;                     // the image data as stored

    int blockWidth() const { return nppbh ? nppbh : columns; }
    int blockHeight() const { return nppbv ? nppbv : rows; }
};

struct NitfText {
    std::string id = "TXT1", title = "A title", format = "STA";
    std::string data;
};

// Where the writer put things: offsets from the start of the file.
struct NitfWritten {
    Bytes bytes;
    std::map<std::string, size_t> headerFields;   // name -> offset
    std::vector<size_t> imageSubheaders, imageData;
    std::vector<std::map<std::string, size_t>> imageFields;   // name -> offset in the file
    std::vector<size_t> textData;
};

struct NitfFile {
    bool version20 = false;
    std::string fsdwng;             // NITF 2.0: "999998" adds FSDEVT and moves HL to 394
    std::string ostaid = "STATION", fdt = "20240102030405", ftitle = "Test file", oname = "Tester",
                ophone = "555 0100";
    std::string clevel = "03";
    unsigned char background[3] = {1, 2, 3};
    std::string udhd, xhd;
    std::vector<NitfImage> images;
    std::vector<NitfText> texts;
    Bytes udhdBinary;               // appended to udhd as it stands (RPF header)

    NitfWritten write() const;
};

// Samples of each band, row after row, laid out as the image's blocks of its
// image mode, big-endian, NBPP bits a sample; bit-packed blocks end on a
// whole byte. Pixels of partial blocks beyond the image are 0.
Bytes layoutSamples(const NitfImage& image, const std::vector<std::vector<uint64_t>>& bands);

// The stored blocks of a layout, blockBytes each.
std::vector<Bytes> splitBlocks(const Bytes& data, size_t blockBytes);

// The data of a masked image (IC NM, M3, ...): mask header, pad value, a
// block mask record for each block given (0xFFFFFFFF for a missing one),
// then the present blocks one after the other.
struct BlockMask {
    std::vector<bool> missing;      // by record
    int padBits = 0;                // TPXCDLNTH
    uint64_t padValue = 0;
};
Bytes maskedData(const std::vector<Bytes>& blocks, const BlockMask& mask);

// RPF: the file header's RPFHDR extension with the location section at a
// file offset, the location section listing components {id, length,
// location}, and a compression lookup subsection with four VQ tables.
std::string rpfHeader(uint32_t locationSection);
Bytes rpfLocationSection(const std::vector<std::vector<uint32_t>>& components);
Bytes compressionLookup(const std::vector<Bytes>& tables);

// A baseline JPEG stream of 8-bit pixels (components bytes a pixel).
// quantisation: a table (natural order) used as it stands instead of the
// quality's tables; abbreviated: the stream carries no tables.
struct JpegOptions {
    int quality = 90;
    const unsigned short* quantisation = nullptr;
    bool abbreviated = false;
};
Bytes jpegStream(int width, int height, int components, const Bytes& pixels, const JpegOptions& options = {});
// The pixels libjpeg decodes from a complete stream; empty when it fails.
Bytes jpegPixels(const Bytes& stream, int& width, int& height, int& components);

// An image of `bands` bands of pattern samples (MONO for one band, MULTI
// otherwise) in blocks of the size given.
NitfImage patternImage(int rows, int columns, int bands, int nbpp, char imode, int blockWidth, int blockHeight);

// VQ look-up tables whose entry e holds, for kernel row k, the bytes e * 3 + k * 16 + i.
std::vector<Bytes> vqTables();
// A 256 x 512 C4 RPF file of two blocks: the first holds code(row, column)
// at each code position, the second codes 0; its location section places
// the look-up tables (unless withTables is false) and the spatial data
// subsection inside the image data.
Bytes rpfVQFile(int (*code)(int row, int column), bool withTables = true);

// The text cut or padded with blanks to the width.
std::string padded(const std::string& text, size_t width);

// An RPC00B record (success flag '1' or '0') with the offsets and scales
// given (LINE_OFF to HEIGHT_SCALE, 66 characters) and the coefficients of
// the four tables, 0 where a table has fewer than 20.
std::string rpc00b(char success, const std::vector<double>& lineNumerator, const std::vector<double>& lineDenominator,
                   const std::vector<double>& sampleNumerator, const std::vector<double>& sampleDenominator,
                   const std::string& offsetsAndScales);
// LINE_OFF 0, SAMP_OFF 0, LAT_OFF 0, LONG_OFF 0, HEIGHT_OFF 12, scales 1.
extern const std::string kUnitOffsets;

// Values 0 .. 2^bits - 1 that differ from pixel to pixel and band to band.
std::vector<uint64_t> patternSamples(int rows, int columns, int bits, int band);

} // namespace nitf_test
