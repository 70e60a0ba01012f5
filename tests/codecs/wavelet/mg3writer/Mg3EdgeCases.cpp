/*
 * Builds small containers and payloads that are sound except for the one feature under test. Most
 * start from a plain 8 x 8 image, or a variant of it, and add or damage a packet through the
 * container writer. Damage that concerns the end of the stream goes into the last packet, since a
 * following packet would supply the bytes that are meant to be lacking. Containers are returned as
 * writers, so a test can go on to patch, flip or truncate them.
 */
#include "Mg3EdgeCases.h"

namespace mg3writer {
namespace edge {

Mg3ContainerWriter plainContainer(const FileHead& head)
{
    Mg3ContainerWriter w(head);
    w.image(0, ImageDescription::of(8, 8, 1, 0), Planeset());
    return w;
}

Mg3ContainerWriter withRevision(char revision)
{
    FileHead head;
    head.revision = revision;
    return plainContainer(head);
}

Mg3ContainerWriter imageContainer(const ImageDescription& description, const PacketKeys& headerKeys,
                                  const HeaderForm& headerForm)
{
    Mg3ContainerWriter w;
    w.packet(headerKeys, headerPayload(description), headerForm);
    // The planeset takes its id from the header keys, so the two packets stay a pair whatever id
    // the caller picks.
    w.planesetPacket(headerKeys.imageId, Planeset());
    return w;
}

Mg3ContainerWriter extendedHeaderForm()
{
    PacketKeys keys = PacketKeys::header(1);
    keys.extraKey = 0x11223344;
    HeaderForm form;
    // The versions are 0.0 and would be left out by default, so the form has to ask for them.
    form.versions = true;
    return imageContainer(ImageDescription::of(8, 8, 1, 0), keys, form);
}

Mg3ContainerWriter twoHeaderPacketsForOneId()
{
    Mg3ContainerWriter w;
    // Written packet by packet, because image() would put a planeset between the two headers.
    w.headerPacket(0, ImageDescription::of(16, 16, 1, 0));
    w.headerPacket(0, ImageDescription::of(32, 32, 1, 0));
    w.planesetPacket(0, Planeset());
    return w;
}

Mg3ContainerWriter indexPacketThenImage()
{
    Mg3ContainerWriter w;
    PacketKeys index;
    index.type = PacketType::Index;
    w.packet(index, {0, 0, 0, 0});
    w.image(0, ImageDescription::of(8, 8, 1, 0), Planeset());
    return w;
}

Mg3ContainerWriter everyPacketKind()
{
    ImageDescription d = ImageDescription::of(40, 24, 3, 1, 16);
    d.sampleCode = SampleCode::S16;
    d.minimum = -1000;
    d.maximum = 1000;
    d.planes = 16;
    // The crop bit is not set here; headerPayload adds it because d.crop has a value.
    d.featureFlags = Feature::TwoByteValue | extraValueFeature(2);
    d.crop = CropBlock{2, 1, 37, 22, 0};
    Planeset planes;
    planes.planeData = {1, 2, 3, 4, 5, 6, 7, 8};

    GeoCoordinates position;
    position.originX = 500000.5;
    position.originY = 4000000.5;
    position.wkt = "LOCAL_CS[\"grid\"]";
    GeoRecord geo;
    geo.numbers = GeoRecord::position(500000.0, 4000000.0, 1.0, -1.0);
    geo.extraValue = 9;
    geo.noDataPixel = GeoPixel::of(GeoSampleCode::S16, {-1, -1, -1});
    geo.backgroundPixel = GeoPixel::of(GeoSampleCode::U8, {0, 0, 0});

    Mg3ContainerWriter w;
    w.image(0, d, planes);
    w.classicalMetadataPacket(0, MrsidMetadataWriter()
                                     .startOfMetadata()
                                     .text("IMAGE::DESCRIPTION", {"every packet kind"})
                                     .geoCoordinates(position)
                                     .s16("IMAGE::NO_DATA_VALUE", {-1, -1, -1})
                                     .endOfMetadata());
    w.geoPacket(0, geo);
    PacketKeys raw;
    raw.type = PacketType::Index;
    w.packet(raw, {0, 0, 0, 1});
    raw.type = PacketType::Contents;
    raw.extraKey = 6;
    w.packet(raw, {0xC0, 0x27});
    raw.type = PacketType::Unknown;
    // The keys object is reused, so the extra key of the contents packet has to be cleared or it
    // would show up in this header too.
    raw.extraKey = 0;
    w.packet(raw, {0x55, 0xAA, 0x55});
    w.mg2ImagePacket(1, {'m', 's', 'i', 'd', 1, 2, 3, 4});
    return w;
}

Mg3ContainerWriter payloadToTheEnd()
{
    Mg3ContainerWriter w = plainContainer();
    HeaderForm toEnd;
    // Only the length field is all ones; five real bytes follow, and this packet must stay last
    // for them to be the whole payload.
    toEnd.declaredLength = kLengthToEnd;
    w.packet(PacketKeys(), {1, 2, 3, 4, 5}, toEnd);
    return w;
}

Mg3ContainerWriter lengthPastTheEnd()
{
    Mg3ContainerWriter w = plainContainer();
    const PacketRecord r = w.mg2ImagePacket(1, {1, 2, 3, 4});
    // Four bytes are written and the field is then patched to 5.
    w.patchLength(r, r.payloadLength + 1);
    return w;
}

Mg3ContainerWriter metadataCountPastTheEnd()
{
    Mg3ContainerWriter w = plainContainer();
    const Bytes stream = MrsidMetadataWriter().u8("IMAGE::A", {1}).endOfMetadata();
    // Goes through packet() with a hand-made payload, because metadataPacket would write the true
    // count. The outer length remains correct.
    w.packet(PacketKeys::metadata(MetadataKind::Classical, 0, 0),
             metadataPayload(stream, static_cast<std::uint32_t>(stream.size() + 1)));
    return w;
}

ImageDescription image1001x601()
{
    // Both sizes are odd, so the low-pass and high-pass halves differ by one pixel.
    return ImageDescription::of(1001, 601, 1, 2, 64);
}

Bytes replacedTagStream()
{
    return MrsidMetadataWriter().startOfMetadata().u32("IMAGE::TAG", {1}).u32("IMAGE::TAG", {2}).endOfMetadata();
}

GeoRecord geoFlags0x10()
{
    GeoRecord geo;
    // With no optional part set, the record is the single byte 0x10.
    geo.extraFlagBits = 0x10;
    return geo;
}

GeoRecord geoSampleCode9()
{
    GeoRecord geo;
    // Code 9 has no sample width, so the 1 is not written. The record is 0C, 0001 09, 0001 05 07;
    // a reader that expected a sample for pixel A would read pixel B one byte off.
    geo.noDataPixel = GeoPixel::of(9, {1});
    geo.backgroundPixel = GeoPixel::of(GeoSampleCode::U8, {7});
    return geo;
}

} // namespace edge
} // namespace mg3writer
