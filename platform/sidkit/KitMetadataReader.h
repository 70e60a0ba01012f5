#ifndef PLATFORM_SIDKIT_KITMETADATAREADER_H
#define PLATFORM_SIDKIT_KITMETADATAREADER_H

// Base of the readers that fill a metadata database from some stored form.

#include "platform/sidkit/KitMetadataDatabase.h"

namespace Sidkit {

class KitMetadataReader {
public:
    explicit KitMetadataReader(KitMetadataDatabase& database) : database_(database) {}
    virtual ~KitMetadataReader() = default;
    KitMetadataReader(const KitMetadataReader&) = delete;
    KitMetadataReader& operator=(const KitMetadataReader&) = delete;

    // Adds the records read; 0 or a status. Records added before a failure
    // stay in the database.
    virtual int read() = 0;

protected:
    KitMetadataDatabase& database() { return database_; }

private:
    KitMetadataDatabase& database_;
};

} // namespace Sidkit

#endif
