#ifndef CODECS_GEO_ARCINFO_BINARY_GRID_BAIGRIDPROJECTION_H
#define CODECS_GEO_ARCINFO_BINARY_GRID_BAIGRIDPROJECTION_H

// The projection keywords of a grid's "prj.adf": a text of keyword and value
// tokens. A token stands for a keyword, and a value for a name of a code
// table, when it is a leading part of it without regard to case ("Proj" is
// "Projection", "Old" is "Old Hawaii Datum").

#include <string>
#include <vector>

struct BAIGridProjectionInfo {
    enum Projection {
        OtherProjection = 0,
        Geographic = 1,
        Utm = 2,
        StatePlane = 3,
        Albers = 4,
        ObliqueMercator = 5,
        LambertAzimuthal = 6
    };
    enum Datum { OtherDatum = 0, Nad83 = 1, Nad27 = 2, Wgs72 = 3, Wgs84 = 4, OldHawaii = 5, PuertoRico = 6 };
    enum Units { OtherUnits = 0, Meters = 1, DecimalDegrees = 2 };

    // Codes of keywords the file lacks stay 0.
    int projection = OtherProjection;
    int datum = OtherDatum;
    int verticalUnits = 0; // whatever "Zunits" says
    int units = OtherUnits;
    int spheroid = 0; // 1 GRS80
    double xShift = 0;
    double yShift = 0;
    bool hasZone = false;
    int zone = 0;
};

// The keywords of the text's tokens (split at blanks, tabs and line ends).
BAIGridProjectionInfo parseBAIGridProjection(const std::string& text);

// The index of the first token that is a leading part of key, -1 when none.
int findStringInList(const std::vector<std::string>& list, const std::string& key);

#endif
