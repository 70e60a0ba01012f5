#ifndef CODECS_GEO_DEM_DEMDATUMS_H
#define CODECS_GEO_DEM_DEMDATUMS_H

// Horizontal datums as record A numbers them (1 NAD 27, 2 WGS 72, 3 WGS 84,
// 4 NAD 83, 5 Old Hawaii, 6 Puerto Rico) and as the EPSG tables do (1 NAD27,
// 2 NAD83, 3 WGS72, 4 WGS84, 5 Old Hawaiian, 6 Puerto Rico); 0 for none.

int datumCodeOfDemHorizontalDatum(int horizontalDatum);
int demHorizontalDatumOf(int datumCode);

#endif
