/*
 * Converts geocentric latitudes to geodetic ones and MGRS grid references to UTM coordinates.
 * parseMGRS splits the text into zone, letters and offsets within a 100 km square, and reports
 * problems as combined error bits. mgrsToUTM calls it first, then places the square from its
 * letters and returns 1 for success or 0 for failure.
 */
#include "codecs/geo/nitf/NITFCoordinates.h"

#include <cctype>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kGeocentricToGeodetic = 1.0067394967565868;
constexpr double kSquare = 100000.0;
constexpr double kTwoMillion = 2000000.0;

enum Letter { A = 0, H = 7, I = 8, J = 9, N = 13, O = 14, R = 17, S = 18, V = 21, X = 23, Z = 25 };

// The smallest northing of each latitude band C to X (I and O are no bands); -1 for none.
double bandMinimumNorthing(int band)
{
    static const double minimum[26] = {-1,        -1,        1100000.0, 2000000.0, 2800000.0, 3700000.0, 4600000.0,
                                       5500000.0, -1,        6400000.0, 7300000.0, 8200000.0, 9100000.0, 0.0,
                                       -1,        800000.0,  1700000.0, 2600000.0, 3500000.0, 4400000.0, 5300000.0,
                                       6200000.0, 7000000.0, 7900000.0, -1,        -1};
    return band >= 0 && band < 26 ? minimum[band] : -1;
}

} // namespace

double geocentricToGeodetic(double latitude)
{
    // Latitudes are in degrees: 0 stays 0, and 45 becomes about 45.19.
    return std::atan(std::tan(latitude * kPi / 180.0) * kGeocentricToGeodetic) * 180.0 / kPi;
}

int parseMGRS(const char* text, int& zone, int letters[3], double& easting, double& northing, int& precision)
{
    zone = 0;
    easting = northing = 0;
    precision = 0;
    if (!text)
        return MgrsZoneError;
    const char* p = text;
    while (*p == ' ')
        ++p;
    int errors = 0;
    int digits = 0;
    while (std::isdigit(static_cast<unsigned char>(p[digits])))
        ++digits;
    if (digits > 2) {
        errors |= MgrsZoneError;
    } else if (digits > 0) {
        zone = digits == 1 ? p[0] - '0' : (p[0] - '0') * 10 + (p[1] - '0');
        if (zone < 1 || zone > 60)
            errors |= MgrsZoneError;
    }
    p += digits;
    for (int i = 0; i < 3; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        // The terminating null is no letter either, so short text ends the scan here.
        if (!std::isalpha(c))
            return errors | MgrsLetterError;
        letters[i] = std::toupper(c) - 'A';
        if (letters[i] == I || letters[i] == O)
            errors |= MgrsLetterError;
    }
    if (std::isalpha(static_cast<unsigned char>(p[3])))
        errors |= MgrsLetterError;
    p += 3;
    int count = 0;
    while (std::isdigit(static_cast<unsigned char>(p[count])))
        ++count;
    // The digits are split evenly between easting and northing, at most five each.
    if (count % 2 != 0 || count > 10)
        return errors | MgrsDigitError;
    precision = count / 2;
    if (precision > 0) {
        // "123456" has precision 3 and unit 100, giving 12300 and 45600; with no digits both
        // offsets stay 0.
        const double unit = std::pow(10.0, 5 - precision);
        double e = 0, n = 0;
        for (int i = 0; i < precision; ++i) {
            e = e * 10 + (p[i] - '0');
            n = n * 10 + (p[precision + i] - '0');
        }
        easting = e * unit;
        northing = n * unit;
    }
    return errors;
}

int mgrsToUTM(const char* text, int& zone, char& hemisphere, double& easting, double& northing)
{
    int letters[3] = {0, 0, 0};
    int precision = 0;
    double squareEasting = 0, squareNorthing = 0;
    // Text without zone digits parses with zone 0, which is refused here. A failure may leave zone
    // and hemisphere changed, but never easting or northing.
    if (parseMGRS(text, zone, letters, squareEasting, squareNorthing, precision) != 0 || zone == 0)
        return 0;
    const int band = letters[0], column = letters[1], row = letters[2];
    if (band == X && (zone == 32 || zone == 34 || zone == 36))
        return 0;
    hemisphere = band >= N ? 'N' : 'S';

    const int set = zone % 6 == 0 ? 6 : zone % 6;
    int low = A, high = H;
    if (set == 2 || set == 5) {
        low = J;
        high = R;
    } else if (set == 3 || set == 6) {
        low = S;
        high = Z;
    }
    // In even sets row F marks northing 0: 500000 + 1500000 wraps to 0.
    const double falseNorthing = set % 2 == 0 ? 1500000.0 : 0.0;
    if (column < low || column > high || row > V)
        return 0;

    double gridEasting = (column - low + 1) * kSquare;
    // The letter O is skipped, so P follows N: 700000 becomes 600000.
    if (low == J && column > O)
        gridEasting -= kSquare;
    double gridNorthing = row * kSquare + falseNorthing;
    if (row > O)
        gridNorthing -= kSquare;
    if (row > I)
        gridNorthing -= kSquare;
    if (gridNorthing >= kTwoMillion)
        gridNorthing -= kTwoMillion;

    const double minimum = bandMinimumNorthing(band);
    // Band N has a valid minimum of 0, so only negative values are refused.
    if (minimum < 0)
        return 0;
    double reduced = minimum;
    // Row letters repeat every 2000000 m. Band U starts at 5300000, reduced to 1300000; row A of
    // zone 33 gives -1300000, corrected to 700000, hence a northing of 6000000.
    while (reduced >= kTwoMillion)
        reduced -= kTwoMillion;
    double difference = gridNorthing - reduced;
    if (difference < 0)
        difference += kTwoMillion;
    easting = squareEasting + gridEasting;
    northing = squareNorthing + minimum + difference;
    return 1;
}
