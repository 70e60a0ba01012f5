// vecturo: the command-line stand-in for the host of the feature-file converter.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "converter/CompanionFiles.h"
#include "converter/Vecturo.h"
#include "platform/host/NumberText.h"
#include "tools/common/MessageLine.h"
#include "tools/common/OutputFolder.h"

namespace {

const char* const kUsage =
    "usage: vecturo COMMAND ...\n"
    "commands:\n"
    "  convert SRC DST [--wkt WKT] [--use-key] [--merge-duplicates]\n"
    "                     convert a shapefile or a version-1/2 SDF file into a new SDF 3 file\n"
    "  version FILE       print the SDF version of FILE (3, 2, 1, 0 or -1)\n"
    "  bounds FILE        print the extent of an SDF 3 file as xmin ymin xmax ymax\n"
    "Each command takes --help.\n";

const char* const kConvertUsage =
    "usage: vecturo convert SRC DST [--wkt WKT] [--use-key] [--merge-duplicates]\n"
    "  SRC                 a shapefile (.shp) or a version-1 or version-2 SDF file\n"
    "  DST                 the SDF 3 file to create; it must not exist\n"
    "  --wkt WKT           coordinate system to use when the source has none (for a\n"
    "                      shapefile, its .prj file is taken when there is no --wkt)\n"
    "  --use-key           make the SDF objects' keys the feature identity (SDF sources)\n"
    "  --merge-duplicates  with --use-key, merge the geometry of objects whose key repeats\n";

const char* const kVersionUsage =
    "usage: vecturo version FILE\n"
    "  prints 3 for an SDF 3 file, 2 or 1 for a version-2 or version-1 SDF file,\n"
    "  0 for a file that looks like an old SDF file but does not open as one, -1 otherwise\n";

const char* const kBoundsUsage =
    "usage: vecturo bounds FILE\n"
    "  prints the extent of the SDF 3 file's first spatial context: xmin ymin xmax ymax\n";

bool isHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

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

bool readable(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && std::ifstream(path, std::ios::binary).good();
}

// A shapefile's coordinate system: the text of the .prj file beside it.
constexpr std::size_t kLongestPrjFile = 1 << 20;

bool isShapefileName(const std::string& path)
{
    if (path.size() < 3)
        return false;
    std::string end = path.substr(path.size() - 3);
    for (char& c : end)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return end == "shp";
}

std::optional<std::string> prjText(const std::string& shapefile)
{
    const std::optional<std::string> prj = FindCompanionFile(shapefile, "prj");
    if (!prj)
        return std::nullopt;
    std::ifstream in(*prj, std::ios::binary);
    std::string text(kLongestPrjFile, '\0');
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (!in.eof() || text.empty())
        return std::nullopt;
    text.erase(text.find_last_not_of(" \t\r\n") + 1);
    return text;
}

int convert(const std::vector<std::string>& args)
{
    std::vector<std::string> positional;
    std::optional<std::string> wkt;
    bool useKey = false;
    bool mergeDuplicates = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (isHelp(arg)) {
            std::fputs(kConvertUsage, stdout);
            return 0;
        }
        if (arg == "--wkt") {
            if (i + 1 >= args.size())
                return usageError("convert", "--wkt needs a value", kConvertUsage);
            wkt = args[++i];
        } else if (arg == "--use-key") {
            useKey = true;
        } else if (arg == "--merge-duplicates") {
            mergeDuplicates = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usageError("convert", "unknown option '" + arg + "'", kConvertUsage);
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2)
        return usageError("convert", "expects SRC and DST", kConvertUsage);
    const std::string& src = positional[0];
    const std::string& dst = positional[1];
    const std::string folder = HostTools::outputFolderProblem(dst);
    if (!folder.empty())
        return fail("convert", dst, folder);
    if (!wkt && isShapefileName(src))
        wkt = prjText(src);
    try {
        Vecturo::Convert(src, dst, wkt, useKey, mergeDuplicates);
    } catch (const std::runtime_error& e) {
        const std::string reason = *e.what() ? e.what() : "the conversion failed";
        return fail("convert", src, reason);
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(dst, ec))
        return fail("convert", dst, "the output was not written");
    return 0;
}

// Commands that take exactly one FILE.
bool oneFile(const std::string& command, const std::vector<std::string>& args, const char* usage, std::string& file,
             int& status)
{
    for (const std::string& arg : args) {
        if (isHelp(arg)) {
            std::fputs(usage, stdout);
            status = 0;
            return false;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            status = usageError(command, "unknown option '" + arg + "'", usage);
            return false;
        }
    }
    if (args.size() != 1) {
        status = usageError(command, "expects one FILE", usage);
        return false;
    }
    file = args[0];
    return true;
}

int version(const std::vector<std::string>& args)
{
    std::string file;
    int status = 0;
    if (!oneFile("version", args, kVersionUsage, file, status))
        return status;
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
        if (Vecturo::GetSdfFileBounds(file, xMin, yMin, xMax, yMax) != 1)
            return fail("bounds", file, "has no extent (no spatial context or no features)");
    } catch (const std::runtime_error& e) {
        return fail("bounds", file, e.what());
    }
    std::printf("%s %s %s %s\n", Lumora::numberText(xMin).c_str(), Lumora::numberText(yMin).c_str(),
                Lumora::numberText(xMax).c_str(), Lumora::numberText(yMax).c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == "convert")
        return convert(args);
    if (command == "version")
        return version(args);
    if (command == "bounds")
        return bounds(args);
    std::fprintf(stderr, "vecturo: unknown command '%s'\n%s", command.c_str(), kUsage);
    return 2;
}
