#ifndef TOOLS_LUMORA_COMMANDS_H
#define TOOLS_LUMORA_COMMANDS_H

// The commands of lumora, each over the words after its name; each answers
// its exit status (0 done, 1 a failure, 2 a usage error).

#include <string>
#include <vector>

class CommandRun;

using CommandWordList = std::vector<std::string>;

int infoCommand(CommandRun& run, const CommandWordList& words);
// tiled and thumbnail
int conversionCommand(CommandRun& run, const CommandWordList& words, bool tiled);
int worldFileCommand(CommandRun& run, const CommandWordList& words);
int catalogCommand(CommandRun& run, const CommandWordList& words);

// Parsing of the values of options shared by the commands.
bool parseFrame(const std::string& text, int& frame);
bool parsePositive(const std::string& text, double& value);

#endif
