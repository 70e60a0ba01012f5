// lumora worldfile: the world file of an image, written beside the file its
// path names and put in that file's place once whole.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "facade/ImbraImageEngine.h"
#include "facade/WorldFileExport.h"
#include "platform/host/NumberText.h"
#include "platform/host/OutputFolder.h"
#include "platform/host/OutputReplacement.h"
#include "tools/lumora/CommandRun.h"
#include "tools/lumora/Commands.h"

namespace {

const char* const kWorldFileUsage =
    "usage: lumora worldfile X Y SCALEX SCALEY ROTATION HEIGHT [PATH]\n"
    "  writes the world file of the image at PATH (default: a new .tpw file in\n"
    "  the temporary folder) and prints its path; an existing world file is\n"
    "  replaced only once the new one is whole\n";

} // namespace

int worldFileCommand(CommandRun& run, const CommandWordList& words)
{
    HostTools::CommandWords given;
    const int parsed = run.parse(words, {}, true, kWorldFileUsage, given);
    if (parsed >= 0)
        return parsed;
    const std::vector<std::string>& values = given.operands;
    // Six operands are the numbers alone; a seventh is the path of the image.
    if (values.size() != 6 && values.size() != 7)
        return run.usageError("expects X Y SCALEX SCALEY ROTATION HEIGHT and an optional PATH", kWorldFileUsage);
    const char* const names[6] = {"X", "Y", "SCALEX", "SCALEY", "ROTATION", "HEIGHT"};
    double numbers[6];
    // The order of names matches that of the operands, so a message names the right one. Infinity
    // and NaN are refused along with text that is no number.
    for (int i = 0; i < 6; ++i)
        if (!Lumora::parseNumberText(values[i].c_str(), numbers[i]) || !std::isfinite(numbers[i]))
            return run.usageError(std::string(names[i]) + " must be a number, not '" + values[i] + "'",
                                  kWorldFileUsage);
    const Lumora::GeoReference geo(numbers[0], numbers[1], numbers[2], numbers[3], numbers[4]);
    // The returned engine is not used, as WriteWorldFile is static; the call is made for its
    // effect alone.
    run.engine();
    // With no PATH the engine chooses the file itself, so there is no existing file to replace and
    // no commit.
    if (values.size() == 6) {
        const std::optional<std::string> written =
            Lumora::ImbraImageEngine::WriteWorldFile(geo, numbers[5], std::nullopt);
        // The error code overload makes a missing file a false result instead of an exception.
        std::error_code error;
        if (!written || !std::filesystem::is_regular_file(*written, error))
            return run.fail(written ? *written : std::string(), "not written");
        std::printf("%s\n", written->c_str());
        return 0;
    }

    const std::string image = values[6];
    const std::string folder = Lumora::outputFolderProblem(image);
    if (!folder.empty())
        return run.fail(image, folder);
    const std::string world = Lumora::worldFilePathOf(image);
    if (world.empty())
        return run.fail(image, "has no world file name (its extension names none)");
    // The replacement is for the world file; the image at PATH is only used for its name.
    Lumora::OutputReplacement output(world);
    if (!output.problem().empty())
        return run.fail(world, output.problem());
    // The temporary world file is the one of an image of the same name.
    std::filesystem::path standIn = output.temporary();
    // WriteWorldFile takes an image's path and derives the world file's name from it. Giving the
    // temporary name the image's extension makes that derivation lead back to the temporary: if
    // .tif maps to .tfw, a temporary a.tfw is passed as a.tif and comes back as a.tfw.
    standIn.replace_extension(std::filesystem::path(image).extension());
    const std::optional<std::string> written =
        Lumora::ImbraImageEngine::WriteWorldFile(geo, numbers[5], standIn.string());
    std::error_code error;
    // A path other than the temporary would mean that the commit puts the wrong file in place, so
    // it counts as a failure, as does an empty file.
    if (!written || *written != output.temporary().string() || std::filesystem::file_size(*written, error) == 0)
        return run.fail(world, "not written");
    if (!output.commit())
        return run.fail(world, output.problem());
    // Printed only after the commit, so a script that reads the path finds the new file there.
    std::printf("%s\n", world.c_str());
    return 0;
}
