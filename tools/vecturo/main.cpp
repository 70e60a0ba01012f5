// vecturo: the command-line stand-in for the host of the feature-file converter.
#include <proj.h>
#include <sqlite3.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "converter/CompanionFiles.h"
#include "converter/ConversionSettings.h"
#include "converter/DbfTextDecoder.h"
#include "converter/Vecturo.h"
#include "platform/coordsys/ProjContext.h"
#include "platform/host/NumberText.h"
#include "tools/common/MessageLine.h"
#include "tools/common/OutputFolder.h"
#include "tools/common/TerminalProgress.h"
#include "tools/vecturo/SdfOutputFile.h"

namespace {

const char* const kCodePageNote =
    "The code page of a shapefile's attribute text is the one --encoding names, else the one\n"
    "the .cpg file beside the .dbf declares, else the one the .dbf's language byte declares;\n"
    "a table that declares none is read as UTF-8 when every text field in it is UTF-8, and\n"
    "otherwise as Windows-1252 (its five undefined bytes read as ISO-8859-1 reads them).\n";

const char* const kUsage =
    "usage: vecturo COMMAND ...\n"
    "       vecturo --version\n"
    "commands:\n"
    "  convert SRC DST [--wkt CRS] [--encoding NAME] [--overwrite] [--use-key] [--merge-duplicates]\n"
    "                     convert a shapefile or a version-1/2 SDF file into a new SDF 3 file\n"
    "  version FILE       print the SDF version of FILE (3, 2, 1, 0 or -1)\n"
    "  bounds FILE        print the extent of an SDF 3 file as xmin ymin xmax ymax\n"
    "Each command takes --help; `--` ends the options, and --name=value is --name value.\n";

const char* const kConvertUsage =
    "usage: vecturo convert SRC DST [--wkt CRS] [--encoding NAME] [--overwrite] [--use-key]\n"
    "                       [--merge-duplicates]\n"
    "  SRC                 a shapefile (.shp) or a version-1 or version-2 SDF file\n"
    "  DST                 the SDF 3 file to write: it is made under a temporary name beside\n"
    "                      it and takes its place only once it is complete\n"
    "  --wkt CRS           coordinate system to use when the source has none, in any form\n"
    "                      PROJ reads: WKT, EPSG:n, AUTHORITY:code (for a shapefile, its\n"
    "                      .prj file is taken when there is no --wkt)\n"
    "  --encoding NAME     code page of a shapefile's attribute text: any name iconv knows\n"
    "  --overwrite         replace DST when it exists, once the new file is complete\n"
    "  --use-key           make the SDF objects' keys the feature identity (SDF sources)\n"
    "  --merge-duplicates  with --use-key, merge the geometry of objects whose key repeats\n"
    "On a terminal, the progress is shown as a percentage on standard error.\n";

const char* const kVersionUsage =
    "usage: vecturo version FILE\n"
    "  prints 3 for an SDF 3 file, 2 or 1 for a version-2 or version-1 SDF file,\n"
    "  0 for a file that looks like an old SDF file but does not open as one, -1 otherwise\n";

const char* const kBoundsUsage =
    "usage: vecturo bounds FILE\n"
    "  prints the extent of the SDF 3 file's first spatial context: xmin ymin xmax ymax\n";

// Help asks for the code page note where it applies; usage errors print the usage text alone.
void printUsage(const char* usage, std::FILE* stream, bool withCodePages)
{
    std::fputs(usage, stream);
    if (withCodePages)
        std::fputs(kCodePageNote, stream);
}

// Status 2 marks a command line that cannot be used, while fail returns 1 for a command that was
// understood but did not succeed.
int usageError(const std::string& command, const std::string& message, const char* usage)
{
    std::fprintf(stderr, "vecturo %s: %s\n%s", command.c_str(), message.c_str(), usage);
    return 2;
}

int fail(const std::string& command, const std::string& file, const std::string& reason)
{
    std::fprintf(stderr, "vecturo %s: %s: %s\n", command.c_str(), file.c_str(), HostTools::oneLine(reason).c_str());
    return 1;
}

// ---- arguments

struct OptionSpec {
    // Written with its dashes, as in "--wkt", because parseArguments compares it with the whole
    // word before any '='.
    const char* name;
    bool takesValue;
};

// What parseArguments found. The keys of values and the entries of flags keep their dashes.
// Callers look at help first, then error, and only then at the words, since parsing stops at the
// first error and leaves the rest unread.
struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;
    std::set<std::string> flags;
    bool help = false;
    std::string error; // a usage error, or empty
};

