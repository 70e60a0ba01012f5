/*
 * Lays header, profile and accuracy values out at fixed offsets in DEM records. The small put
 * helpers each place one kind of value at an offset chosen by the caller, and an absent optional
 * value leaves its characters untouched, so a record has to be cleared before it is filled. The
 * two format functions leave writing to their caller, while writeProfileRecords fills a single
 * buffer, writes it and reuses it until the elevations run out.
 */
#include "codecs/geo/dem/DemRecordWriter.h"

#include <algorithm>
#include <cmath>

#include "codecs/geo/dem/DEMHeader.h"
#include "codecs/geo/dem/DEMProfile.h"
#include "codecs/geo/dem/DemRecord.h"
#include "imbra/codec/DataStream.h"

using namespace Imbra;

namespace {

constexpr int kVoidCount = -32767;
// Counts are 6 characters wide, so offsets 144 to 1014 hold (1014 - 144) / 6 + 1 = 146 of them and
// offsets 0 to 1014 hold 170. A count at 1014 ends at 1019; the last four characters of a record
// carry none.
constexpr int kFirstCountOffset = 144;
constexpr int kLastCountOffset = 1014;

// D24.15: every real of records A and B but the resolutions and the datum shift.
void putReal(DemRecord& record, int offset, double value) { record.putExponent(offset, 24, 15, value, 'D'); }

// Takes 4 + 2 + 7 = 13 characters, so a longitude at 109 ends just before the latitude at 122, and
// the pair fills the same 26 characters as the raw corner text.
void putAngle(DemRecord& record, int offset, const DemAngle& angle)
{
    record.putInteger(offset, 4, angle.degrees);
    record.putInteger(offset + 4, 2, angle.minutes);
    record.putFixed(offset + 6, 7, 4, angle.seconds);
}

void putOptional(DemRecord& record, int offset, int width, const std::optional<int>& value)
{
    if (value)
        record.putInteger(offset, width, *value);
}

void putContour(DemRecord& record, int offset, const std::optional<DemContourInterval>& contour)
{
    if (!contour)
        return;
    record.putInteger(offset, 5, contour->interval);
    record.putInteger(offset + 5, 1, contour->units);
}

// Five fields of 6 characters make a group 30 wide, which is why the second group starts at 30.
// The error and size fields are written even when the group is marked 0 for not present.
void putAccuracyGroup(DemRecord& record, int offset, const DemAccuracyGroup& group)
{
    record.putInteger(offset, 6, group.present ? 1 : 0);
    record.putInteger(offset + 6, 6, group.xError);
    record.putInteger(offset + 12, 6, group.yError);
    record.putInteger(offset + 18, 6, group.zError);
    record.putInteger(offset + 24, 6, group.sampleSize);
}

int64_t countOf(const DEMProfile& profile, int index, double datum, double zResolution)
{
    if (profile.isVoid(index))
        return kVoidCount;
    // Truncation goes toward zero: with datum 10 and resolution 0.5, 12.7 gives 5 and 7.3 gives
    // -5. A zero resolution yields an infinity or NaN, which the next test turns into the void
    // count.
    const double count = std::trunc((double(profile.value(index)) - datum) / zResolution);
    if (!std::isfinite(count))
        return kVoidCount;
    // The clamp comes before the cast because converting a double beyond the range of int64_t is
    // undefined.
    return static_cast<int64_t>(std::clamp(count, -1e15, 1e15));
}

bool writeRecord(SeekableDataStreamInterface& stream, const DemRecord& record)
{
    return stream.write(DemRecord::Length, record.data());
}

} // namespace

