// vecturo: the command-line stand-in for the host of the feature-file converter.
#include <cstdio>
#include <string>

namespace {

const char *const kUsage =
    "usage: vecturo COMMAND ...\n"
    "commands:\n"
    "  convert SRC DST [--wkt WKT] [--use-key] [--merge-duplicates]\n"
    "  version FILE\n"
    "  bounds FILE\n";

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "convert" || command == "version" || command == "bounds") {
    std::fprintf(stderr, "vecturo %s: not available in this build yet\n", command.c_str());
    return 1;
  }
  std::fprintf(stderr, "vecturo: unknown command '%s'\n%s", command.c_str(), kUsage);
  return 2;
}
