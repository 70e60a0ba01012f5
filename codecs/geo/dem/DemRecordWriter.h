#ifndef CODECS_GEO_DEM_DEMRECORDWRITER_H
#define CODECS_GEO_DEM_DEMRECORDWRITER_H

// The records of a DEM file written from its parsed form: record A from a
// header, the records B of a profile, record C from the header's accuracy
// groups. Records are plain 1024-character blocks without line breaks.

namespace Imbra {
class SeekableDataStreamInterface;
}

class DEMHeader;
class DEMProfile;
class DemRecord;

// Optional fields only when present; the corner's raw text when the header
// has no corner angles.
void formatHeaderRecord(const DEMHeader& header, DemRecord& record);

// The profile's first record (146 counts) and as many continuation records
// (170 counts each) as its elevations need, each count
// trunc((value - local datum) / z resolution) and -32767 for a void cell or
// a value that gives no count. False when a write fails.
bool writeProfileRecords(const DEMProfile& profile, double zResolution, Imbra::SeekableDataStreamInterface& stream);

void formatAccuracyRecord(const DEMHeader& header, DemRecord& record);

#endif
