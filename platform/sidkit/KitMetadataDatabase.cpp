/*
 * Keeps records in a map that owns them, so a pointer from record() is good until that record is
 * removed or the database goes.
 */
#include "platform/sidkit/KitMetadataDatabase.h"

#include "platform/sidkit/KitStatus.h"

namespace Sidkit {

int KitMetadataDatabase::addRecord(std::unique_ptr<KitMetadataRecord> record)
{
    if (!record || !record->isValid())
        return KitStatusMetadataInvalidRecord;
    // Copied out first, because the record is moved from in the next call. On a duplicate tag the
    // stored record stays and the new one is destroyed.
    const std::string tag = record->tag();
    if (!records_.emplace(tag, std::move(record)).second)
        return KitStatusMetadataDuplicateTag;
    return KitStatusSuccess;
}

int KitMetadataDatabase::removeRecord(const std::string& tag)
{
    return records_.erase(tag) ? KitStatusSuccess : KitStatusMetadataNotFound;
}

bool KitMetadataDatabase::has(const std::string& tag) const { return records_.count(tag) != 0; }

const KitMetadataRecord* KitMetadataDatabase::record(const std::string& tag) const
{
    const auto found = records_.find(tag);
    return found == records_.end() ? nullptr : found->second.get();
}

} // namespace Sidkit
