// lumora: the command-line stand-in for the host application of the imaging engine.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "facade/DebugOutput.h"
#include "facade/ImbraImageEngine.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"

namespace {

const char *const kUsage =
    "usage: lumora [--memory MB] COMMAND ...\n"
    "commands:\n"
    "  info FILE...                         describe images\n"
    "  tiled IN OUT [--tile W H] [--factor F]\n"
    "                                       convert to tiled TIFF\n"
    "  thumbnail IN OUT [--factor F]        convert to a thumbnail TIFF\n"
    "  worldfile X Y SCALEX SCALEY ROTATION HEIGHT [PATH]\n"
    "                                       write a world file\n"
    "  catalog [--wkt WKT] [--subsample F] [--overlap none|on|off] [--dir DIR] FILE...\n"
    "                                       prepare a raster catalogue\n";

const char *const kInfoUsage =
    "usage: lumora info FILE...\n"
    "  prints, per file, its format, size, tiling, colour and pixel types and\n"
    "  geo-reference as key: value lines; blocks are separated by a blank line\n";

// The shortest plain decimal text that reads back as the same number.
std::string numberText(double value) {
  char text[64];
  for (int decimals = 0; decimals <= 17; ++decimals) {
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    if (std::strtod(text, nullptr) == value) return text;
  }
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// One block of key: value lines for the file; false (with the reason on
// stderr) when it cannot be opened.
bool describe(Lumora::ImbraImageEngine &engine, const std::string &file, bool first) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) {
    std::fprintf(stderr, "lumora info: %s: %s\n", file.c_str(),
                 std::filesystem::exists(file, error) ? "not a regular file" : "no such file");
    return false;
  }
  // The engine's debug line, when it writes one, is the reason.
  std::string reason;
  Lumora::DebugSink previous = Lumora::SetDebugSink([&](const std::string &line) { reason = line; });
  std::unique_ptr<Lumora::ImbraImage> image;
  try {
    image = engine.ReadImageFile(file);
  } catch (Imbra::IMBRAException *e) {
    Imbra::ExceptionGuard guard(e);
    reason = Imbra::utf8Text(e->message());
  }
  Lumora::SetDebugSink(previous);
  if (!image) {
    std::fprintf(stderr, "lumora info: %s: %s\n", file.c_str(),
                 reason.empty() ? "not an image of a known format" : reason.c_str());
    return false;
  }
  if (!first) std::fputs("\n", stdout);
  std::printf("file: %s\n", file.c_str());
  std::printf("format: %s\n", engine.GetImageFormat(*image).c_str());
  std::printf("width: %d\n", engine.GetWidth(*image));
  std::printf("height: %d\n", engine.GetHeight(*image));
  std::printf("tile-width: %d\n", engine.GetTileWidth(*image));
  std::printf("tile-height: %d\n", engine.GetTileHeight(*image));
  std::printf("tiled: %s\n", image->IsTiledGeoTiff ? "yes" : "no");
  std::printf("color-type: %s\n", Lumora::ToString(engine.GetColorType(*image)));
  std::printf("pixel-type: %s\n", Lumora::ToString(engine.GetPixelType(*image)));
  std::printf("bits-per-pixel: %s\n", Lumora::ToString(engine.GetBitsPerPixel(*image)));
  std::printf("bits-used: %d\n", engine.GetBitsUsedPerPixel(*image));
  if (const auto &geo = image->GeoReference())
    std::printf("georeference: %s %s %s %s %s\n", numberText(geo->X()).c_str(), numberText(geo->Y()).c_str(),
                numberText(geo->ScaleX()).c_str(), numberText(geo->ScaleY()).c_str(),
                numberText(geo->Rotation()).c_str());
  else
    std::printf("georeference: none\n");
  image->Release();
  return true;
}

int info(int argc, char **argv, int arg, int memoryMegabytes) {
  if (arg < argc && (std::strcmp(argv[arg], "--help") == 0 || std::strcmp(argv[arg], "-h") == 0)) {
    std::fputs(kInfoUsage, stdout);
    return 0;
  }
  if (arg >= argc) {
    std::fputs(kInfoUsage, stderr);
    return 2;
  }
  Lumora::ImbraImageEngine *engine = Lumora::ImbraImageEngine::GetIEInstance();
  if (memoryMegabytes > 0) Imbra::theSession()->setMemorySize(memoryMegabytes * 1024);
  bool allOpened = true;
  bool first = true;
  for (; arg < argc; ++arg) {
    if (describe(*engine, argv[arg], first))
      first = false;
    else
      allOpened = false;
  }
  std::fflush(stdout);
  return allOpened ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  int arg = 1;
  int memoryMegabytes = 0;
  if (arg < argc && std::strcmp(argv[arg], "--memory") == 0) {
    char *end = nullptr;
    const long value = arg + 1 < argc ? std::strtol(argv[arg + 1], &end, 10) : 0;
    if (arg + 1 >= argc || !end || *end || value <= 0 || value > 2000000) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    memoryMegabytes = static_cast<int>(value);
    arg += 2;
  }
  if (arg >= argc) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string command = argv[arg];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "info") return info(argc, argv, arg + 1, memoryMegabytes);
  static const char *const kCommands[] = {"tiled", "thumbnail", "worldfile", "catalog"};
  for (const char *known : kCommands) {
    if (command == known) {
      std::fprintf(stderr, "lumora %s: not available in this build yet\n", known);
      return 1;
    }
  }
  std::fprintf(stderr, "lumora: unknown command '%s'\n%s", command.c_str(), kUsage);
  return 2;
}
