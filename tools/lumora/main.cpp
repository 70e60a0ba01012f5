// lumora: the command-line stand-in for the host application of the imaging engine.
#include <cstdio>
#include <cstring>
#include <string>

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

}  // namespace

int main(int argc, char **argv) {
  int arg = 1;
  if (arg < argc && std::strcmp(argv[arg], "--memory") == 0) arg += 2;
  if (arg >= argc) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string command = argv[arg];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  static const char *const kCommands[] = {"info", "tiled", "thumbnail", "worldfile", "catalog"};
  for (const char *known : kCommands) {
    if (command == known) {
      std::fprintf(stderr, "lumora %s: not available in this build yet\n", known);
      return 1;
    }
  }
  std::fprintf(stderr, "lumora: unknown command '%s'\n%s", command.c_str(), kUsage);
  return 2;
}
