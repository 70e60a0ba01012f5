// Reading version-1 and version-2 SDF files written byte by byte by the test writer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "SdfFixtureWriter.h"
#include "SdfTestFiles.h"
#include "converter/SpatialDataFile.h"

namespace {

// One record as the walk saw it. The strings and points are copies, so they can be compared after
// the reader in readAll has gone out of scope. When contents are skipped, and for free blocks and
// other records, nothing but the type is filled in.
struct ReadObject {
    int type = SdfObjectType_Other;
    std::string name, key, url;
    std::vector<std::uint32_t> counts;   // one entry per part (one for single-part objects)
    SdfPairs points;
};

// If opening fails, endStatus stays 0 and objects stays empty, so a test that looks at endStatus
// alone cannot tell that the walk never began.
struct ReadResult {
    std::uint32_t openStatus = 0;
    std::uint32_t endStatus = 0;
    std::vector<ReadObject> objects;   // object records, free blocks and other records in file order
};

// n counts points, not doubles, so p must hold 2 * n values as x, y, x, y. With n of 0 the pointer
// is not touched, which lets a null pointer through.
SdfPairs toPairs(std::uint32_t n, const double* p)
{
    SdfPairs out;
    for (std::uint32_t i = 0; i < n; ++i)
        out.emplace_back(p[2 * i], p[2 * i + 1]);
    return out;
}

// Reads every record's strings and coordinates and moves on.
std::uint32_t readCurrent(SpatialDataFile& file, int type, ReadObject& object)
{
    object.type = type;
    // These two kinds have no strings or coordinates to ask for. Returning the reader's status
    // rather than 0 keeps an earlier error from being lost.
    if (type == SdfObjectType_FreeBlock || type == SdfObjectType_Other)
        return file.Status();
    const char *name, *key, *url;
    // The strings stand before the coordinates in a record, so they are read first.
    if (file.GetObjectInfo(name, key, url) != 0)
        return file.Status();
    object.name = name;
    object.key = key;
    object.url = url;
    std::uint32_t n = 0, parts = 0;
    const double* points = nullptr;
    const std::uint32_t* counts = nullptr;
    std::uint32_t status = 0;
    // Single-part kinds set n and leave counts null; the two multi-part kinds set parts and counts
    // and leave n at 0. The code after the switch tells the two groups apart by counts.
    switch (type) {
    case SdfObjectType_Point:
        status = file.GetPointCoordinates(points);
        n = 1;
        break;
    case SdfObjectType_PointList:
        status = file.GetPointListCoordinates(n, points);
        break;
    case SdfObjectType_Polyline:
        status = file.GetPolylineCoordinates(n, points);
        break;
    case SdfObjectType_Polygon:
        status = file.GetPolygonCoordinates(n, points);
        break;
    case SdfObjectType_PolyPolyline:
        status = file.GetPolyPolylineCoordinates(parts, counts, points);
        break;
    case SdfObjectType_PolyPolygon:
        status = file.GetPolyPolygonCoordinates(parts, counts, points);
        break;
    }
    if (status != 0)
        return status;
    // Multi-part points come as one flat array, so their number is the sum of the part counts:
    // counts of 2 and 3 give n = 5.
    if (counts) {
        object.counts.assign(counts, counts + parts);
        for (std::uint32_t c : object.counts)
            n += c;
    } else {
        object.counts = {n};
    }
    object.points = toPairs(n, points);
    return 0;
}

// Opens the file, starts a pass and collects records until a status other than 0 turns up. That
// status becomes endStatus: SdfStatus_EndOfData after a full walk, otherwise the error that
// stopped it. With readContents false the bodies are left unread and SearchToNextObject has to
// step over them by itself.
ReadResult readAll(const std::string& path, bool readContents = true)
{
    ReadResult result;
    std::uint32_t status;
    SpatialDataFile file(path.c_str(), SdfOpen_ReadOnly, status);
    result.openStatus = status;
    if (status != 0)
        return result;
    int type;
    std::uint64_t offset;
    status = file.BeginReading();
    // The first record's type comes from GetObjectType; for later ones SearchToNextObject delivers
    // it while moving on.
    if (status == 0)
        status = file.GetObjectType(type, offset);
    while (status == 0) {
        ReadObject object;
        // Set here as well as in readCurrent, which does not run when contents are skipped.
        object.type = type;
        if (readContents)
            status = readCurrent(file, type, object);
        // A record whose contents fail to read is not added, so objects holds the records before
        // the failure.
        if (status != 0)
            break;
        result.objects.push_back(object);
        status = file.SearchToNextObject(type, offset);
    }
    result.endStatus = status;
    return result;
}

const SdfObjectStrings kStrings{"name", "key-1", "http://x/y"};

}  // namespace