// Options before, between and after the positional words; "--" ends them,
// and "--name=value" is "--name value".
Arguments parseArguments(const std::vector<std::string>& args, const std::vector<OptionSpec>& options)
{
    Arguments parsed;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is too short to be an option and counts as a positional word, as does
        // everything after "--".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            parsed.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            parsed.help = true;
            continue;
        }
        // Only a word with two dashes is split at its first '='. "--wkt=EPSG:4326" gives the name
        // "--wkt" and the value "EPSG:4326"; without '=', equals is npos and substr takes the
        // whole word as the name.
        const std::size_t equals = arg.compare(0, 2, "--") == 0 ? arg.find('=') : std::string::npos;
        const std::string name = arg.substr(0, equals);
        const OptionSpec* spec = nullptr;
        for (const OptionSpec& option : options)
            if (name == option.name)
                spec = &option;
        if (!spec) {
            parsed.error = "unknown option '" + name + "'";
            return parsed;
        }
        if (!spec->takesValue) {
            if (equals != std::string::npos) {
                parsed.error = name + " takes no value";
                return parsed;
            }
            parsed.flags.insert(name);
        } else if (equals != std::string::npos) {
            // An empty value, as in "--encoding=", is stored as given. A repeated option keeps its
            // last value.
            parsed.values[name] = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The next word is taken whatever it looks like, even with a leading dash, and the
            // increment keeps the loop from reading it again.
            parsed.values[name] = args[++i];
        } else {
            parsed.error = name + " needs a value";
            return parsed;
        }
    }
    return parsed;
}

// ---- convert

bool isShapefileName(const std::string& path)
{
    // Compares just the last three characters, in any case, so "ROADS.SHP" passes. The length
    // check keeps the subtraction below from wrapping round.
    if (path.size() < 3)
        return false;
    std::string end = path.substr(path.size() - 3);
    for (char& c : end)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return end == "shp";
}

// The files a conversion reads, which its output must never replace.
std::vector<std::string> sourceFiles(const std::string& src)
{
    // The list goes to SdfOutputFile, which compares each entry with an existing output. The
    // source itself may appear twice, which does no harm there; companions that are not found are
    // left out.
    std::vector<std::string> files{src};
    if (isShapefileName(src))
        for (const char* extension : {"shp", "shx", "dbf", "prj", "cpg"})
            if (std::optional<std::string> companion = FindCompanionFile(src, extension))
                files.push_back(*companion);
    return files;
}

// A shapefile's coordinate system: the text of the .prj file beside it.
constexpr std::size_t kLongestPrjFile = 1 << 20;

struct PrjFile {
    std::string path;
    std::string text;
};

std::optional<PrjFile> prjFile(const std::string& shapefile)
{
    const std::optional<std::string> prj = FindCompanionFile(shapefile, "prj");
    if (!prj)
        return std::nullopt;
    std::ifstream in(*prj, std::ios::binary);
    // Reads at most 1 << 20 = 1048576 bytes, so a huge file cannot fill the memory; gcount then
    // cuts the buffer to what was really read.
    std::string text(kLongestPrjFile, '\0');
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    // When the text is all blanks, find_last_not_of returns npos, and npos + 1 wraps to 0, so the
    // whole text is erased.
    text.erase(text.find_last_not_of(" \t\r\n") + 1);
    return PrjFile{*prj, text};
}

// Hears the conversion: its progress on the terminal, its warnings kept to
// be printed once the progress line is done.
class ConversionReport : public ConversionObserver {
public:
    explicit ConversionReport(const std::string& source) : source_(source), line_("vecturo convert", stderr) {}

    void Progress(std::uint64_t done, std::uint64_t total) override
    {
        line_.show(static_cast<std::int64_t>(done), static_cast<std::int64_t>(total));
    }
    void Warning(const std::string& text) override
    {
        // Compared after being put on one line, so texts that differ only until then are also kept
        // once. The order of first appearance is preserved.
        const std::string line = HostTools::oneLine(text);
        for (const std::string& seen : warnings_)
            if (seen == line)
                return;
        warnings_.push_back(line);
    }
    // Ends the progress line and prints each warning once.
    void finish(bool completed)
    {
        // The progress line is ended first, so that warnings do not land in the middle of it. The
        // list is emptied afterwards, and a second call would print no warning again.
        line_.finish(completed);
        for (const std::string& warning : warnings_)
            std::fprintf(stderr, "vecturo convert: %s: warning: %s\n", source_.c_str(), warning.c_str());
        warnings_.clear();
    }

private:
    std::string source_;
    HostTools::TerminalProgress line_;
    std::vector<std::string> warnings_;
};

