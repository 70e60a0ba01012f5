// The host's entry points: conversion by the source's name, refused paths,
// FDO failures as host exceptions, and the version and extent queries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "SdfFixtureWriter.h"
#include "SdfTestFiles.h"
#include "SdfTestStore.h"
#include "converter/Vecturo.h"

namespace {

// Calls the converter's functions inside the test process and checks the resulting files by
// reading them back through an FDO connection. Sources are written by the SDF fixture writer or by
// shapelib's command line tools, always into a temporary folder. Successful conversions are judged
// by feature count and geometry, failed ones by the text that ConvertFailure makes of the
// exception.
std::size_t FeatureCount(const std::string& path, const std::u16string& className, const std::u16string& geometry)
{
    FdoPtr<FdoIConnection> connection = OpenTestStore(path);
    const std::size_t n = ReadFeatures(connection, className, {}, geometry).size();
    connection->Close();
    return n;
}

// Writes two points, (1 2) and (3 4), which is why the tests expect two features. The commands are
// joined with &&, so the first one to fail decides the status.
void WritePointShapefile(const std::string& base)
{
    const std::string q = "'" + base + "'";
    ASSERT_EQ(std::system(("shpcreate " + q + " point >/dev/null && shpadd " + q + " 1 2 >/dev/null && shpadd " + q +
                           " 3 4 >/dev/null")
                              .c_str()),
              0);
}

// The prefix keeps an exception with an empty message apart from no exception at all. Only
// std::runtime_error is caught; an exception of another type escapes and fails the test.
std::string ConvertFailure(const std::string& src, const std::string& dst)
{
    try {
        Vecturo::Convert(src, dst, std::nullopt, false);
    } catch (const std::runtime_error& e) {
        return std::string("thrown: ") + e.what();
    }
    return "no exception";
}

}  // namespace

TEST(Vecturo, ConvertsSdfFilesWithFourAndFiveArguments)
{
    SdfTestFolder folder;
    // Two points share the text "K" but differ in name and position, so they can be either merged
    // or kept apart.
    SdfFixtureWriter w(2, 32);
    w.header();
    w.point({"a", "K", ""}, 1, 1);
    w.point({"b", "K", ""}, 2, 2);
    w.finish();
    w.save(folder.path("dups.sdf"));

    Vecturo::Convert(folder.path("dups.sdf"), folder.path("four.sdf"), std::nullopt, true);
    // The fifth argument turns merging on: five.sdf holds both positions in one MULTIPOINT, while
    // the call with four arguments leaves POINT (1 1) as a feature of its own.
    Vecturo::Convert(folder.path("dups.sdf"), folder.path("five.sdf"), std::string(), true, true);
    FdoPtr<FdoIConnection> four = OpenTestStore(folder.path("four.sdf"));
    EXPECT_EQ(ReadFeatures(four, u"dups", {}, u"Data")[0].geometry, "POINT (1 1)");
    four->Close();
    FdoPtr<FdoIConnection> five = OpenTestStore(folder.path("five.sdf"));
    EXPECT_EQ(ReadFeatures(five, u"dups", {}, u"Data")[0].geometry, "MULTIPOINT ((1 1),(2 2))");
    five->Close();

    // A relative source is taken from the current folder.
    const auto previous = std::filesystem::current_path();
    // The current folder belongs to the whole process, so it is put back right after the call and
    // the result is opened by its full path.
    std::filesystem::current_path(folder.dir());
    Vecturo::Convert("dups.sdf", "relative.sdf", std::nullopt, false);
    std::filesystem::current_path(previous);
    EXPECT_EQ(FeatureCount(folder.path("relative.sdf"), u"dups", u"Data"), 2u);

    EXPECT_EQ(Vecturo::GetSdfFileVersion(folder.path("dups.sdf")), 2);
    EXPECT_EQ(Vecturo::GetSdfFileVersion(folder.path("five.sdf")), 3);
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    // Success is reported as 1, and the box spans both points, from (1 1) to (2 2).
    EXPECT_EQ(Vecturo::GetSdfFileBounds(folder.path("relative.sdf"), xMin, yMin, xMax, yMax), 1);
    EXPECT_EQ(xMin, 1);
    EXPECT_EQ(yMax, 2);
    EXPECT_THROW(Vecturo::GetSdfFileBounds(folder.path("dups.sdf"), xMin, yMin, xMax, yMax), std::runtime_error);
    // The failed query just before leaves the caller's variable at its earlier value.
    EXPECT_EQ(xMin, 1);
}

// The choice of conversion looks at the last letters of the name, ignoring case and needing no
// dot: "roadsshp" counts as a shapefile too, and is read from roadsshp.shp.
TEST(Vecturo, NamesEndingInShpTakeTheShapefileConversion)
{
    if (std::system("command -v shpcreate >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "shapelib's tools are not installed";
    SdfTestFolder folder;
    WritePointShapefile(folder.path("roads"));
    WritePointShapefile(folder.path("roadsshp"));
    // The file on disk is roads.shp; the conversion puts its own extension on the name.
    Vecturo::Convert(folder.path("roads.SHP"), folder.path("upper.sdf"), std::nullopt, false);
    Vecturo::Convert(folder.path("roadsshp"), folder.path("nodot.sdf"), std::nullopt, false);
    // The feature class takes its name from the file without its extension, so roads.SHP gives the
    // class roads.
    EXPECT_EQ(FeatureCount(folder.path("upper.sdf"), u"roads", u"SHPGEOM"), 2u);
    EXPECT_EQ(FeatureCount(folder.path("nodot.sdf"), u"roadsshp", u"SHPGEOM"), 2u);
}

TEST(Vecturo, FailuresReachTheHostAsRuntimeErrors)
{
    SdfTestFolder folder;
    SdfFixtureWriter w(2, 32);
    w.header();
    w.point({"a", "K", ""}, 1, 1);
    w.finish();
    w.save(folder.path("src.sdf"));

    // A path of 260 bytes or more is refused before anything is created, without a message.
    const std::string longName = folder.path(std::string(260, 'x') + ".sdf");
    // Comparing with the bare prefix demands an empty message. The name alone has 264 bytes, so
    // the full path exceeds the limit wherever the temporary folder lies.
    EXPECT_EQ(ConvertFailure(longName, folder.path("out.sdf")), "thrown: ");
    EXPECT_EQ(ConvertFailure(folder.path("src.sdf"), longName), "thrown: ");
    EXPECT_FALSE(std::filesystem::exists(folder.path("out.sdf")));

    // FDO's message for a destination it cannot create.
    const std::string noFolder = folder.path("missing/out.sdf");
    // Only the start of the message is compared, so the rest may vary. The second call runs just
    // when the check fails, to print the whole text.
    EXPECT_EQ(ConvertFailure(folder.path("src.sdf"), noFolder).rfind("thrown: cannot create the SDF file", 0), 0u)
        << ConvertFailure(folder.path("src.sdf"), noFolder);

    // A missing source is a failure that names it, and nothing is created.
    const std::string message = ConvertFailure(folder.path("absent.sdf"), folder.path("out.sdf"));
    // The search is for the file name alone, so the message may word the failure freely.
    EXPECT_NE(message.find("absent.sdf"), std::string::npos) << message;
    EXPECT_FALSE(std::filesystem::exists(folder.path("out.sdf")));
}