// Writes the same set of records in both versions and both precisions and compares three views of
// each file: a full read, a walk that skips the contents, and the header fields. The expected
// values are the same for the four cases except for the url, the version and the precision.
TEST(SpatialDataFile, EveryObjectKindReadsBackAsWrittenInBothVersionsAndPrecisions)
{
    struct Case { int major; int precision; };
    for (const Case c : {Case{2, 32}, Case{2, 64}, Case{1, 32}, Case{1, 64}}) {
        SCOPED_TRACE(testing::Message() << "major " << c.major << " precision " << c.precision);
        SdfTestFolder folder;
        const std::string path = folder.path("all.sdf");
        SdfEveryKindFixture(c.major, c.precision).save(path);

        const ReadResult r = readAll(path);
        ASSERT_EQ(r.openStatus, 0u);
        EXPECT_EQ(r.endStatus, SdfStatus_EndOfData);
        // The six entries other than 10 are the objects that objectCount reports further down; the
        // checks on names and points use their indexes 1, 2, 3, 5, 6 and 7.
        const std::vector<int> types = {10, 0, 1, 2, 10, 3, 4, 5, 10};
        // Fatal on purpose: the checks below index into objects and would run past its end if
        // records were lacking.
        ASSERT_EQ(r.objects.size(), types.size());
        for (std::size_t i = 0; i < types.size(); ++i)
            EXPECT_EQ(r.objects[i].type, types[i]) << i;

        // Version 1 gives no url, so the reader is expected to return an empty string there, not a
        // null pointer.
        const std::string url0 = c.major >= 2 ? "u0" : "";
        EXPECT_EQ(r.objects[1].name, "p");
        EXPECT_EQ(r.objects[1].key, "k0");
        EXPECT_EQ(r.objects[1].url, url0);
        EXPECT_EQ(r.objects[1].points, (SdfPairs{{1.5, -2.25}}));
        EXPECT_EQ(r.objects[2].points, (SdfPairs{{1, 2}, {3, 4}}));
        EXPECT_EQ(r.objects[3].points, (SdfPairs{{0, 0}, {10, 5}, {20, 0}}));
        // Two points in the first part and three in the second; the next line checks all five in
        // one flat list.
        EXPECT_EQ(r.objects[5].counts, (std::vector<std::uint32_t>{2, 3}));
        EXPECT_EQ(r.objects[5].points, (SdfPairs{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 5}}));
        EXPECT_EQ(r.objects[6].points, (SdfPairs{{0, 0}, {4, 0}, {4, 4}, {0, 0}}));
        EXPECT_EQ(r.objects[7].key, "k5");
        EXPECT_EQ(r.objects[7].counts, (std::vector<std::uint32_t>{4, 4}));
        // With counts of 4 and 4, index 5 is the second point of the second part.
        EXPECT_EQ(r.objects[7].points[5], (std::pair<double, double>{2, 1}));

        // Skipping every record unread visits the same records.
        const ReadResult skipped = readAll(path, false);
        EXPECT_EQ(skipped.endStatus, SdfStatus_EndOfData);
        ASSERT_EQ(skipped.objects.size(), types.size());
        for (std::size_t i = 0; i < types.size(); ++i)
            EXPECT_EQ(skipped.objects[i].type, types[i]) << i;

        // The values below belong to the header and are available right after opening, without
        // BeginReading.
        std::uint32_t status;
        SpatialDataFile file(path.c_str(), SdfOpen_ReadOnly, status);
        EXPECT_EQ(file.majorVersion, c.major);
        EXPECT_EQ(file.Precision(), c.precision);
        EXPECT_STREQ(file.Description(), "odd description");
        EXPECT_EQ(file.objectCount, 6u);
        EXPECT_TRUE(file.extentValid);
        EXPECT_TRUE(file.hasPoints && file.hasLines && file.hasPolygons);
        // The extent covers the objects together: minY of -2.25 comes from the single point and
        // maxX of 20 from the polyline.
        EXPECT_EQ(file.minX, 0);
        EXPECT_EQ(file.minY, -2.25);
        EXPECT_EQ(file.maxX, 20);
        EXPECT_EQ(file.maxY, 9);
        EXPECT_GT(file.freeBlockHead, 0u);
        EXPECT_EQ(file.GetCoordSysMetadata(), nullptr);
    }
}

