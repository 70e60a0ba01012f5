#pragma once
// A calendar date with an optional time of day, as date properties hold it.
// A time part of -1 means the value is a date alone.

#include <string>

#include "platform/fdo/FdoTypes.h"

struct FdoDateTime {
    FdoInt32 year = 1;
    FdoInt32 month = 1;
    FdoInt32 day = 1;
    FdoInt32 hour = -1;
    FdoInt32 minute = -1;
    FdoDouble seconds = -1;

    FdoDateTime() = default;
    FdoDateTime(FdoInt32 y, FdoInt32 m, FdoInt32 d) : year(y), month(m), day(d) {}

    bool HasTime() const { return hour >= 0; }
    // A real day of the Gregorian calendar (years 1 to 9999) and, when
    // there is a time, a real time of day.
    bool IsValid() const;

    // "YYYY-MM-DD", or "YYYY-MM-DDTHH:MM:SS" with the seconds' fraction when
    // there is one. FromText reads that form back; false for any other text.
    std::string ToText() const;
    static bool FromText(const std::string& text, FdoDateTime& value);

    bool operator==(const FdoDateTime& other) const;
};