// The text with every occurrence of one path put as another.
std::string replacedPath(std::string text, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // path cannot loop for ever. An empty search text would match everywhere and is therefore left
    // alone.
    for (std::size_t at = text.find(from); !from.empty() && at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Settles all options before touching the output, then lets the converter write to the temporary
// path and commits last. Returns 0 when the output is in place, 1 for a failure and 2 for a usage
// error.
int convert(const std::vector<std::string>& args)
{
    const Arguments parsed = parseArguments(args, {{"--wkt", true},
                                                   {"--encoding", true},
                                                   {"--overwrite", false},
                                                   {"--use-key", false},
                                                   {"--merge-duplicates", false}});
    if (parsed.help) {
        printUsage(kConvertUsage, stdout, true);
        return 0;
    }
    if (!parsed.error.empty())
        return usageError("convert", parsed.error, kConvertUsage);
    if (parsed.positional.size() != 2)
        return usageError("convert", "expects SRC and DST", kConvertUsage);
    const std::string& src = parsed.positional[0];
    const std::string& dst = parsed.positional[1];

    // Made before the coordinate system is looked up, because a bad .prj file already warns
    // through it. It must also outlive the conversion, which reaches it through settings.observer.
    ConversionReport report(src);
    std::optional<std::string> wkt;
    if (auto given = parsed.values.find("--wkt"); given != parsed.values.end()) {
        wkt = WktOfCoordinateSystemText(given->second);
        // A --wkt that cannot be read stops the command, since the user asked for it; a .prj file
        // that cannot be read only warns, and wkt stays empty.
        if (!wkt)
            return usageError("convert", "--wkt '" + given->second + "' is not a coordinate system PROJ reads",
                              kConvertUsage);
    } else if (isShapefileName(src)) {
        if (std::optional<PrjFile> prj = prjFile(src)) {
            wkt = WktOfCoordinateSystemText(prj->text);
            if (!wkt)
                report.Warning("the .prj file " + prj->path +
                               " is not a coordinate system PROJ reads: the output takes the arbitrary XY system");
        }
    }
    ConversionSettings settings;
    settings.observer = &report;
    if (auto given = parsed.values.find("--encoding"); given != parsed.values.end()) {
        settings.encoding = given->second;
        if (!DbfTextDecoder::IsKnown(settings.encoding))
            return usageError("convert", "--encoding '" + settings.encoding + "' is not a code page iconv knows",
                              kConvertUsage);
    }

    const std::string folder = HostTools::outputFolderProblem(dst);
    if (!folder.empty())
        return fail("convert", dst, folder);
    // An optional lets the constructor run inside the try while the object lives on to the end of
    // the function. Each return before a successful commit then destroys it, which removes the
    // temporary folder.
    std::optional<SdfOutputFile> output;
    try {
        output.emplace(dst, parsed.flags.count("--overwrite") > 0, sourceFiles(src));
    } catch (const std::runtime_error& e) {
        return fail("convert", dst, e.what());
    }
    try {
        Vecturo::Convert(src, output->temporaryPath(), wkt, parsed.flags.count("--use-key") > 0,
                         parsed.flags.count("--merge-duplicates") > 0, settings);
    } catch (const std::runtime_error& e) {
        // Ends the progress line and prints the warnings before the error. The message then has
        // the temporary path replaced by the final one, because the user never named the temporary
        // path and it is gone once this function returns.
        report.finish(false);
        // An empty message: a path the converter refuses.
        const std::string reason =
            *e.what() ? replacedPath(e.what(), output->temporaryPath(), output->finalPath())
                      : "a path is too long for the converter (it takes absolute paths of up to 259 bytes, and "
                        "the output's temporary name is 16 bytes longer than the output's)";
        return fail("convert", src, reason);
    }
    std::error_code ec;
    // A conversion that returns without throwing is not taken as proof of a file. With ec, a path
    // that cannot be examined counts as not written instead of throwing.
    if (!std::filesystem::is_regular_file(output->temporaryPath(), ec)) {
        report.finish(false);
        return fail("convert", dst, "the output was not written");
    }
    try {
        output->commit();
    } catch (const std::runtime_error& e) {
        report.finish(false);
        return fail("convert", dst, e.what());
    }
    // Reported as completed only now, since a commit that fails still leaves the user without the
    // new output.
    report.finish(true);
    return 0;
}

// ---- version and bounds

bool readable(const std::string& path)
{
    std::error_code ec;
    // A folder is ruled out first because on Linux opening one as a stream can succeed. Opening
    // the file then tests the actual permission to read.
    return std::filesystem::is_regular_file(path, ec) && std::ifstream(path, std::ios::binary).good();
}

// Commands that take exactly one FILE.
bool oneFile(const std::string& command, const std::vector<std::string>& args, const char* usage, std::string& file,
             int& status)
{
    // Returns true with file set, or false with status holding the command's exit status: 0 after
    // help, 2 after a usage error. The empty option list makes every option but help and "--"
    // unknown.
    const Arguments parsed = parseArguments(args, {});
    if (parsed.help) {
        std::fputs(usage, stdout);
        status = 0;
        return false;
    }
    if (!parsed.error.empty()) {
        status = usageError(command, parsed.error, usage);
        return false;
    }
    if (parsed.positional.size() != 1) {
        status = usageError(command, "expects one FILE", usage);
        return false;
    }
    file = parsed.positional[0];
    return true;
}

int version(const std::vector<std::string>& args)
{
    std::string file;
    int status = 0;
    if (!oneFile("version", args, kVersionUsage, file, status))
        return status;
    // The number is printed before the file is checked, so an unreadable file gives both a line on
    // standard output and exit status 1.
    std::printf("%s\n", Lumora::numberText(Vecturo::GetSdfFileVersion(file)).c_str());
    if (!readable(file))
        return fail("version", file, "cannot be opened for reading");
    return 0;
}

int bounds(const std::vector<std::string>& args)
{
    std::string file;
    int status = 0;
    if (!oneFile("bounds", args, kBoundsUsage, file, status))
        return status;
    if (!readable(file))
        return fail("bounds", file, "cannot be opened for reading");
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    try {
        // Only a result of 1 means that the four values hold an extent; with any other result they
        // are not printed.
        if (Vecturo::GetSdfFileBounds(file, xMin, yMin, xMax, yMax) != 1)
            return fail("bounds", file, "has no extent (no spatial context or no features)");
    } catch (const std::runtime_error& e) {
        return fail("bounds", file, e.what());
    }
    // The temporary strings live until printf returns, so their c_str pointers stay valid for the
    // call.
    std::printf("%s %s %s %s\n", Lumora::numberText(xMin).c_str(), Lumora::numberText(yMin).c_str(),
                Lumora::numberText(xMax).c_str(), Lumora::numberText(yMax).c_str());
    return 0;
}

void printVersions()
{
    std::printf("vecturo %s\n", VECTURO_VERSION);
#ifdef VECTURO_SHAPELIB_VERSION
    std::printf("shapelib %s\n", VECTURO_SHAPELIB_VERSION);
#endif
    // PROJ and SQLite are asked at run time and so report the libraries actually loaded, while the
    // lines above print values fixed at build time.
    std::printf("PROJ %s\n", proj_info().version);
    std::printf("SQLite %s\n", sqlite3_libversion());
}

// Runs the command; the converter's failures name the file in the command.
int run(const std::string& command, const std::vector<std::string>& args)
{
    if (command == "convert")
        return convert(args);
    if (command == "version")
        return version(args);
    if (command == "bounds")
        return bounds(args);
    // main has already handled help, --version and other words with a leading dash, so what gets
    // here is a plain word, a lone "-" or an empty one.
    std::fprintf(stderr, "vecturo: unknown command '%s'\n%s", command.c_str(), kUsage);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string command = argv[1];
    // With argc at least 2, argv + 2 is at most argv + argc, so a command without arguments gives
    // an empty list.
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "--help" || command == "-h" || command == "help") {
        printUsage(kUsage, stdout, true);
        return 0;
    }
    if (command == "--version") {
        printVersions();
        return 0;
    }
    if (command.size() > 1 && command[0] == '-') {
        std::fprintf(stderr, "vecturo: unknown option '%s'\n%s", command.c_str(), kUsage);
        return 2;
    }
    // Also catches std::filesystem errors, which derive from std::runtime_error. Commands that
    // know which file is at fault catch their own failures and return a status instead.
    try {
        return run(command, args);
    } catch (const std::runtime_error& e) {
        // A failure no command caught itself names the command's first file.
        std::string file;
        // Walks backwards so that the last assignment is the earliest word without a leading dash:
        // "a.shp b.sdf" sets b.sdf, then a.shp. The name stays empty when there is no such word.
        for (auto arg = args.rbegin(); arg != args.rend(); ++arg)
            if (arg->empty() || (*arg)[0] != '-')
                file = *arg;
        return fail(command, file, e.what());
    }
}