// Builds small files by hand to see which values the reader falls back on, which versions it
// refuses and what status each kind of failed opening gives.
TEST(SpatialDataFile, HeaderDefaultsVersionsAndUnknownRecords)
{
    SdfTestFolder folder;
    {
        // No records 16 and 18; an unknown header record of odd length is skipped with its pad.
        SdfFixtureWriter w(2, 32);
        w.info();
        w.record(40, w.body().u8(1).u8(2).u8(3));
        w.endOfHeader();
        w.counted(SdfFixtureWriter::Polyline, kStrings, {{1, 2}, {3, 4}});
        w.finish();
        w.save(folder.path("defaults.sdf"));
        std::uint32_t status;
        SpatialDataFile file(folder.path("defaults.sdf").c_str(), SdfOpen_ReadOnly, status);
        ASSERT_EQ(status, 0u);
        EXPECT_EQ(file.majorVersion, 2);
        EXPECT_EQ(file.minorVersion, 0);
        EXPECT_EQ(file.Precision(), 32);
        // Without a description record the pointer is null, not an empty string.
        EXPECT_EQ(file.Description(), nullptr);
        const ReadResult r = readAll(folder.path("defaults.sdf"));
        ASSERT_EQ(r.objects.size(), 1u);
        EXPECT_EQ(r.objects[0].url, "http://x/y");
        EXPECT_EQ(r.objects[0].points, (SdfPairs{{1, 2}, {3, 4}}));
    }
    {
        SdfFixtureWriter w(3, 32);
        w.header();
        w.finish();
        w.save(folder.path("v3.sdf"));
        // The version is judged while opening, so no pass is started on this file.
        EXPECT_EQ(readAll(folder.path("v3.sdf")).openStatus, SdfStatus_UnsupportedVersion);
    }
    {
        // Only the info, end-of-header and end records.
        SdfFixtureWriter w(2, 32);
        w.header();
        w.finish();
        w.save(folder.path("empty.sdf"));
        std::uint32_t status;
        SpatialDataFile file(folder.path("empty.sdf").c_str(), SdfOpen_ReadOnly, status);
        ASSERT_EQ(status, 0u);
        EXPECT_EQ(file.objectCount, 0u);
        EXPECT_FALSE(file.extentValid);
        const ReadResult r = readAll(folder.path("empty.sdf"));
        // An empty file still opens and walks normally: the very first GetObjectType reports the
        // end of the data.
        EXPECT_TRUE(r.objects.empty());
        EXPECT_EQ(r.endStatus, SdfStatus_EndOfData);
    }
    EXPECT_EQ(readAll(folder.path("missing.sdf")).openStatus, SdfStatus_OpenFailed);
    // A path that names a directory must fail in the same way as one that does not exist.
    EXPECT_EQ(readAll(folder.dir().string()).openStatus, SdfStatus_OpenFailed);
    std::uint32_t status;
    // This file has just been opened read-only without trouble, so the status here comes from the
    // open mode and not from the contents.
    SpatialDataFile writable(folder.path("empty.sdf").c_str(), SdfOpen_ReadWrite, status);
    EXPECT_EQ(status, SdfStatus_NotSupported);
}

