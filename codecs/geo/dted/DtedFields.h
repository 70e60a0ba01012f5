#ifndef CODECS_GEO_DTED_DTEDFIELDS_H
#define CODECS_GEO_DTED_DTEDFIELDS_H

// The fixed-width ASCII fields of DTED header records, each read from its
// bytes alone: numbers in decimal (blanks and an empty field read 0),
// texts as they stand, dates as YYMM and angles as degrees, minutes,
// seconds and a hemisphere letter.

#include <string>

struct DtedAngle {
    enum Hemisphere { NoHemisphere = 0, West = 1, East = 2, North = 3, South = 4 };

    int degrees = 0;
    int minutes = 0;
    double seconds = 0;
    int hemisphere = NoHemisphere;

    // Negative west and south.
    double arcSeconds() const;
};

// A year and month; -1 until parsed. The day is never given.
struct DtedDate {
    int year = -1;
    int month = -1;
    int day = -1;
};

namespace DtedFields {

int integer(const char* field, int width);
double real(const char* field, int width);
// Up to the width or a zero byte; trailing blanks are kept.
std::string text(const char* field, int width);
// Width 4 (YYMM) only; other widths leave the date unset.
DtedDate yearAndMonth(const char* field, int width);
// Widths 7 (DDMMSSH), 8 (DDDMMSSH), 9 (DDMMSS.SH) and 10 (DDDMMSS.SH);
// other widths leave the angle 0. Only upper-case hemisphere letters count.
DtedAngle angle(const char* field, int width);
// At least one digit, else only digits, blanks, at most one '.', and a
// sign in the first position.
bool isNumeric(const char* field, int width);

} // namespace DtedFields

#endif
