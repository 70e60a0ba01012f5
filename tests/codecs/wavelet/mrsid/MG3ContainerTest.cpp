// The container: open, the image list, descriptions, embedded MG2 streams,
// stream size, the memory estimate, stream modes and the lock.

#include <gtest/gtest.h>

#include <cmath>

#include "codecs/wavelet/mrsid/mg3/MG3ContainerLock.h"
#include "codecs/wavelet/mrsid/mg3/MG3MetadataView.h"
#include "codecs/wavelet/mrsid/mg3/MG3Status.h"
#include "platform/sidkit/KitOFileStream.h"
#include "platform/sidkit/KitStatus.h"
#include "tests/codecs/wavelet/mrsid/MG3TestSupport.h"

using namespace Sidkit;
using namespace mg3writer;

namespace {

// Copies the list by value, so the result can be compared with a braced vector and holds no
// reference into the container.
std::vector<MG3ImageDesc> imagesOf(const MG3Container& container)
{
    return std::vector<MG3ImageDesc>(container.imageList().begin(), container.imageList().end());
}

// A memory stream that counts its opens and cannot be duplicated when told so.
class WatchedStream : public KitOMemStream {
public:
    explicit WatchedStream(const Bytes& bytes, bool duplicable = true)
        : KitOMemStream(std::vector<unsigned char>(bytes.begin(), bytes.end())), duplicable_(duplicable)
    {
    }
    int open() override
    {
        // Only a change from closed to open counts; opening a stream that is already open leaves
        // the counter alone.
        if (!isOpen())
            ++opens;
        return KitOMemStream::open();
    }
    std::unique_ptr<KitOStreamInf> duplicate() override
    {
        // A null result stands for a stream that cannot be duplicated. Opening and reading still
        // work as in the base class.
        return duplicable_ ? KitOMemStream::duplicate() : nullptr;
    }
    int opens = 0;

private:
    bool duplicable_;
};

} // namespace

TEST(MG3Container, ImageListTakesTheFirstPacketOfEachId)
{
    Mg3ContainerWriter onlyMG2;
    onlyMG2.mg2ImagePacket(4, {'m', 's', 'i', 'd', 1});
    mg3test::OpenedContainer mg2(onlyMG2.bytes());
    ASSERT_EQ(mg2.status, 0);
    EXPECT_EQ(imagesOf(mg2.container), (std::vector<MG3ImageDesc>{{4, MG3ImageDesc::EmbeddedMG2Image}}));
    EXPECT_TRUE(mg2.container.hasMG2Image());
    EXPECT_FALSE(mg2.container.hasMultipleImages());

    Mg3ContainerWriter two;
    // The ids are written as 1 and then 0, so a list sorted by id would fail the comparison below:
    // the order is that of the packets in the file.
    two.image(1, ImageDescription::of(8, 8, 1, 0), Planeset());
    two.image(0, ImageDescription::of(8, 8, 1, 0), Planeset());
    mg3test::OpenedContainer both(two.bytes());
    ASSERT_EQ(both.status, 0);
    EXPECT_EQ(imagesOf(both.container),
              (std::vector<MG3ImageDesc>{{1, MG3ImageDesc::MG3Image}, {0, MG3ImageDesc::MG3Image}}));
    EXPECT_TRUE(both.container.hasMultipleImages());
    EXPECT_FALSE(both.container.hasMG2Image());

    // An MG2 packet before the header packet of the same id decides its kind;
    // metadata and index packets add nothing.
    Mg3ContainerWriter mixed;
    mixed.metadataPacket(1, 0, 9, {});
    mixed.mg2ImagePacket(2, {1});
    mixed.image(2, ImageDescription::of(8, 8, 1, 0), Planeset());
    mixed.image(3, ImageDescription::of(8, 8, 1, 0), Planeset());
    mixed.mg2ImagePacket(3, {1});
    mg3test::OpenedContainer order(mixed.bytes());
    ASSERT_EQ(order.status, 0);
    EXPECT_EQ(imagesOf(order.container), (std::vector<MG3ImageDesc>{{2, MG3ImageDesc::EmbeddedMG2Image},
                                                                     {3, MG3ImageDesc::MG3Image}}));
    MG3ImageDesc description;
    ASSERT_EQ(order.container.imageDescription(3, description), 0);
    EXPECT_EQ(description.kind, MG3ImageDesc::MG3Image);
    // Id 9 occurs only on the metadata packet, which puts no image in the list.
    EXPECT_EQ(order.container.imageDescription(9, description), MG3StatusNotFound);
}

