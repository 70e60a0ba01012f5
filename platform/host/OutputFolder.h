#ifndef PLATFORM_HOST_OUTPUTFOLDER_H
#define PLATFORM_HOST_OUTPUTFOLDER_H

// Checks made before an output is written into a folder, so that a failure
// names its real cause rather than the writer's.

#include <string>

namespace Lumora {

// Why files cannot be made in the folder ("the folder 'x' does not exist",
// "the folder 'x' cannot be written (Read-only file system)"), or "".
std::string folderProblem(const std::string& folder);
// The same for the folder the output file goes into.
std::string outputFolderProblem(const std::string& outputFile);

} // namespace Lumora

#endif
