// lumora info: a block of key: value lines for each file.
#include <cstdio>
#include <string>

#include "facade/ImbraImageEngine.h"
#include "facade/LumoraEnums.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/TextConversion.h"
#include "platform/host/NumberText.h"
#include "tools/lumora/CommandRun.h"
#include "tools/lumora/Commands.h"
#include "tools/lumora/CoordinateSystemText.h"
#include "tools/lumora/FormatNames.h"
#include "tools/lumora/ImageOpening.h"

namespace {

const char* const kInfoUsage =
    "usage: lumora info [--frame N] FILE...\n"
    "  prints, per file (or folder of an image, as an Arc/Info binary grid's), a\n"
    "  block of key: value lines; blocks are separated by a blank line:\n"
    "    file, format, width, height, tile-width, tile-height, tiled, color-type,\n"
    "    pixel-type, bits-per-pixel, bits-used\n"
    "    georeference: X Y SCALEX SCALEY ROTATION, or none: X Y is the image's\n"
    "      outer LOWER-LEFT corner (gdalinfo prints the upper-left one) and\n"
    "      SCALEX SCALEY the pixel size, as georeference-corner: lower-left says\n"
    "    coordinate-system: NAME (EPSG:CODE), its WKT on one line, the file's\n"
    "      own description, or none\n"
    "    frames: the number of frames of the file (pages, image segments,\n"
    "      bands offered as frames)\n"
    "  --frame N  describes frame N (0 the first) instead of the first, and\n"
    "             prints frame: N\n";

using Lumora::numberText;

// Prints the block in the order the usage text gives. Each value is fetched as its line is
// printed, so an exception from the engine leaves the earlier lines already written.
void describe(Lumora::ImbraImageEngine& engine, const Lumora::ImbraImage& image, const std::string& file,
              bool frameAsked)
{
    std::printf("file: %s\n", file.c_str());
    std::printf("format: %s\n", formatName(engine, image).c_str());
    std::printf("width: %s\n", numberText(engine.GetWidth(image)).c_str());
    std::printf("height: %s\n", numberText(engine.GetHeight(image)).c_str());
    std::printf("tile-width: %s\n", numberText(engine.GetTileWidth(image)).c_str());
    std::printf("tile-height: %s\n", numberText(engine.GetTileHeight(image)).c_str());
    // This comes from a flag on the image itself; the values around it are asked of the engine.
    std::printf("tiled: %s\n", image.IsTiledGeoTiff ? "yes" : "no");
    std::printf("color-type: %s\n", Lumora::ToString(engine.GetColorType(image)));
    std::printf("pixel-type: %s\n", Lumora::ToString(engine.GetPixelType(image)));
    std::printf("bits-per-pixel: %s\n", Lumora::ToString(engine.GetBitsPerPixel(image)));
    std::printf("bits-used: %s\n", numberText(engine.GetBitsUsedPerPixel(image)).c_str());
    // The corner line belongs to the five numbers and is left out with them when the image has no
    // georeference.
    if (const auto& geo = image.GeoReference()) {
        std::printf("georeference: %s %s %s %s %s\n", numberText(geo->X()).c_str(), numberText(geo->Y()).c_str(),
                    numberText(geo->ScaleX()).c_str(), numberText(geo->ScaleY()).c_str(),
                    numberText(geo->Rotation()).c_str());
        std::printf("georeference-corner: lower-left\n");
    } else {
        std::printf("georeference: none\n");
    }
    // The text is on one line or is "none", so the block keeps one line per key even for WKT that
    // was stored over several.
    std::printf("coordinate-system: %s\n", coordinateSystemText(engine.GetCoordinateSystem(image)).c_str());
    std::printf("frames: %d\n", engine.GetFrameCount(image));
    // The line depends on the option having been given, not on its value: --frame 0 prints it too,
    // though frame 0 is also the default.
    if (frameAsked)
        std::printf("frame: %d\n", engine.GetFrameIndex(image));
}

} // namespace

int infoCommand(CommandRun& run, const CommandWordList& words)
{
    HostTools::CommandWords given;
    const int parsed = run.parse(words, {{"--frame", 1}}, false, kInfoUsage, given);
    if (parsed >= 0)
        return parsed;
    // One frame number serves for all the files named; a file too short for it is reported as a
    // failure of that file alone.
    int frame = 0;
    if (const HostTools::GivenOption* option = given.last("--frame"))
        if (!parseFrame(option->values[0], frame))
            return run.usageError("the frame must be a whole number from 0", kInfoUsage);
    if (given.operands.empty())
        return run.usageError("expects at least one FILE", kInfoUsage);
    // One failure is enough to make the exit status 1, even when the other blocks were printed.
    bool allOpened = true;
    // Cleared by the first block that is printed, not by the first file. With three files of which
    // the first fails, only one blank line appears, between the two blocks.
    bool first = true;
    for (const std::string& file : given.operands) {
        // A file that fails is reported and the next one described.
        try {
            OpenedImage image = openImage(run, file, frame);
            // openImage has already printed the reason, so nothing more is reported here.
            if (!image) {
                allOpened = false;
                continue;
            }
            if (!first)
                std::fputs("\n", stdout);
            first = false;
            describe(run.engine(), *image, file, given.has("--frame"));
        } catch (Imbra::IMBRAException* e) {
            // Reached when the engine throws outside openImage's own catch, for instance in the
            // middle of describe.
            Imbra::ExceptionGuard guard(e);
            // Standard output may be buffered; flushing it first keeps the lines already printed
            // ahead of the error message.
            std::fflush(stdout);
            run.fail(file, Imbra::utf8Text(e->message()));
            allOpened = false;
            continue;
        }
        // Flushed before the warnings for the same reason, so that they follow the block they
        // concern.
        std::fflush(stdout);
        run.reportWarnings(file);
    }
    std::fflush(stdout);
    return allOpened ? 0 : 1;
}