TEST(MG3Container, OpensOnceAndPassesOnWhatTheDatabaseSays)
{
    mg3test::OpenedContainer opened(edge::plainContainer().bytes());
    ASSERT_EQ(opened.status, 0);
    // A second open is refused even though the first one succeeded.
    EXPECT_EQ(opened.container.open(), MG3StatusNoObject);
    // Nothing follows the last packet here, so the position after the packets is the size of the
    // whole file.
    EXPECT_EQ(opened.container.positionAfterPackets(), int64_t(edge::plainContainer().size()));
    ASSERT_TRUE(opened.container.metadataView());

    EXPECT_EQ(mg3test::OpenedContainer(edge::withRevision('u').bytes()).status, MG3StatusUnsupported);
    // Two bytes end inside the file head, before any packet could be scanned.
    EXPECT_EQ(mg3test::OpenedContainer(Bytes{'m', 's'}).status, MG3StatusReadFailed);
    // A metadata packet that cannot be read makes the open fail.
    EXPECT_EQ(mg3test::OpenedContainer(edge::metadataCountPastTheEnd().bytes()).status, MG3StatusReadFailed);
    // A file stream that does not open.
    MG3FileSimpleContainer missing(std::make_unique<KitOFileStream>("/nonexistent/file.sid"), 0);
    EXPECT_EQ(missing.open(), KitStatusStreamCannotOpen);
}

TEST(MG3Container, HandsOutEmbeddedMG2StreamsOnDuplicates)
{
    const Bytes mg2 = {'m', 's', 'i', 'd', 1, 0, 9, 8, 7};
    Mg3ContainerWriter w = edge::plainContainer();
    w.mg2ImagePacket(5, mg2);
    PacketKeys keyed = PacketKeys::mg2Image(6);
    // The packet has the type and image id of an MG2 image but a nonzero key1, so the lookup for
    // id 6 below must not match it.
    keyed.key1 = 1;
    w.packet(keyed, {1, 2});
    mg3test::OpenedContainer opened(w.bytes());
    ASSERT_EQ(opened.status, 0);

    std::unique_ptr<KitOSubStream> sub;
    ASSERT_EQ(opened.container.embeddedMG2Stream(5, sub), 0);
    ASSERT_TRUE(sub);
    ASSERT_EQ(sub->open(), 0);
    EXPECT_EQ(sub->size(), int64_t(mg2.size()));
    // The buffer has room for 13 bytes while the payload has 9. A substream that ran on into the
    // next packet would return more than 9 and fail the comparison.
    Bytes read(mg2.size() + 4);
    read.resize(sub->read(read.data(), read.size()));
    EXPECT_EQ(read, mg2);
    // An id without an MG2 packet, and one whose packet does not carry keys 0.
    EXPECT_EQ(opened.container.embeddedMG2Stream(0, sub), MG3StatusNotFound);
    EXPECT_EQ(opened.container.embeddedMG2Stream(6, sub), MG3StatusNotFound);

    // The container itself opens without a duplicate; only handing out the embedded stream needs
    // one, and that call then answers 1.
    MG3FileSimpleContainer single(std::make_unique<WatchedStream>(w.bytes(), false), 0);
    ASSERT_EQ(single.open(), 0);
    EXPECT_EQ(single.embeddedMG2Stream(5, sub), 1);
}

