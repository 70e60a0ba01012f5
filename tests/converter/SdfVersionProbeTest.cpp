// Telling SDF versions apart and reading the extent of a version-3 file.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "SdfFixtureWriter.h"
#include "SdfTestFiles.h"
#include "SdfTestStore.h"
#include "converter/SdfConversion.h"
#include "converter/SdfVersionProbe.h"
#include "platform/fdo/FdoStringUtility.h"

namespace {

void writeBytes(const std::string& path, const std::string& bytes)
{
    // Binary mode keeps the bytes as given, and the temporary stream closes at the end of the
    // statement, so the file is complete when the probe opens it.
    std::ofstream(path, std::ios::binary) << bytes;
}

int version(const std::string& path)
{
    return GetSdfVersion(FdoStringUtility::Utf8ToUtf16(path).c_str());
}

}  // namespace

TEST(SdfVersionProbe, VersionsOfEveryKindOfFile)
{
    // Each case pairs a file maker with the expected answer. From 1 to 3 it is the version; 0 is
    // expected for version 2 minor 5, for version 3 in the old layout and for a damaged header; -1
    // is expected for text, empty and missing files. Minor 5 without a leading info record also
    // gives -1, although minor 0 in the same order still gives 2.
    SdfTestFolder folder;
    struct Case { const char* name; std::function<void(const std::string&)> make; int expected; };
    const auto sdf = [](int major, int minor, bool infoFirst) {
        // The inner lambda captures by value because it runs later, in the loop below, when the
        // parameters of the outer one are gone.
        return [=](const std::string& path) {
            SdfFixtureWriter w(major, 32);
            // Puts another record ahead of the info record, to show how much the answer depends on
            // what the file starts with.
            if (!infoFirst)
                w.record(40, w.body().u16(0));
            w.info();
            w.record(SdfFixtureWriter::MajorVersion, w.body().u16(static_cast<std::uint16_t>(major)));
            // A minor version of -1 means that no such record is written, which is a different
            // file from one that says 0.
            if (minor >= 0)
                w.record(SdfFixtureWriter::MinorVersion, w.body().u16(static_cast<std::uint16_t>(minor)));
            if (minor == 1)
                w.coordinateSystem("LL84", "WGS84");
            w.endOfHeader();
            w.point({"a", "b", ""}, 1, 2);
            w.finish();
            w.save(path);
        };
    };
    const Case cases[] = {
        {"head of an SDF 3 file",
         [](const std::string& p) {
             // The length is passed because the bytes contain nulls and a plain C string would end
             // at the first one: 16 bytes of head and 9 of text make 25.
             writeBytes(p, std::string("\0\0\0\0\1\0\0\0\0\0\0\0\x62\x31\x05\0 and more", 25));
         },
         3},
        {"SQLite file", [](const std::string& p) { writeBytes(p, std::string("SQLite format 3\0junk", 20)); }, 3},
        {"version 2 with a coordinate system", sdf(2, 1, true), 2},
        {"version 2 without minor version", sdf(2, -1, true), 2},
        {"version 1", sdf(1, -1, true), 1},
        {"version 2 minor 5", sdf(2, 5, true), 0},
        {"version 2 minor 5 not starting with the info record", sdf(2, 5, false), -1},
        {"version 2 not starting with the info record", sdf(2, 0, false), 2},
        {"version 3 in the old layout", sdf(3, -1, true), 0},
        {"damaged header", [](const std::string& p) { writeBytes(p, std::string("\x00\x2C\x00\x00\x00\x01", 6)); }, 0},
        {"text file", [](const std::string& p) { writeBytes(p, "hello, this is not an SDF file\n"); }, -1},
        {"empty file", [](const std::string& p) { writeBytes(p, ""); }, -1},
        {"missing file", [](const std::string&) {}, -1},
    };
    int i = 0;
    for (const Case& c : cases) {
        // A new number for each case keeps the files apart; the missing-file case relies on it,
        // since its maker writes nothing and the path must not exist.
        const std::string path = folder.path("f" + std::to_string(i++));
        c.make(path);
        EXPECT_EQ(version(path), c.expected) << c.name;
    }
}

TEST(SdfVersionProbe, BoundsComeFromTheFirstSpatialContext)
{
    SdfTestFolder folder;
    const std::string path = folder.path("bounds.sdf");
    {
        FdoPtr<FdoFeatureSchema> schema = CreateSdfSchema(7, u"c", false);
        FdoPtr<FdoIConnection> connection = CreateTestStore(path, schema);
        // The extent has to combine both features: the point gives the least x, -3, and the line
        // gives the least y, -2, and the greatest x and y, 12 and 8.5. Neither feature alone would
        // pass the checks.
        InsertSdfFeature(connection, u"c", "a", "1", "", "POINT (-3 4)");
        InsertSdfFeature(connection, u"c", "b", "2", "", "LINESTRING (10 -2,12 8.5)");
        // Closed before the probe opens the file by its path.
        connection->Close();
    }
    double b[4] = {0, 0, 0, 0};
    EXPECT_EQ(GetSdfBounds(FdoStringUtility::Utf8ToUtf16(path).c_str(), b[0], b[1], b[2], b[3]), 1);
    EXPECT_EQ(b[0], -3);
    EXPECT_EQ(b[1], -2);
    EXPECT_EQ(b[2], 12);
    EXPECT_EQ(b[3], 8.5);
    EXPECT_EQ(version(path), 3);

    // No spatial context: 0 and the values untouched.
    const std::string bare = folder.path("bare.sdf");
    {
        // Built by hand because CreateTestStore would add a spatial context, and this store must
        // have none.
        FdoPtr<FdoIConnectionManager> manager = FdoFeatureAccessManager::GetConnectionManager();
        FdoPtr<FdoIConnection> connection = manager->CreateConnection(u"OSGeo.SDF");
        FdoPtr<FdoICreateDataStore> create =
            static_cast<FdoICreateDataStore*>(connection->CreateCommand(FdoCommandType_CreateDataStore));
        FdoPtr<FdoIDataStorePropertyDictionary> properties = create->GetDataStoreProperties();
        properties->SetProperty(u"File", FdoStringUtility::Utf8ToUtf16(bare).c_str());
        create->Execute();
    }
    // Starting from 7 makes a write visible, which zeros might hide.
    double untouched[4] = {7, 7, 7, 7};
    EXPECT_EQ(GetSdfBounds(FdoStringUtility::Utf8ToUtf16(bare).c_str(), untouched[0], untouched[1], untouched[2],
                           untouched[3]),
              0);
    EXPECT_EQ(untouched[0], 7);

    // A file that is not an SDF 3 file: FDO's exception reaches the caller.
    writeBytes(folder.path("text.sdf"), "not a database");
    try {
        GetSdfBounds(FdoStringUtility::Utf8ToUtf16(folder.path("text.sdf")).c_str(), untouched[0], untouched[1],
                     untouched[2], untouched[3]);
        ADD_FAILURE() << "no exception";
    } catch (FdoException* e) {
        // FDO throws exceptions by pointer, so this is a caught reference that has to be released
        // by hand.
        EXPECT_NE(std::u16string(e->GetExceptionMessage()), u"");
        e->Release();
    }
    // Still the starting value after two calls: neither the store without a context nor the failed
    // open has written to it.
    EXPECT_EQ(untouched[3], 7);
}
