#ifndef CODECS_WAVELET_MRSID_MG3_KITMETADATACLASSICALREADER_H
#define CODECS_WAVELET_MRSID_MG3_KITMETADATACLASSICALREADER_H

// Reads the classical MrSID metadata stream into a kit metadata database.
//
// The stream, big-endian: a 16-bit version (0 or 1), 2 bytes not
// interpreted, then records until an empty tag or the "IMAGE::EOM" record.
// Each record: 4 bytes not interpreted, a NUL-terminated tag, the value type
// (4 bytes: 1, 2, 3 unsigned 8, 16, 32-bit; 5 text; 6, 7 32 and 64-bit
// float; 8, 9, 10 signed 8, 16, 32-bit), the value count (4), the dimension
// count (4, at most 10), one 4-byte size per dimension, and the values (each
// text NUL-terminated). "IMAGE::SOM" and "IMAGE::EOM" are read but not
// stored; a tag already in the database is replaced.

#include "platform/sidkit/KitMetadataReader.h"
#include "platform/sidkit/KitOStreamInf.h"

namespace Sidkit {

class KitMetadataClassicalReader : public KitMetadataReader {
public:
    // Tags are at most this long; a longer one is a format error.
    static constexpr size_t MaximumTagLength = 99;

    KitMetadataClassicalReader(KitMetadataDatabase& database, KitOStreamInf& stream)
        : KitMetadataReader(database), stream_(stream)
    {
    }

    // Every format or read problem is 50505 (values are checked against the
    // bytes left before they are allocated); an error from the database
    // ends the read with its status. Records added before a problem stay.
    int read() override;

private:
    KitOStreamInf& stream_;
};

} // namespace Sidkit

#endif