TEST(MG3Container, StreamModeDecidesWhetherTheStreamStaysOpen)
{
    Mg3ContainerWriter w = edge::plainContainer();
    w.mg2ImagePacket(1, {1, 2, 3});
    for (int mode : {0, 1}) {
        auto stream = std::make_unique<WatchedStream>(w.bytes());
        // The container takes ownership of the stream, so this pointer is valid only while the
        // container lives.
        WatchedStream* watched = stream.get();
        MG3FileSimpleContainer container(std::move(stream), mode);
        ASSERT_EQ(container.open(), 0);
        // Mode 0 closes the stream once the scan is done, mode 1 leaves it open.
        EXPECT_EQ(watched->isOpen(), mode == 1);
        EXPECT_EQ(container.streamSize(), w.size());
        std::unique_ptr<KitOSubStream> sub;
        ASSERT_EQ(container.embeddedMG2Stream(1, sub), 0);
        uint64_t bytes = 0;
        // The estimate needs the header and the planeset of image 0. In mode 0 these two loads add
        // two opens to those of the container's open, the size query and the MG2 lookup, which
        // makes five.
        ASSERT_EQ(container.memoryEstimate(0, bytes), 0);
        EXPECT_EQ(watched->isOpen(), mode == 1);
        // Mode 0 opened it again for the size and for each lookup that loaded a packet.
        EXPECT_EQ(watched->opens, mode == 1 ? 1 : 5);
    }
}

TEST(MG3Container, MemoryEstimateFromHeaderAndPlaneset)
{
    ImageDescription d = ImageDescription::of(1001, 601, 3, 2, 64);
    d.planes = 10;
    Planeset planes;
    planes.planeDataSize = 1000000;
    Mg3ContainerWriter w;
    w.image(7, d, planes);
    // Image 8 gets a header but no planeset, so its estimate fails below with the same status as
    // that of image 1, which has no packets.
    w.headerPacket(8, ImageDescription::of(8, 8, 1, 0));
    // The sides alone multiply to about 4.6e18. With 65535 bands and 255 planes the estimate is
    // far beyond 64 bits and must stop at the largest value instead of wrapping to a small one.
    ImageDescription huge = ImageDescription::of(0x7FFFFFFF, 0x7FFFFFFF, 65535, 0, 1);
    huge.planes = 255;
    w.image(9, huge, Planeset());
    mg3test::OpenedContainer opened(w.bytes());
    ASSERT_EQ(opened.status, 0);

    uint64_t bytes = 0;
    // For image 7 the planes term is 10 * 220 * 3 * 8 = 52800 and the data term 1133333.33. Their
    // sum is floored to 1186133, and adding 11814 gives 1197947.
    ASSERT_EQ(opened.container.memoryEstimate(7, bytes), 0);
    // Each of the 3 bands has 220 subblocks.
    EXPECT_EQ(bytes, uint64_t(std::floor(10.0 * 220 * 3 * 8.0 + 1000000 * 3.4 / 3)) + 11814);
    EXPECT_EQ(opened.container.memoryEstimate(8, bytes), MG3StatusNoObject);
    EXPECT_EQ(opened.container.memoryEstimate(1, bytes), MG3StatusNoObject);
    ASSERT_EQ(opened.container.memoryEstimate(9, bytes), 0);
    EXPECT_EQ(bytes, ~uint64_t(0));
}

TEST(MG3Container, CopiesItsDatabase)
{
    mg3test::OpenedContainer opened(edge::everyPacketKind().bytes(), MG3FileSimpleContainer::KeepStreamOpen);
    ASSERT_EQ(opened.status, 0);
    std::unique_ptr<MG3PacketDB> copy;
    ASSERT_EQ(opened.container.copyDatabaseUnderLock(copy), 0);
    ASSERT_TRUE(copy);
    // The copy is compared by version and packet count only; the packets' contents are not looked
    // at here.
    EXPECT_EQ(copy->version(), opened.container.database()->version());
    EXPECT_EQ(copy->proxies().size(), opened.container.database()->proxies().size());
}

TEST(MG3ContainerLock, MustBeInitialisedExactlyOnce)
{
    MG3ContainerLock lock;
    // Before initialize both calls report misuse instead of touching the lock.
    EXPECT_EQ(lock.lock(), MG3StatusLockMisuse);
    EXPECT_EQ(lock.unlock(), MG3StatusLockMisuse);
    ASSERT_EQ(lock.initialize(), 0);
    // The refused second initialize leaves the lock usable, as the calls below show.
    EXPECT_EQ(lock.initialize(), MG3StatusLockMisuse);
    ASSERT_EQ(lock.lock(), 0);
    // The same thread takes the lock twice, so it has to be recursive, and each lock needs its own
    // unlock.
    ASSERT_EQ(lock.lock(), 0);
    EXPECT_EQ(lock.unlock(), 0);
    EXPECT_EQ(lock.unlock(), 0);
}
