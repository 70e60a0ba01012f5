#pragma once
// Containers and payloads that hold one edge case each, otherwise plain: the
// cases an MG3 reader must get right, made with the writers beside this file.

#include "Mg3ContainerWriter.h"
#include "MrsidMetadataWriter.h"

namespace mg3writer {
namespace edge {

// One 8 x 8 gray image (id 0, no levels) after the given head.
Mg3ContainerWriter plainContainer(const FileHead& head = FileHead());
Mg3ContainerWriter withRevision(char revision);

// Image 1 whose header packet has flags 0x41 and size codes 0x0F: no keys,
// an extra key, the image id, versions 0.0 and an 8-byte length (20 header bytes).
Mg3ContainerWriter extendedHeaderForm();

// Two header packets (16 x 16, then 32 x 32) and one planeset for image 0.
Mg3ContainerWriter twoHeaderPacketsForOneId();

// An index packet (type 3, listed but without an object), then image 0.
Mg3ContainerWriter indexPacketThenImage();

// 1001 x 601 pixels, one band, 2 levels, subblock size 64: 9 subbands, 220 subblocks.
ImageDescription image1001x601();

// "IMAGE::SOM", "IMAGE::TAG" = 1, "IMAGE::TAG" = 2, "IMAGE::EOM": the second value replaces the first.
Bytes replacedTagStream();

// Geo records: flags 0x10 (refused); pixel A with sample code 9 (no pixel) before pixel B (8-bit, value 7).
GeoRecord geoFlags0x10();
GeoRecord geoSampleCode9();

} // namespace edge
} // namespace mg3writer
