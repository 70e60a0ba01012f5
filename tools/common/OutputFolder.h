#ifndef TOOLS_COMMON_OUTPUTFOLDER_H
#define TOOLS_COMMON_OUTPUTFOLDER_H

// Checks that the host programs make before a command writes its output, so
// that a failure names its real cause rather than the conversion's.

#include <string>

namespace HostTools {

// Why files cannot be made in the folder ("the folder 'x' does not exist",
// "the folder 'x' cannot be written (Read-only file system)"), or "".
std::string folderProblem(const std::string& folder);
// The same for the folder the output file goes into.
std::string outputFolderProblem(const std::string& outputFile);
// Removes an output left from before, so that it cannot pass for the new
// one; why it cannot be replaced ("it is a folder", ...), or "".
std::string removeOldOutput(const std::string& outputFile);

} // namespace HostTools

#endif
