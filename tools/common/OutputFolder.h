#ifndef TOOLS_COMMON_OUTPUTFOLDER_H
#define TOOLS_COMMON_OUTPUTFOLDER_H

// The host programs check an output's folder before a command writes into
// it, with the checks the host platform makes for every output.

#include "platform/host/OutputFolder.h"

namespace HostTools {

using Lumora::folderProblem;
using Lumora::outputFolderProblem;

} // namespace HostTools

#endif
