// lumora tiled and lumora thumbnail: an image written as a TIFF. The output
// is written beside the file OUT names and put in its place only when the
// conversion succeeded, so that a failed, refused or killed conversion
// leaves OUT as it was.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "facade/ImbraImageEngine.h"
#include "platform/host/NumberText.h"
#include "platform/host/OutputReplacement.h"
#include "tools/lumora/CommandRun.h"
#include "tools/lumora/Commands.h"
#include "tools/lumora/ImageOpening.h"
#include "tools/lumora/ProgressLine.h"

namespace {

const char* const kTiledUsage =
    "usage: lumora tiled IN OUT [--tile W H] [--factor F] [--frame N]\n"
    "  writes IN (a file, or the folder of an image) as a tiled TIFF (tiles of\n"
    "  W x H pixels, default 256 x 256) at its size times F (default 1); --frame\n"
    "  N converts frame N (0 the first) of IN. OUT is replaced only once the new\n"
    "  file is whole; a symbolic link is written through to its target\n";
const char* const kThumbnailUsage =
    "usage: lumora thumbnail IN OUT [--factor F] [--frame N]\n"
    "  writes IN as a plain (strip) TIFF at its size times F (default 1); --frame\n"
    "  N converts frame N (0 the first) of IN. OUT is replaced only once the new\n"
    "  file is whole; a symbolic link is written through to its target\n";

const char* const kTileSizeMessage = "the tile size must be two whole numbers of pixels from 1 to 1000000";

// A whole number from least to most, written as nothing else.
bool parseWholeNumber(const std::string& text, long least, long most, int& value)
{
    // strtol leaves end at the first character it cannot use, so "12x" is refused by the test on
    // *end. Empty text needs its own test, because end then rests on the terminator as it does
    // after a good number. An overflowing number comes back clamped to the limits of long, which
    // lie outside both ranges passed in this file, so errno is not consulted.
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || !end || *end || parsed < least || parsed > most)
        return false;
    // The cast loses nothing, since the largest limit passed here is 1000000000. On a refusal
    // value keeps what the caller had put in it.
    value = static_cast<int>(parsed);
    return true;
}

bool parseCount(const std::string& text, int& value) { return parseWholeNumber(text, 1, 1000000, value); }

} // namespace

bool parseFrame(const std::string& text, int& frame) { return parseWholeNumber(text, 0, 1000000000, frame); }

bool parsePositive(const std::string& text, double& value)
{
    // NaN already fails the comparison with 0; the finite test is there for infinity.
    return Lumora::parseNumberText(text.c_str(), value) && value > 0 && std::isfinite(value);
}

int conversionCommand(CommandRun& run, const CommandWordList& words, bool tiled)
{
    const char* usage = tiled ? kTiledUsage : kThumbnailUsage;
    // The number in a rule is how many values the option takes, which is what lets the code below
    // read values[0], and values[1] for --tile. Only the tiled command has the --tile rule.
    std::vector<HostTools::OptionRule> rules = {{"--factor", 1}, {"--frame", 1}};
    if (tiled)
        rules.push_back({"--tile", 2});
    HostTools::CommandWords given;
    // A negative result means go on; zero or more is the exit status to return at once.
    const int parsed = run.parse(words, rules, false, usage, given);
    if (parsed >= 0)
        return parsed;
    int tileWidth = 256, tileHeight = 256, frame = 0;
    double factor = 1.0;
    // Without the option the pointer is null and the default of 256 x 256 stays.
    if (const HostTools::GivenOption* tile = given.last("--tile"))
        if (!parseCount(tile->values[0], tileWidth) || !parseCount(tile->values[1], tileHeight))
            return run.usageError(kTileSizeMessage, usage);
    if (const HostTools::GivenOption* option = given.last("--factor"))
        if (!parsePositive(option->values[0], factor))
            return run.usageError("the factor must be a positive number", usage);
    if (const HostTools::GivenOption* option = given.last("--frame"))
        if (!parseFrame(option->values[0], frame))
            return run.usageError("the frame must be a whole number from 0", usage);
    if (given.operands.size() != 2)
        return run.usageError("expects IN and OUT", usage);
    const std::string& in = given.operands[0];
    const std::string& out = given.operands[1];

    // OUT is examined before the input is opened, so an output that cannot be written is reported
    // without any decoding.
    Lumora::OutputReplacement output(out);
    if (!output.problem().empty())
        return run.fail(out, output.problem());
    OpenedImage image = openImage(run, in, frame);
    if (!image)
        return 1;
    // An image may be read from several files, so OUT is compared with each of them and not just
    // with the path given as IN; otherwise the commit could replace a file the image came from.
    const std::vector<std::string> inputFiles = filesOfImage(run, *image, in);
    if (output.replacesAnyOf({inputFiles.begin(), inputFiles.end()}))
        return run.fail(out, "is one of the input's own files and is left as it is");

    ProgressLine progress(std::string("lumora ") + run.name(), stderr);
    // Lines logged while the image was opened are dropped, so that a failed conversion does not
    // report one of them as its reason.
    run.debugLines().forgetReason();
    Lumora::ImbraImageEngine& engine = run.engine();
    // The engine is given the temporary name and never OUT itself.
    const std::string temporary = output.temporary().string();
    const bool converted = tiled ? engine.ConvertToTiledTiff(*image, temporary, tileWidth, tileHeight, factor)
                                 : engine.ConvertToThumbnail(*image, temporary, factor);
    image.reset();
    // The commit runs only after a successful conversion; a failed one skips it and OUT keeps its
    // content.
    const bool written = converted && output.commit();
    // The line is ended with the outcome of the commit, not of the conversion, so a file that was
    // converted but not put in place does not show as completed.
    progress.finish(written);
    // The two failures keep their reasons in different places: a conversion's is the last debug
    // line, a commit's is in the output object.
    if (!converted) {
        const std::string reason = run.debugLines().reason();
        return run.fail(out, reason.empty() ? "not written" : reason);
    }
    if (!written)
        return run.fail(out, output.problem());
    run.reportWarnings(in);
    return 0;
}
