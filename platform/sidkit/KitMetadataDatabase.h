#ifndef PLATFORM_SIDKIT_KITMETADATADATABASE_H
#define PLATFORM_SIDKIT_KITMETADATADATABASE_H

// The metadata of an image: records by tag, at most one per tag, walked in
// the order of their tags.

#include <map>
#include <memory>
#include <string>

#include "platform/sidkit/KitMetadataRecord.h"

namespace Sidkit {

class KitMetadataDatabase {
public:
    using Records = std::map<std::string, std::unique_ptr<KitMetadataRecord>>;

    // 50502 for an invalid record, 50501 when the tag is there already.
    int addRecord(std::unique_ptr<KitMetadataRecord> record);
    // 50503 when there is no record of that tag.
    int removeRecord(const std::string& tag);
    bool has(const std::string& tag) const;
    // Null when there is none.
    const KitMetadataRecord* record(const std::string& tag) const;
    size_t count() const { return records_.size(); }
    const Records& records() const { return records_; }

private:
    Records records_;
};

} // namespace Sidkit

#endif