// Mixes long and short forms, odd and even bodies, and then checks the records that follow. If the
// reader miscounts a length or a pad byte, it starts the next record at the wrong place and the
// later names and points no longer match.
TEST(SpatialDataFile, LongFormsPadsAndLongStringsKeepTheReaderInStep)
{
    SdfTestFolder folder;
    SdfFixtureWriter w(2, 64);
    w.header();
    // 127 is the boundary case: that value in the length byte announces a 16-bit length after it,
    // so a string of exactly 127 bytes needs the long form too.
    const std::string longName(300, 'n'), longKey(127, 'k');
    // Strings of 300 and 127 bytes use the long string form; the body is in the long framing form.
    w.counted(SdfFixtureWriter::Polyline, {longName, longKey, "u"}, {{1, 1}, {2, 2}});
    // A short body written in the long form, and a body of odd length followed by its pad.
    SdfBody b = w.body();
    b.str("ab").str("c").str("", true).coord(7).coord(8);
    // The strings take 3, 2 and 3 bytes, the last being an empty one in the long form with a
    // 3-byte length. That makes 8, so the coordinates need no pad byte before them; the check
    // guards this sum against changes to the strings.
    ASSERT_EQ(b.size() % 2, 0u);
    w.record(SdfFixtureWriter::Point, b, true, -1, 7);   // and tag bits 9-7 set, which readers ignore
    w.point({"odd", "", ""}, 3, 4);   // strings of 4 + 1 + 1 bytes: even, no pad byte
    w.point({"od", "", ""}, 5, 6);    // 3 + 1 + 1 bytes: one pad byte inside the body
    w.record(SdfFixtureWriter::FreeBlock, w.body().u32(0).u8(9));   // odd body: pad after it
    // Comes last so that it reads back correctly only if the pad after the 5-byte free block was
    // stepped over.
    w.point({"last", "k", ""}, 9, 10);
    w.finish();
    w.save(folder.path("long.sdf"));

    const ReadResult r = readAll(folder.path("long.sdf"));
    EXPECT_EQ(r.endStatus, SdfStatus_EndOfData);
    ASSERT_EQ(r.objects.size(), 6u);
    // The reader keeps 255 bytes of a name. The key after it being intact shows that the other 45
    // bytes were skipped and not taken for the next string.
    EXPECT_EQ(r.objects[0].name, std::string(255, 'n'));
    EXPECT_EQ(r.objects[0].key, longKey);
    EXPECT_EQ(r.objects[0].url, "u");
    EXPECT_EQ(r.objects[0].points, (SdfPairs{{1, 1}, {2, 2}}));
    EXPECT_EQ(r.objects[1].name, "ab");
    EXPECT_EQ(r.objects[1].points, (SdfPairs{{7, 8}}));
    EXPECT_EQ(r.objects[2].points, (SdfPairs{{3, 4}}));
    EXPECT_EQ(r.objects[3].points, (SdfPairs{{5, 6}}));
    EXPECT_EQ(r.objects[4].type, SdfObjectType_FreeBlock);
    EXPECT_EQ(r.objects[5].name, "last");
    EXPECT_EQ(r.objects[5].points, (SdfPairs{{9, 10}}));
}

// In version 1 the extent of a multi-part record has to be worked out from its part counts,
// because the declared length is not relied on. The point at the end shows whether the reader
// arrived at the right place.
TEST(SpatialDataFile, VersionOneCountsFollowFromTheBodyAndMultiPartLengthsAreNotTrusted)
{
    SdfTestFolder folder;
    SdfFixtureWriter w(1, 32);
    w.header();
    w.counted(SdfFixtureWriter::Polyline, {"a", "b", "ignored"}, {{1, 2}, {3, 4}, {5, 6}});
    // The declared lengths of version-1 multi-part records are wrong on purpose.
    w.multiPart(SdfFixtureWriter::PolyPolyline, {"m", "k", ""}, {{{0, 0}, {1, 1}}, {{2, 2}, {3, 3}}}, 4);
    // One length is too short and one too long. This body has 6 bytes of strings, 2 for the number
    // of parts, 4 for one count and 32 for four points, 44 in all against a declared 200;
    // following that length would run past the next record.
    w.multiPart(SdfFixtureWriter::PolyPolygon, {"mp", "k2", ""}, {{{0, 0}, {1, 0}, {1, 1}, {0, 0}}}, 200);
    w.point({"after", "k3", ""}, 7, 8);
    w.finish();
    w.save(folder.path("v1.sdf"));

    // Skipping is tested too, since it must find the end of the multi-part records without the
    // caller having read their counts.
    for (bool readContents : {true, false}) {
        SCOPED_TRACE(readContents ? "read" : "skipped");
        const ReadResult r = readAll(folder.path("v1.sdf"), readContents);
        EXPECT_EQ(r.endStatus, SdfStatus_EndOfData);
        ASSERT_EQ(r.objects.size(), 4u);
        EXPECT_EQ(r.objects[3].type, SdfObjectType_Point);
        if (readContents) {
            // The url passed to the writer does not come back in version 1.
            EXPECT_EQ(r.objects[0].url, "");
            EXPECT_EQ(r.objects[0].points, (SdfPairs{{1, 2}, {3, 4}, {5, 6}}));
            EXPECT_EQ(r.objects[1].counts, (std::vector<std::uint32_t>{2, 2}));
            EXPECT_EQ(r.objects[2].points.size(), 4u);
            EXPECT_EQ(r.objects[3].name, "after");
            EXPECT_EQ(r.objects[3].points, (SdfPairs{{7, 8}}));
        }
    }
}

