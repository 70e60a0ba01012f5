// Landsat 7 Fast-L7A products made from the format's description: a header
// file of the ADM, RAD and GEO records (1,536 bytes each, fields at their
// columns, a line feed ending every 80-column line, or CR LF) and one raw
// band file per band, with a known pattern of samples.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/FileBytes.h"

namespace fast_test {

using lumora_test::Bytes;

struct FastBand {
    char code;
    // Written to disk under the whole name, while the header field takes only its first 29
    // characters.
    std::string fileName;   // as the header writes it
};

struct FastProduct {
    std::string scene = "L71020030";
    std::string headerSuffix = "HRF";   // HRF, HTM or HPN
    int pixels = 13;
    int lines = 7;
    // The corner and centre records are worked out from this count, but the band files still hold
    // only `lines` rows.
    int frameLines = 0;                 // the second LINES PER BAND number; 0: lines
    // The position in this list, not the band code, picks the sample pattern: the first entry is
    // band 0 of fastSample whatever its code.
    std::vector<FastBand> bands;        // empty: bands 1, 2, 3 named after the scene
    std::string bandsPresent;           // empty: the band codes
    bool crlf = false;
    bool gainsFirst = false;
    std::string productType = "MAP ORIENTED";
    std::string resampling = "CC";
    std::string projection = "UTM";
    std::string ellipsoid = "WGS84";
    std::string datum = "WGS84";
    int zone = 17;
    double pixelSize = 30.0;
    double upperLeftEasting = 500000.0;  // centre of the upper-left pixel
    double upperLeftNorthing = 4400000.0;
    std::string acquisitionDate = "20000602";
};

// The band file name of a code, as Fast-L7A products name them.
inline std::string bandFileName(const std::string& scene, char code)
{
    // Code '3' gives "_B30.FST"; 'L' and 'H' give "_B61.FST" and "_B62.FST".
    const std::string suffix = code == 'L' ? "61" : code == 'H' ? "62" : std::string(1, code) + "0";
    return scene + "_B" + suffix + ".FST";
}

inline std::vector<FastBand> bandsOf(const FastProduct& product)
{
    if (!product.bands.empty())
        return product.bands;
    std::vector<FastBand> bands;
    for (char code : std::string("123"))
        bands.push_back({code, bandFileName(product.scene, code)});
    return bands;
}

inline std::string headerFileName(const FastProduct& product)
{
    return product.scene + "_" + product.headerSuffix + ".FST";
}

// Sample of the band at (column, row).
inline unsigned char fastSample(int band, int column, int row)
{
    // The sum wraps at 256: band 2, column 12, row 6 gives 84 + 18 + 100 + 1 = 203, while band 4
    // at the same place gives 303, stored as 47.
    return static_cast<unsigned char>((column * 7 + row * 3 + band * 50 + 1) & 255);
}

// Rows follow each other without padding, so a sample lies at row * pixels + column; the default
// 13 by 7 product makes 91 bytes per band.
inline Bytes fastBandBytes(const FastProduct& product, int band)
{
    Bytes bytes;
    bytes.reserve(static_cast<size_t>(product.pixels) * static_cast<size_t>(product.lines));
    for (int row = 0; row < product.lines; ++row)
        for (int column = 0; column < product.pixels; ++column)
            bytes.push_back(fastSample(band, column, row));
    return bytes;
}

namespace detail {

// Overwrites in place, so the record keeps its length only while the text ends inside it. A text
// that crosses the end of an 80-column line would also replace that line's feed.
inline void put(std::string& record, size_t at, const std::string& text) { record.replace(at, text.size(), text); }

inline std::string format(const char* pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

inline std::string formatInteger(const char* pattern, long value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// Degrees, minutes and seconds of an angle in the header's corner layout.
inline std::string angleText(double angle, int degreeWidth, char positive, char negative)
{
    // The sign is carried by the letter alone. With a width of 3, -80.875 becomes 080 degrees, 52
    // minutes and 30 seconds: "0805230.0000W". Zero takes the positive letter.
    double value = angle < 0 ? -angle : angle;
    const int degrees = static_cast<int>(value);
    value = (value - degrees) * 60.0;
    const int minutes = static_cast<int>(value);
    const double seconds = (value - minutes) * 60.0;
    char text[32];
    std::snprintf(text, sizeof text, "%0*d%02d%07.4f%c", degreeWidth, degrees, minutes, seconds,
                  angle < 0 ? negative : positive);
    return text;
}

inline std::string cornerText(double longitude, double latitude, double easting, double northing)
{
    return angleText(longitude, 3, 'E', 'W') + " " + angleText(latitude, 2, 'N', 'S') + " " +
           format("%13.3f", easting) + " " + format("%13.3f", northing);
}

inline std::string blankRecord()
{
    std::string record(1536, ' ');
    // Feeds stand at offsets 79, 159 up to 1519, which makes 19 full lines; the last 16 columns,
    // from 1520, have no feed of their own.
    for (size_t line = 79; line < record.size(); line += 80)
        record[line] = '\n';
    return record;
}

} // namespace detail

inline Bytes fastHeaderBytes(const FastProduct& product)
{
    using namespace detail;
    const std::vector<FastBand> bands = bandsOf(product);
    std::string codes = product.bandsPresent;
    if (codes.empty())
        for (const FastBand& band : bands)
            codes.push_back(band.code);
    // From here on the frame count is a real number of lines: with frameLines at 0 the header
    // repeats `lines`, so the default reads "7/    7" after its padding.
    const int frameLines = product.frameLines > 0 ? product.frameLines : product.lines;

    std::string adm = blankRecord();
    put(adm, 0, "REQ ID =0123456789012345678");
    put(adm, 28, " LOC =020/030");
    put(adm, 51, " ACQUISITION DATE =" + product.acquisitionDate);
    put(adm, 80, "SATELLITE =LANDSAT7");
    put(adm, 101, " SENSOR =ETM+");
    put(adm, 120, " SENSOR MODE =NORMAL");
    put(adm, 140, " LOOK ANGLE =" + format("%6.2f", 1.25));
    put(adm, 183, " LOCATION =020/031");
    put(adm, 640, "PRODUCT TYPE =" + product.productType);
    put(adm, 672, " PRODUCT SIZE =FULL SCENE");
    put(adm, 720, "TYPE OF PROCESSING =SYSTEMATIC");
    put(adm, 751, " RESAMPLING =" + product.resampling);
    put(adm, 824, " PIXELS PER LINE =" + formatInteger("%5ld", product.pixels));
    put(adm, 847, " LINES PER BAND =" + formatInteger("%5ld", product.lines) + "/" + formatInteger("%5ld", frameLines));
    // Widened to long before multiplying, so the product is not formed in int.
    put(adm, 919, " REC SIZE  =" + formatInteger("%9ld", long(product.pixels) * product.lines));
    put(adm, 940, " PIXEL SIZE =" + format("%6.2f", product.pixelSize));
    put(adm, 960, "OUTPUT BITS PER PIXEL = 8");
    put(adm, 985, " ACQUIRED BITS PER PIXEL = 8");
    put(adm, 1040, "BANDS PRESENT =" + codes.substr(0, 32));
    // Columns of the name values; each label, ten characters long, starts ten columns earlier. A
    // name cut to 29 characters ends just before the next label (1130 + 29 = 1159) or the line
    // feed (1169 + 29 = 1198). Bands after the ninth get no entry here, though their files are
    // still written.
    const size_t names[] = {1130, 1169, 1210, 1249, 1290, 1329, 1370, 1409, 1450};
    for (size_t i = 0; i < bands.size() && i < 9; ++i) {
        put(adm, names[i] - 10, "FILENAME =");
        put(adm, names[i], bands[i].fileName.substr(0, 29));
    }
    put(adm, 1520, "REV         L7A");

    std::string rad = blankRecord();
    put(rad, 0, product.gainsFirst ? "GAINS AND BIASES IN ASCENDING BAND NUMBER ORDER"
                                   : "BIASES AND GAINS IN ASCENDING BAND NUMBER ORDER");
    // One line per band from offset 80 on: bias -1.5 and gain 0.75 first, bias -8.5 and gain 7.75
    // last. gainsFirst swaps the two columns together with the title, so the values of a band stay
    // the same.
    for (int i = 0; i < 8; ++i) {
        const double bias = -1.5 - i, gain = 0.75 + i;
        put(rad, size_t(80) * (i + 1), format("%24.15f", product.gainsFirst ? gain : bias) + " " +
                                           format("%24.15f", product.gainsFirst ? bias : gain));
    }

    std::string geo = blankRecord();
    put(geo, 0, "GEOMETRIC DATA");
    put(geo, 14, " MAP PROJECTION =" + product.projection.substr(0, 4));
    put(geo, 35, " ELLIPSOID =" + product.ellipsoid.substr(0, 18));
    put(geo, 65, " DATUM =" + product.datum.substr(0, 6));
    put(geo, 80, "USGS PROJECTION PARAMETERS =");
    // The steps are uneven because a number of 24 columns may not run over a line feed: 134 + 24
    // ends at 158, and the next one starts at 160, past the feed at 159.
    const size_t parameters[] = {109, 134, 160, 185, 210, 240, 265, 290, 320, 345, 370, 400, 425, 450, 480};
    for (size_t i = 0; i < 15; ++i)
        put(geo, parameters[i], format("%24.15E", double(i) * 0.5));
    put(geo, 505, "USGS MAP ZONE =" + formatInteger("%6ld", product.zone));
    const double e0 = product.upperLeftEasting, n0 = product.upperLeftNorthing, size = product.pixelSize;
    // Corners are pixel centres, so the span is one pixel less than the count: 500000 + 12 * 30 =
    // 500360 and 4400000 - 6 * 30 = 4399820 for the defaults.
    const double e1 = e0 + (product.pixels - 1) * size, n1 = n0 - (frameLines - 1) * size;
    // The angles are constants and do not follow the eastings and northings, so a changed product
    // keeps the same longitudes and latitudes.
    put(geo, 560, "UL = " + cornerText(-81.0, 39.75, e0, n0));
    put(geo, 640, "UR = " + cornerText(-80.75, 39.75, e1, n0));
    put(geo, 720, "LR = " + cornerText(-80.75, 39.5, e1, n1));
    put(geo, 800, "LL = " + cornerText(-81.0, 39.5, e0, n1));
    put(geo, 880, "CENTER = " + cornerText(-80.875, 39.625, (e0 + e1) / 2, (n0 + n1) / 2) + " " +
                      formatInteger("%5ld", product.pixels / 2) + " " + formatInteger("%5ld", frameLines / 2));
    put(geo, 960, "OFFSET =" + formatInteger("%6ld", -12));
    put(geo, 974, " ORIENTATION ANGLE =" + format("%6.2f", 3.5));
    put(geo, 1040, "SUN ELEVATION ANGLE =" + format("%4.1f", 55.5));
    put(geo, 1065, " SUN AZIMUTH ANGLE =" + format("%5.1f", 123.4));

    std::string text = adm + rad + geo;
    // Done last, since the field columns above count one byte per line end. Each record grows by
    // its 19 feeds, from 1,536 to 1,555 bytes.
    if (product.crlf) {
        std::string crlf;
        for (char c : text) {
            if (c == '\n')
                crlf.push_back('\r');
            crlf.push_back(c);
        }
        text = crlf;
    }
    return Bytes(text.begin(), text.end());
}

// Writes the header and every band file into the folder (a path ending in
// "/"); the header's path.
inline std::string writeFastProduct(const std::string& folder, const FastProduct& product)
{
    const std::vector<FastBand> bands = bandsOf(product);
    // The same bandsOf list, in the same order, feeds the header, so the file names on disk and in
    // the header belong together.
    for (size_t i = 0; i < bands.size(); ++i)
        lumora_test::writeBytes(folder + bands[i].fileName, fastBandBytes(product, static_cast<int>(i)));
    const std::string header = folder + headerFileName(product);
    lumora_test::writeBytes(header, fastHeaderBytes(product));
    return header;
}

} // namespace fast_test
