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

// One image of the given description (zero sizes, refused feature bits and
// out-of-range codes included) whose header packet has the given keys (a
// packet version of 0.1, say) and header form; its planeset follows.
Mg3ContainerWriter imageContainer(const ImageDescription& description,
                                  const PacketKeys& headerKeys = PacketKeys::header(0),
                                  const HeaderForm& headerForm = HeaderForm());

// Image 1 whose header packet has flags 0x41 and size codes 0x0F: no keys,
// an extra key, the image id, versions 0.0 and an 8-byte length (20 header bytes).
Mg3ContainerWriter extendedHeaderForm();

// Two header packets (16 x 16, then 32 x 32) and one planeset for image 0.
Mg3ContainerWriter twoHeaderPacketsForOneId();

// An index packet (type 3, listed but without an object), then image 0.
Mg3ContainerWriter indexPacketThenImage();

// Image 0 with a cropped 16-bit description, extra and 2-byte plane values,
// classical metadata and a geo record, then an index packet, a contents
// packet, a packet of type 0 and an embedded MG2 image 1: every packet kind,
// for truncating and flipping.
Mg3ContainerWriter everyPacketKind();

// Image 0, then a type-0 packet whose 8-byte length is all ones: its payload runs to the end.
Mg3ContainerWriter payloadToTheEnd();
// Image 0, then an MG2 packet whose length says one byte more than the stream holds.
Mg3ContainerWriter lengthPastTheEnd();
// Image 0, then a classical metadata packet whose inner count says one byte more than the payload holds.
Mg3ContainerWriter metadataCountPastTheEnd();

// 1001 x 601 pixels, one band, 2 levels, subblock size 64: 9 subbands, 220 subblocks.
ImageDescription image1001x601();

// "IMAGE::SOM", "IMAGE::TAG" = 1, "IMAGE::TAG" = 2, "IMAGE::EOM": the second value replaces the first.
Bytes replacedTagStream();

// Geo records: flags 0x10 (refused); pixel A with sample code 9 (no pixel) before pixel B (8-bit, value 7).
GeoRecord geoFlags0x10();
GeoRecord geoSampleCode9();

} // namespace edge
} // namespace mg3writer