// Replaces some of the coordinate system's values through header records and checks that those
// without a record keep their defaults, then converts the result to the library's own record.
TEST(SpatialDataFile, CoordinateSystemRecordsOverwriteTheDefaultsFieldByField)
{
    SdfTestFolder folder;
    SdfFixtureWriter w(2, 32);
    // The header is put together by hand because these records have to stand before the
    // end-of-header record.
    w.info();
    w.record(SdfFixtureWriter::MajorVersion, w.body().u16(2));
    w.record(SdfFixtureWriter::MinorVersion, w.body().u16(1));
    w.coordinateSystem("UTM-32N", "UTM zone 32 north");
    SdfBody projection = w.body();
    // The values run from 100 to 123, so each index has its own value and a shifted read would
    // show: index 0 is 100 and index 23 is 123.
    for (int i = 0; i < 24; ++i)
        projection.f64(100 + i);
    w.record(SdfFixtureWriter::Projection, projection);
    SdfBody datum = w.body();
    datum.str("ETRS89").str("European datum");
    // Seven values in steps of 0.5, so the last one, index 6, is 3.0.
    for (int i = 0; i < 7; ++i)
        datum.f64(i * 0.5);
    datum.u16(42);
    w.record(SdfFixtureWriter::Datum, datum);
    w.endOfHeader();
    w.finish();
    w.save(folder.path("cs.sdf"));

    std::uint32_t status;
    SpatialDataFile file(folder.path("cs.sdf").c_str(), SdfOpen_ReadOnly, status);
    ASSERT_EQ(status, 0u);
    EXPECT_EQ(file.minorVersion, 1);
    const SdfCoordSysMetadata* cs = file.GetCoordSysMetadata();
    // Fatal because the pointer is dereferenced from here on.
    ASSERT_NE(cs, nullptr);
    EXPECT_STREQ(cs->keyName, "UTM-32N");
    EXPECT_STREQ(cs->description, "UTM zone 32 north");
    EXPECT_STREQ(cs->unitName, "DEGREE");
    EXPECT_EQ(cs->parameters[7], 7.0);
    EXPECT_EQ(cs->projectionParameters[23], 123.0);
    EXPECT_STREQ(cs->datumKeyName, "ETRS89");
    EXPECT_EQ(cs->datumParameters[6], 3.0);
    EXPECT_EQ(cs->datumCode, 42);
    // No ellipsoid record: its defaults stay.
    EXPECT_STREQ(cs->ellipsoidKeyName, "WGS84");
    EXPECT_EQ(cs->equatorialRadius, 6378137.0);
    EXPECT_EQ(cs->polarRadius, 6356752.3142);

    // The parameter record of the coordinate-system library starts with the key name.
    KartexCoordSysRecord record;
    EXPECT_EQ(cs->ConvertToKartex(record), 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(&record), "UTM-32N");
    EXPECT_STREQ(record.fields.datumKeyName, "ETRS89");
    EXPECT_EQ(record.fields.projectionParameters[0], 100.0);
}

