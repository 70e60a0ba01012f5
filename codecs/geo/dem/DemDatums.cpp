/*
 * Translates horizontal datum codes between record A's numbering and that of the EPSG tables by
 * scanning one table of pairs in either direction; unpaired codes give 0.
 */
#include "codecs/geo/dem/DemDatums.h"

namespace {

struct DatumPair {
    int dem;
    int epsgTables;
};

const DatumPair kDatums[] = {{1, 1}, {2, 3}, {3, 4}, {4, 2}, {5, 5}, {6, 6}};

} // namespace

int datumCodeOfDemHorizontalDatum(int horizontalDatum)
{
    for (const DatumPair& pair : kDatums)
        if (pair.dem == horizontalDatum)
            return pair.epsgTables;
    return 0;
}

int demHorizontalDatumOf(int datumCode)
{
    for (const DatumPair& pair : kDatums)
        if (pair.epsgTables == datumCode)
            return pair.dem;
    return 0;
}
