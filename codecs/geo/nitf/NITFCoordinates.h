#ifndef CODECS_GEO_NITF_NITFCOORDINATES_H
#define CODECS_GEO_NITF_NITFCOORDINATES_H

// The coordinate conversions that NITF image corner coordinates need.

// A geocentric latitude in degrees as a geodetic (WGS 84) latitude in degrees.
double geocentricToGeodetic(double latitude);

// Error flags of parseMGRS; 0 is success.
enum MgrsError { MgrsZoneError = 1, MgrsLetterError = 2, MgrsDigitError = 4 };

// Parses an MGRS reference such as "33UXP0437548792": zone (0 when it has
// none), the three letters (0 for A to 25 for Z), easting and northing in
// metres within the 100 km square and the precision (digits per number).
int parseMGRS(const char* text, int& zone, int letters[3], double& easting, double& northing, int& precision);

// The UTM position of an MGRS reference on the WGS 84 ellipsoid: 1 on
// success, 0 for a reference that is not valid (polar references included).
int mgrsToUTM(const char* text, int& zone, char& hemisphere, double& easting, double& northing);

#endif