// Walks three objects with one reader to follow how its point and part buffers grow and are
// reused, then lowers the point limit and starts a second pass to see the first object refused.
TEST(SpatialDataFile, BuffersGrowForLargeObjectsAndThePointLimitHolds)
{
    SdfTestFolder folder;
    SdfFixtureWriter w(2, 32);
    w.header();
    SdfPairs many;
    for (int i = 0; i < 20000; ++i)
        many.emplace_back(i, -i);
    w.counted(SdfFixtureWriter::Polyline, kStrings, many);
    // 1500 parts exceed the initial room for 1024, while their 3000 points fit in the buffer the
    // polyline has already enlarged. So this object makes the part buffer grow and nothing else.
    std::vector<SdfPairs> parts(1500, SdfPairs{{1, 1}, {2, 2}});
    w.multiPart(SdfFixtureWriter::PolyPolyline, kStrings, parts);
    w.multiPart(SdfFixtureWriter::PolyPolygon, kStrings, std::vector<SdfPairs>(10, SdfPairs{{0, 0}, {1, 0}, {0, 0}}));
    w.finish();
    w.save(folder.path("big.sdf"));

    std::uint32_t status;
    SpatialDataFile file(folder.path("big.sdf").c_str(), SdfOpen_ReadOnly, status);
    ASSERT_EQ(status, 0u);
    EXPECT_EQ(file.PointCapacity(), 16384u);
    EXPECT_EQ(file.PartCapacity(), 1024u);
    int type;
    std::uint64_t offset;
    const char *name, *key, *url;
    std::uint32_t n, k;
    const double* points;
    const std::uint32_t* counts;
    ASSERT_EQ(file.BeginReading(), 0u);
    ASSERT_EQ(file.GetObjectType(type, offset), 0u);
    ASSERT_EQ(file.GetObjectInfo(name, key, url), 0u);
    ASSERT_EQ(file.GetPolylineCoordinates(n, points), 0u);
    EXPECT_EQ(n, 20000u);
    // The last of the 20000 points is (19999, -19999); finding it at the end shows that the whole
    // object was read after the buffer grew.
    EXPECT_EQ(points[2 * 19999], 19999.0);
    EXPECT_EQ(points[2 * 19999 + 1], -19999.0);
    // 16384 is too small for 20000 points and twice that is enough.
    EXPECT_EQ(file.PointCapacity(), 32768u);   // one doubling

    ASSERT_EQ(file.SearchToNextObject(type, offset), 0u);
    ASSERT_EQ(file.GetObjectInfo(name, key, url), 0u);
    ASSERT_EQ(file.GetPolyPolylineCoordinates(k, counts, points), 0u);
    EXPECT_EQ(k, 1500u);
    EXPECT_EQ(counts[1499], 2u);
    // The part buffer grows to the exact number needed, unlike the point buffer, which doubles.
    EXPECT_EQ(file.PartCapacity(), 1500u);
    ASSERT_EQ(file.SearchToNextObject(type, offset), 0u);
    ASSERT_EQ(file.GetObjectInfo(name, key, url), 0u);
    ASSERT_EQ(file.GetPolyPolygonCoordinates(k, counts, points), 0u);
    EXPECT_EQ(k, 10u);
    EXPECT_EQ(file.PartCapacity(), 1500u);   // reused

    // Over the point limit: nothing is read and the status sticks.
    EXPECT_EQ(file.SetPointLimit(1), DataFile::kMinPointLimit);
    EXPECT_EQ(file.SetPointLimit(5000000), DataFile::kMaxPointLimit);
    // One less than the polyline's 20000 points, so it fails by the smallest margin.
    file.SetPointLimit(19999);
    // Ending and beginning again takes the reader back to the first object, the large polyline.
    ASSERT_EQ(file.EndReading(), 0u);
    ASSERT_EQ(file.BeginReading(), 0u);
    ASSERT_EQ(file.GetObjectType(type, offset), 0u);
    ASSERT_EQ(file.GetObjectInfo(name, key, url), 0u);
    EXPECT_EQ(file.GetPolylineCoordinates(n, points), SdfStatus_TooManyPoints);
    EXPECT_EQ(file.SearchToNextObject(type, offset), SdfStatus_TooManyPoints);
    EXPECT_EQ(file.EndReading(), SdfStatus_TooManyPoints);
}

