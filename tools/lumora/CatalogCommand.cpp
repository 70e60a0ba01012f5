// lumora catalog: the raster catalogue of the files that can be read. Each
// entry is opened first: one that cannot be read is reported and left out,
// the catalogue of the others is written, and the command then fails.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "facade/ImbraConvert.h"
#include "facade/RasterInfo.h"
#include "platform/host/HostTemporaryFolder.h"
#include "platform/host/OutputFolder.h"
#include "tools/lumora/CommandRun.h"
#include "tools/lumora/Commands.h"
#include "tools/lumora/ImageOpening.h"
#include "tools/lumora/ProgressLine.h"

namespace {

const char* const kCatalogUsage =
    "usage: lumora catalog [--wkt WKT] [--subsample F] [--overlap none|on|off] [--dir DIR] FILE...\n"
    "  prepares a raster catalogue of the files in DIR (default: a new private\n"
    "  folder) and prints raster:, worldfile: and config: lines; a FILE that\n"
    "  cannot be read is reported and left out of the catalogue, and the command\n"
    "  then ends with status 1\n";

// Matches the exact lower-case words; for anything else it answers false and leaves overlap as it
// was.
bool parseOverlap(const std::string& text, int& overlap)
{
    if (text == "none")
        overlap = Lumora::ImbraConvert::OVERLAPNONE;
    else if (text == "on")
        overlap = Lumora::ImbraConvert::OVERLAPFOREGROUNDON;
    else if (text == "off")
        overlap = Lumora::ImbraConvert::OVERLAPFOREGROUNDOFF;
    else
        return false;
    return true;
}

} // namespace

// Checks all options and the named folder before the first file is opened, so a usage error ends
// with 2 and nothing written. The files are then opened one by one, and those that pass are
// converted together in a single call.
int catalogCommand(CommandRun& run, const CommandWordList& words)
{
    HostTools::CommandWords given;
    const int parsed = run.parse(words, {{"--wkt", 1}, {"--subsample", 1}, {"--overlap", 1}, {"--dir", 1}}, false,
                                 kCatalogUsage, given);
    // Only -1 means go on; 0 after the help text and 2 after a usage error are already exit
    // statuses.
    if (parsed >= 0)
        return parsed;
    // values[0] exists for each option given, because the rules above ask for one value and
    // parse() refuses an option without it.
    const std::string wkt = given.has("--wkt") ? given.last("--wkt")->values[0] : std::string();
    double subsample = 1.0;
    if (const HostTools::GivenOption* option = given.last("--subsample"))
        if (!parsePositive(option->values[0], subsample))
            return run.usageError("the subsample factor must be a positive number", kCatalogUsage);
    int overlap = Lumora::ImbraConvert::OVERLAPNONE;
    if (const HostTools::GivenOption* option = given.last("--overlap"))
        if (!parseOverlap(option->values[0], overlap))
            return run.usageError("the overlap must be none, on or off", kCatalogUsage);
    const std::string folder = given.has("--dir") ? given.last("--dir")->values[0] : std::string();
    if (given.operands.empty())
        return run.usageError("expects at least one FILE", kCatalogUsage);
    // Only a named folder is checked. An empty value, as in "--dir=", counts as none and leads to
    // a new private folder below.
    if (!folder.empty()) {
        const std::string problem = Lumora::folderProblem(folder);
        if (!problem.empty())
            return run.failLine(problem);
    }

    // The catalogue's files go to a folder of this user's own unless one is named.
    Lumora::HostTemporaryFolder::SetPath(folder.empty()
                                             ? Lumora::HostTemporaryFolder::NewPrivateFolder("lumora-catalog-")
                                             : std::filesystem::path(folder));
    std::vector<Lumora::RasterInfo> rasters;
    for (const std::string& file : given.operands) {
        // A file that does not open is skipped without ending the loop; its absence from rasters
        // is what allRead detects afterwards.
        if (!openImage(run, file, 0))
            continue;
        run.reportWarnings(file);
        // A path ending in a slash has an empty filename, so its parent is used: "scenes/a.img/"
        // becomes "scenes/a.img" and the raster is named "a".
        std::filesystem::path named(file);
        if (named.filename().empty())
            named = named.parent_path();
        rasters.emplace_back(named.stem().string(), file, "");
    }
    const bool allRead = rasters.size() == given.operands.size();
    if (rasters.empty())
        return 1;

    Lumora::ImbraConvert convert;
    std::vector<std::filesystem::path> rastersWritten;
    std::vector<std::optional<std::filesystem::path>> worldFiles;
    ProgressLine progress("lumora catalog", stderr);
    run.workOn(std::string());
    // The catch block adds the reason found in the debug lines, so one left over from opening a
    // file must be dropped first or it would be blamed for a failed conversion.
    run.debugLines().forgetReason();
    std::filesystem::path config;
    try {
        config = convert.ConvertData(rasters, wkt, subsample, overlap, rastersWritten, worldFiles);
    } catch (const std::runtime_error& e) {
        // A copy that failed without an exception gave its reason as a debug line.
        const std::string reason = run.debugLines().reason();
        // The reason is appended only when the exception's text lacks it: "copy failed" with the
        // reason "disk full" gives "copy failed (disk full)".
        const std::string what = e.what();
        return run.failLine(reason.empty() || what.find(reason) != std::string::npos ? what
                                                                                     : what + " (" + reason + ")");
    }
    // The progress line is ended before the results are printed, as both may appear on the same
    // terminal.
    progress.finish(true);
    for (size_t i = 0; i < rastersWritten.size(); ++i) {
        std::printf("raster: %s\n", rastersWritten[i].c_str());
        // Relies on worldFiles having an entry for each raster written, in the same order; an
        // entry without a path prints "none".
        std::printf("worldfile: %s\n", worldFiles[i] ? worldFiles[i]->c_str() : "none");
    }
    std::printf("config: %s\n", config.c_str());
    // stdout is flushed so that the results come before the warnings on stderr when both go to the
    // same place.
    std::fflush(stdout);
    for (const std::string& warning : run.debugLines().takeWarnings())
        std::fprintf(stderr, "lumora catalog: warning: %s\n", warning.c_str());
    // A catalogue that lacks some of the files is still written and printed, but the status is 1.
    return allRead ? 0 : 1;
}
