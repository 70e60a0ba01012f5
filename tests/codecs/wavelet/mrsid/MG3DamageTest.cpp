// Truncated and byte-flipped containers: every prefix of a container that
// holds every packet kind, and every single-bit change of it, is opened and
// walked through everything a reader asks of a container. None may crash or
// allocate beyond the file (the sanitizers watch); each answers a status.

#include <gtest/gtest.h>

#include "codecs/wavelet/mrsid/mg3/KitMetadataClassicalReader.h"
#include "codecs/wavelet/mrsid/mg3/MG3HeaderPacket.h"
#include "codecs/wavelet/mrsid/mg3/MG3MetadataView.h"
#include "codecs/wavelet/mrsid/mg3/MG3Status.h"
#include "tests/codecs/wavelet/mrsid/MG3TestSupport.h"

using namespace Sidkit;
using namespace mg3writer;

namespace {

// Opens the bytes and asks the container everything; the open's status.
int exercise(const Bytes& bytes)
{
    // Mode 0 reopens the stream for later loads while mode 1 keeps it open, so damaged packets are
    // read along both paths. Bytes that fail to open in mode 0 are not tried in mode 1.
    for (int mode : {0, 1}) {
        mg3test::OpenedContainer opened(bytes, mode);
        if (opened.status != 0)
            return opened.status;
        MG3FileSimpleContainer& container = opened.container;
        container.streamSize();
        for (const auto& proxy : container.database()->proxies()) {
            DBObject* object = nullptr;
            const auto& header = mg3test::packetHeader(*proxy);
            // The pattern repeats the packet's own keys, so the search leads back to this packet
            // and loads its payload. If damage gave two packets the same keys, the search finds no
            // object.
            container.findObjectUnderLock(MG3PacketType::pattern(header.packetType(), header.key1(), header.key2(),
                                                                 header.imageId()),
                                          object);
        }
        for (const MG3ImageDesc& image : container.imageList()) {
            uint64_t bytesNeeded = 0;
            container.memoryEstimate(image.imageId, bytesNeeded);
            std::unique_ptr<KitOSubStream> mg2;
            // The substream is opened only if one was handed out. The read may come back short,
            // since a damaged payload can hold fewer than 8 bytes.
            if (container.embeddedMG2Stream(image.imageId, mg2) == 0 && mg2->open() == 0) {
                unsigned char head[8];
                mg2->read(head, sizeof head);
            }
            bool found = false;
            MG3GeoInfo geo;
            DBObject* header = nullptr;
            // This value is used when the image's header packet is absent, ambiguous or
            // unreadable.
            uint32_t colorSpace = 1;
            // A search can answer 0 and still leave the object null, so both are checked before
            // the cast. The cast relies on packet type 1 being loaded as a header packet.
            if (container.findObjectUnderLock(MG3PacketType::pattern(1, MG3PacketType::Any, MG3PacketType::Any,
                                                                     image.imageId),
                                              header) == 0 &&
                header)
                colorSpace = static_cast<MG3HeaderPacket*>(header)->imageInfo().colorSpaceCode;
            container.metadataView()->readGeoInfo(image.imageId, found, geo, colorSpace);
            KitOMemStream classical;
            classical.open();
            if (container.metadataView()->read({MG3MetadataDesc::ClassicalMetadata, 0, image.imageId}, classical) ==
                0) {
                // Writing left the position at the end of the data, so the reader would see
                // nothing without going back to the start.
                classical.seek(0, KitOStreamInf::FromStart);
                KitMetadataDatabase metadata;
                KitMetadataClassicalReader(metadata, classical).read();
            }
        }
        std::unique_ptr<MG3PacketDB> copy;
        if (container.copyDatabaseUnderLock(copy) == 0) {
            KitOMemStream out;
            out.open();
            // The status is ignored because a refusal is a valid answer: a database with a loaded
            // planeset cannot be written.
            copy->write(out);
        }
    }
    // Zero means that the open succeeded in both modes, not that the later calls did.
    return 0;
}

} // namespace

TEST(MG3Damage, EveryPrefixOpensOrFailsCleanly)
{
    const Bytes whole = edge::everyPacketKind().bytes();
    // The undamaged container must open first, or the counts below would say nothing about the
    // damage.
    ASSERT_EQ(exercise(whole), 0);
    int opened = 0;
    for (size_t cut = 0; cut < whole.size(); ++cut)
        opened += exercise(Bytes(whole.begin(), whole.begin() + long(cut))) == 0 ? 1 : 0;
    // Cuts between packets still open; most others do not.
    EXPECT_GT(opened, 0);
    EXPECT_LT(size_t(opened), whole.size());
}

TEST(MG3Damage, EveryFlippedBitOpensOrFailsCleanly)
{
    for (const Bytes& whole : {edge::everyPacketKind().bytes(), edge::extendedHeaderForm().bytes(),
                               edge::payloadToTheEnd().bytes()}) {
        for (size_t at = 0; at < whole.size(); ++at)
            for (int bit = 0; bit < 8; ++bit) {
                // Each round starts from a fresh copy, so the changes never add up.
                Bytes flipped = whole;
                flipped[at] ^= uint8_t(1 << bit);
                exercise(flipped);
            }
        // Setting whole bytes to 0xFF reaches values that one flipped bit cannot, such as 0x00
        // becoming 255 in a length or a count.
        for (size_t at = 0; at < whole.size(); ++at) {
            Bytes flipped = whole;
            flipped[at] = 0xFF;
            exercise(flipped);
        }
    }
}