// Asks for the wrong kind of coordinates, which stops the first reader, and then uses a second one
// to show that reaching the end does not prevent another pass.
TEST(SpatialDataFile, WrongCoordinateOperationAndSecondPass)
{
    SdfTestFolder folder;
    SdfFixtureWriter w(2, 32);
    w.header();
    w.point({"a", "1", ""}, 1, 1);
    w.point({"b", "2", ""}, 2, 2);
    w.finish();
    w.save(folder.path("two.sdf"));

    std::uint32_t status;
    SpatialDataFile file(folder.path("two.sdf").c_str(), SdfOpen_ReadOnly, status);
    int type;
    std::uint64_t offset, firstOffset;
    ASSERT_EQ(file.BeginReading(), 0u);
    ASSERT_EQ(file.GetObjectType(type, firstOffset), 0u);
    std::uint32_t n;
    const double* points;
    // The record is a point, so the polyline call is refused; the next line shows that the error
    // stays and blocks moving on.
    EXPECT_EQ(file.GetPolylineCoordinates(n, points), SdfStatus_WrongObjectType);
    EXPECT_EQ(file.SearchToNextObject(type, offset), SdfStatus_WrongObjectType);

    // A new reader is needed because the first keeps returning its error.
    SpatialDataFile again(folder.path("two.sdf").c_str(), SdfOpen_ReadOnly, status);
    ASSERT_EQ(again.BeginReading(), 0u);
    ASSERT_EQ(again.GetObjectType(type, offset), 0u);
    EXPECT_EQ(offset, firstOffset);
    ASSERT_EQ(again.SearchToNextObject(type, offset), 0u);
    EXPECT_EQ(again.SearchToNextObject(type, offset), SdfStatus_EndOfData);
    EXPECT_EQ(again.State(), 3);
    EXPECT_EQ(again.GetObjectType(type, offset), SdfStatus_EndOfData);   // sticky
    // The end of the data is not an error for EndReading, which returns 0 here, whereas it hands
    // back SdfStatus_TooManyPoints in the test above.
    EXPECT_EQ(again.EndReading(), 0u);
    ASSERT_EQ(again.BeginReading(), 0u);
    ASSERT_EQ(again.GetObjectType(type, offset), 0u);
    // The second pass starts at the same place in the file as the first.
    EXPECT_EQ(offset, firstOffset);
    const char *name, *key, *url;
    ASSERT_EQ(again.GetObjectInfo(name, key, url), 0u);
    EXPECT_STREQ(name, "a");
}

