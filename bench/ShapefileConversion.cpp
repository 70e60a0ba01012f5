// Converts a shapefile of 1,000,000 points with two attributes into a new
// SDF 3 file and reports features per second. bench/compare-ogr2ogr.sh times
// ogr2ogr -f SQLite on the same kind of file.
//
// The shapefile is written once per run into a private temporary folder;
// VECTURO_BENCH_SHAPEFILE names an existing one instead.

#include <benchmark/benchmark.h>
#include <shapefil.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "converter/ShapefileConversion.h"
#include "platform/fdo/FdoException.h"

namespace {

// Used only when the points are written here; a given shapefile brings its own count.
constexpr int kPoints = 1000000;

std::string TemporaryFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vecturo-bench-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so it needs a writable copy; the iterators
    // leave out the terminating zero, which is added by hand.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("cannot create a temporary folder");
    return buffer.data();
}

// Record i of the .shp and row i of the .dbf describe the same point, so both files must be
// written in step.
void WritePoints(const std::string& base, int count)
{
    SHPHandle shp = SHPCreate((base + ".shp").c_str(), SHPT_POINT);
    DBFHandle dbf = DBFCreate((base + ".dbf").c_str());
    if (!shp || !dbf)
        throw std::runtime_error("cannot create the benchmark shapefile");
    DBFAddField(dbf, "ID", FTInteger, 9, 0);
    DBFAddField(dbf, "NAME", FTString, 16, 0);
    char name[32];
    for (int i = 0; i < count; ++i) {
        // The points form a grid 1000 wide with steps of 0.01: i = 2345 gives x = 3.45 and y =
        // 0.02.
        double x = (i % 1000) * 0.01, y = (i / 1000) * 0.01;
        SHPObject* point = SHPCreateSimpleObject(SHPT_POINT, 1, &x, &y, nullptr);
        // Shape number -1 appends, so the shape gets the number i that the attribute rows use.
        SHPWriteObject(shp, -1, point);
        SHPDestroyObject(point);
        DBFWriteIntegerAttribute(dbf, i, 0, i);
        std::snprintf(name, sizeof name, "point %d", i);
        DBFWriteStringAttribute(dbf, i, 1, name);
    }
    // Closing completes the file headers, so it has to happen before anything opens the files to
    // read.
    SHPClose(shp);
    DBFClose(dbf);
}

struct Fixture {
    std::string folder;
    std::string shapefile;
    Fixture()
    {
        // Made even when a shapefile is given, since the converted file goes here too. Only this
        // folder is removed at the end, so a given shapefile stays.
        folder = TemporaryFolder();
        if (const char* given = std::getenv("VECTURO_BENCH_SHAPEFILE")) {
            shapefile = given;
        } else {
            WritePoints(folder + "/points", kPoints);
            shapefile = folder + "/points.shp";
        }
    }
    ~Fixture()
    {
        // The error_code overload reports failure without throwing, as an exception leaving a
        // destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

void ShapefileToSdf3(benchmark::State& state)
{
    // Built on the first call and kept until exit, so repeated runs share one shapefile.
    static Fixture fixture;
    int features = 0;
    SHPHandle shp = SHPOpen(fixture.shapefile.c_str(), "rb");
    if (!shp) {
        state.SkipWithError("cannot open the shapefile");
        return;
    }
    SHPGetInfo(shp, &features, nullptr, nullptr, nullptr);
    SHPClose(shp);

    const std::string destination = fixture.folder + "/points.sdf";
    for (auto _ : state) {
        // Removing the previous output and copying the path stay outside the measured time.
        state.PauseTiming();
        std::filesystem::remove(destination);
        char source[260];
        std::snprintf(source, sizeof source, "%s", fixture.shapefile.c_str());
        state.ResumeTiming();
        try {
            ConvertShpToSdf(source, destination.c_str(), nullptr);
        } catch (FdoException* e) {
            // FDO throws reference-counted exceptions by pointer, so the handler has to release
            // its reference.
            e->Release();
            state.SkipWithError("the conversion failed");
            return;
        }
    }
    // Three iterations over 1,000,000 points count as 3,000,000 items, from which the library
    // derives items per second.
    state.SetItemsProcessed(state.iterations() * features);
    state.counters["features"] = features;
}

}  // namespace

BENCHMARK(ShapefileToSdf3)->Unit(benchmark::kSecond)->Iterations(3);

BENCHMARK_MAIN();
