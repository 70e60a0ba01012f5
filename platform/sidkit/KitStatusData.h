#ifndef PLATFORM_SIDKIT_KITSTATUSDATA_H
#define PLATFORM_SIDKIT_KITSTATUSDATA_H

// The kit's status data: the last status recorded by the calling thread,
// with the text (a file specification, usually) that explains it. A status
// return says that something failed; the status data says on what.

#include <string>

namespace Sidkit {

class KitStatusData {
public:
    static void record(int status, const std::string& detail);
    static void clear();
    // 0 and an empty text when nothing was recorded since the last clear.
    static int lastStatus();
    static std::string lastDetail();
};

} // namespace Sidkit

#endif