// Lengths and counts that claim more than their record holds fail before
// anything is allocated; sums of part counts do not wrap.
TEST(SpatialDataFile, HostileLengthsAndCountsAreBoundedByTheRecord)
{
    // Each case appends one bad record to a valid header; status is what the walk must end with.
    struct Case {
        const char* what;
        std::function<void(SdfFixtureWriter&)> write;
        std::uint32_t status;
    };
    const Case cases[] = {
        {"point count beyond the body",
         [](SdfFixtureWriter& w) {
             SdfBody b = w.body();
             // Three empty strings take 3 bytes and the zero pads them to 4. The count of 60000
             // points would need 480000 bytes, but a single pair of 8 follows.
             b.str("").str("").str("").u8(0).u16(60000).pairs({{1, 1}});
             w.record(SdfFixtureWriter::Polyline, b);
         },
         SdfStatus_ShortRead},
        {"part counts beyond the body",
         [](SdfFixtureWriter& w) {
             SdfBody b = w.body();
             // 65535 part counts of 4 bytes each would need 262140 bytes, and the body has room
             // for one.
             b.str("").str("").str("").u8(0).u16(65535).u32(1);
             w.record(SdfFixtureWriter::PolyPolyline, b);
         },
         SdfStatus_ShortRead},
        {"part counts whose 32-bit sum wraps to the points present",
         [](SdfFixtureWriter& w) {
             SdfBody b = w.body();
             // The sum is 2^32 + 2, which is 2 in 32 bits and would match the two pairs below.
             // SdfStatus_TooManyPoints shows that the full sum was compared with the limit.
             b.str("").str("").str("").u8(0).u16(3).u32(0x80000000u).u32(0x80000000u).u32(2);
             b.pairs({{1, 1}, {2, 2}});
             w.record(SdfFixtureWriter::PolyPolygon, b);
         },
         SdfStatus_TooManyPoints},
        {"string longer than the body",
         [](SdfFixtureWriter& w) {
             SdfBody b = w.body();
             // The 127 announces a 16-bit length, which claims 40000 bytes where two follow.
             b.u8(127).u16(40000).bytes({'a', 'b'});
             w.record(SdfFixtureWriter::Point, b);
         },
         SdfStatus_ShortRead},
        {"declared body length past the end of the file",
         [](SdfFixtureWriter& w) {
             SdfBody b = w.body();
             b.str("x").str("y").str("z").u8(0).coord(1).coord(2);
             w.record(SdfFixtureWriter::Point, b, true, 0xFFFFFFF0ll);
         },
         SdfStatus_SeekFailed},
        {"version-1 multi-part counts beyond the file",
         [](SdfFixtureWriter& w) {
             SdfBody b = w.body();
             // Version 1 has two strings and no url, so their 2 bytes need no pad. One part then
             // claims 1000000 points, about 8 MB, in a file with a single pair.
             b.str("").str("").u16(1).u32(1000000).pairs({{1, 1}});
             w.record(SdfFixtureWriter::PolyPolyline, b);
         },
         SdfStatus_ShortRead},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SdfTestFolder folder;
        // The version is picked from the text of the case, so a version-1 case must have
        // "version-1" in its description or it is written as version 2.
        const bool v1 = std::strstr(c.what, "version-1") != nullptr;
        SdfFixtureWriter w(v1 ? 1 : 2, 32);
        w.header();
        c.write(w);
        w.finish();
        w.save(folder.path("bad.sdf"));

        std::uint32_t status;
        SpatialDataFile file(folder.path("bad.sdf").c_str(), SdfOpen_ReadOnly, status);
        // The header is good and opening must succeed; this makes sure that the status checked
        // below comes from walking the records.
        ASSERT_EQ(status, 0u);
        const ReadResult r = readAll(folder.path("bad.sdf"));
        EXPECT_EQ(r.endStatus, c.status);
    }
    // A description whose long-form length claims 4 GB.
    SdfTestFolder folder;
    SdfFixtureWriter w(2, 32);
    w.info();
    w.record(SdfFixtureWriter::Description, w.body().str("short"), true, 0xFFFFFFFFll);
    w.endOfHeader();
    w.finish();
    w.save(folder.path("desc.sdf"));
    // The description is part of the header, so the failure shows up on opening. Which error it is
    // stays open here.
    EXPECT_NE(readAll(folder.path("desc.sdf")).openStatus, 0u);
}

// Cuts a complete file at each possible length, from 0 bytes to one byte short, for both versions.
// The full length is left out because that file is intact and would end normally.
TEST(SpatialDataFile, EveryTruncationEndsWithAStatusNotACrash)
{
    SdfTestFolder folder;
    for (int major : {1, 2}) {
        const SdfFixtureWriter full = SdfEveryKindFixture(major, 64);
        const std::size_t size = full.bytes().size();
        for (std::size_t cut = 0; cut < size; ++cut) {
            // Truncating changes the writer, so each cut starts from a fresh copy of the full
            // file.
            SdfFixtureWriter w = full;
            w.truncate(cut);
            w.save(folder.path("cut.sdf"));
            // Reading and skipping take different ways through a record, so a cut can stop them at
            // different points.
            for (bool readContents : {true, false}) {
                const ReadResult r = readAll(folder.path("cut.sdf"), readContents);
                // Either opening fails or the walk stops on an error before the end record.
                if (r.openStatus == 0) {
                    EXPECT_NE(r.endStatus, 0u) << "cut at " << cut;
                    // Reporting the normal end would mean that a shortened file had passed for a
                    // complete one, even with just the last byte gone.
                    EXPECT_NE(r.endStatus, SdfStatus_EndOfData) << "cut at " << cut;
                } else {
                    // A cut inside the header may surface as too few bytes or as a bad header
                    // record; other statuses on opening are not accepted.
                    EXPECT_TRUE(r.openStatus == SdfStatus_ShortRead || r.openStatus == SdfStatus_BadHeaderRecord)
                        << "cut at " << cut << " status " << std::hex << r.openStatus;
                }
            }
        }
    }
}
