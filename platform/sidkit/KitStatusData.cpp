/*
 * Holds one status and text per thread: writers and readers alike reach the same thread_local
 * record, made on a thread's first call, so no lock is needed.
 */
#include "platform/sidkit/KitStatusData.h"

namespace Sidkit {

namespace {

struct StatusRecord {
    int status = 0;
    std::string detail;
};

StatusRecord& threadRecord()
{
    thread_local StatusRecord record;
    return record;
}

} // namespace

void KitStatusData::record(int status, const std::string& detail)
{
    threadRecord().status = status;
    threadRecord().detail = detail;
}

void KitStatusData::clear() { record(0, std::string()); }

int KitStatusData::lastStatus() { return threadRecord().status; }

std::string KitStatusData::lastDetail() { return threadRecord().detail; }

} // namespace Sidkit
