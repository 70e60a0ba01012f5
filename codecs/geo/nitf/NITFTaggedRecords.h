#ifndef CODECS_GEO_NITF_NITFTAGGEDRECORDS_H
#define CODECS_GEO_NITF_NITFTAGGEDRECORDS_H

// Tagged record extensions: a 6-character tag, a 5-digit length L and L
// bytes of data, one record after the other in a header's extension areas.

#include <cstdint>

// The data of the first record in the area whose tag equals tag (without
// regard to case), or null; length receives its data length when not null.
// The walk ends at the first record whose length is negative or runs past
// the area.
const unsigned char* findTaggedRecord(const unsigned char* area, int64_t areaLength, const char* tag,
                                      int* length);

#endif
