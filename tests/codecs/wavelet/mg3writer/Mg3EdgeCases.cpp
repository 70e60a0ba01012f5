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

Mg3ContainerWriter extendedHeaderForm()
{
    Mg3ContainerWriter w;
    PacketKeys keys = PacketKeys::header(1);
    keys.extraKey = 0x11223344;
    HeaderForm form;
    form.versions = true;
    w.packet(keys, headerPayload(ImageDescription::of(8, 8, 1, 0)), form);
    w.planesetPacket(1, Planeset());
    return w;
}

Mg3ContainerWriter twoHeaderPacketsForOneId()
{
    Mg3ContainerWriter w;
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

ImageDescription image1001x601()
{
    return ImageDescription::of(1001, 601, 1, 2, 64);
}

Bytes replacedTagStream()
{
    return MrsidMetadataWriter().startOfMetadata().u32("IMAGE::TAG", {1}).u32("IMAGE::TAG", {2}).endOfMetadata();
}

GeoRecord geoFlags0x10()
{
    GeoRecord geo;
    geo.extraFlagBits = 0x10;
    return geo;
}

GeoRecord geoSampleCode9()
{
    GeoRecord geo;
    geo.noDataPixel = GeoPixel::of(9, {1});
    geo.backgroundPixel = GeoPixel::of(GeoSampleCode::U8, {7});
    return geo;
}

} // namespace edge
} // namespace mg3writer