void formatHeaderRecord(const DEMHeader& header, DemRecord& record)
{
    const DemHeaderFields& f = header.fields();
    record.clear();
    record.putText(0, 40, f.fileName);
    record.putText(40, 69, f.freeText);
    if (f.corner) {
        putAngle(record, 109, f.corner->longitude);
        putAngle(record, 122, f.corner->latitude);
    } else {
        record.putText(109, 26, f.cornerText);
    }
    if (f.processCode)
        record.putCharacter(135, *f.processCode);
    record.putCharacter(136, f.filler);
    if (f.sectionalIndicator)
        record.putText(137, 3, *f.sectionalIndicator);
    if (f.originCode)
        record.putText(140, 4, *f.originCode);
    putOptional(record, 144, 6, f.level);
    record.putInteger(150, 6, f.elevationPattern);
    record.putInteger(156, 6, f.referenceSystem);
    record.putInteger(162, 6, f.zone);
    // Fifteen reals of 24 characters run from 168 to 527, right up to the units field at 528.
    for (int i = 0; i < 15; ++i)
        putReal(record, 168 + 24 * i, f.projection[i]);
    record.putInteger(528, 6, f.planimetricUnits);
    record.putInteger(534, 6, f.elevationUnits);
    record.putInteger(540, 6, f.sides);
    // A corner takes 48 characters, x then y, so the four of them end at 737, just before the
    // minimum elevation.
    for (int i = 0; i < 4; ++i) {
        putReal(record, 546 + 48 * i, f.corners[i].x);
        putReal(record, 570 + 48 * i, f.corners[i].y);
    }
    putReal(record, 738, f.minimumElevation);
    putReal(record, 762, f.maximumElevation);
    putReal(record, 786, f.angle);
    record.putInteger(810, 6, f.accuracy ? 1 : 0);
    record.putExponent(816, 12, 6, f.xResolution, 'E');
    record.putExponent(828, 12, 6, f.yResolution, 'E');
    record.putExponent(840, 12, 6, f.zResolution, 'E');
    record.putInteger(852, 6, f.profileRows);
    record.putInteger(858, 6, f.profileColumns);
    putContour(record, 864, f.largestContour);
    putContour(record, 870, f.smallestContour);
    putOptional(record, 876, 4, f.sourceYear);
    putOptional(record, 880, 4, f.revisionYear);
    if (f.inspectionFlag)
        record.putCharacter(884, *f.inspectionFlag);
    putOptional(record, 885, 1, f.validationFlag);
    const int percentVoid = f.percentVoid.value_or(0);
    // A positive void percentage forces the 2 bit on and keeps the low bit of the stored flag: 1
    // becomes 3, while 0 or an absent flag becomes 2. Otherwise the stored flag goes out
    // unchanged; it is known to exist there, since the outer condition has already ruled out its
    // absence.
    if (f.suspectAndVoid || percentVoid > 0)
        record.putInteger(886, 2, percentVoid > 0 ? (f.suspectAndVoid.value_or(0) & 1) + 2 : *f.suspectAndVoid);
    putOptional(record, 888, 2, f.verticalDatum);
    putOptional(record, 890, 2, f.horizontalDatum);
    putOptional(record, 892, 4, f.edition);
    putOptional(record, 896, 4, f.percentVoid);
    if (f.edgeMatch)
        for (int i = 0; i < 4; ++i)
            record.putInteger(900 + 2 * i, 2, (*f.edgeMatch)[static_cast<size_t>(i)]);
    if (f.verticalDatumShift)
        record.putFixed(908, 7, 2, *f.verticalDatumShift);
}

bool writeProfileRecords(const DEMProfile& profile, double zResolution, SeekableDataStreamInterface& stream)
{
    DemRecord record;
    record.putInteger(0, 6, profile.rowIdentifier());
    record.putInteger(6, 6, profile.columnIdentifier());
    record.putInteger(12, 6, profile.elevationRows());
    record.putInteger(18, 6, profile.elevationColumns());
    putReal(record, 24, profile.firstPosition().x);
    putReal(record, 48, profile.firstPosition().y);
    putReal(record, 72, profile.localDatum());
    putReal(record, 96, profile.minimum());
    putReal(record, 120, profile.maximum());
    const double datum = profile.localDatum();
    int offset = kFirstCountOffset;
    for (int i = 0; i < profile.length(); ++i) {
        // A full record is written when a further count needs room, not when it fills up. A
        // profile of exactly 146 elevations therefore gives one record, and the 147th starts a
        // continuation at offset 0. If a write fails, records written earlier stay in the stream.
        if (offset > kLastCountOffset) {
            if (!writeRecord(stream, record))
                return false;
            record.clear();
            offset = 0;
        }
        record.putInteger(offset, 6, countOf(profile, i, datum, zResolution));
        offset += 6;
    }
    // The last record is still pending here, and so is the only one of a profile without
    // elevations.
    return writeRecord(stream, record);
}

void formatAccuracyRecord(const DEMHeader& header, DemRecord& record)
{
    record.clear();
    putAccuracyGroup(record, 0, header.fields().accuracyGroups[0]);
    putAccuracyGroup(record, 30, header.fields().accuracyGroups[1]);
}
