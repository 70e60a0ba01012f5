// The packet database: one scan, lazy proxies, unique finds, finds of all,
// copies, removal, indirect payloads and writing a database back out.

#include <gtest/gtest.h>

#include "codecs/wavelet/mrsid/mg3/MG3HeaderPacket.h"
#include "codecs/wavelet/mrsid/mg3/MG3MetadataPacket.h"
#include "codecs/wavelet/mrsid/mg3/MG3Status.h"
#include "codecs/wavelet/mrsid/mg3/MG3UnknownPacket.h"
#include "tests/codecs/wavelet/mrsid/MG3TestSupport.h"

using namespace Sidkit;
using namespace mg3writer;

namespace {

size_t loadedCount(const MG3PacketDB& database)
{
    size_t loaded = 0;
    for (const auto& proxy : database.proxies())
        loaded += proxy->isLoaded() ? 1 : 0;
    return loaded;
}

// Writes its bytes as a metadata payload when asked.
class PayloadDelegate : public DBIndirectStreamDelegate {
public:
    explicit PayloadDelegate(Bytes content) : content_(std::move(content)) {}
    int write(KitOStreamInf& stream) override
    {
        ++writes;
        const Bytes payload = metadataPayload(content_);
        return stream.write(payload.data(), payload.size()) == payload.size() ? 0 : MG3StatusWriteFailed;
    }
    int writes = 0;

private:
    Bytes content_;
};

} // namespace

TEST(MG3PacketDB, ScanListsEveryPacketInFileOrderAndLoadsNothing)
{
    Mg3ContainerWriter w = edge::everyPacketKind();
    mg3test::ScannedDatabase scanned(w.bytes());
    ASSERT_EQ(scanned.status, 0);
    const uint32_t expected[] = {1, 4, 2, 2, 3, 6, 0, 7};
    ASSERT_EQ(scanned.database.proxies().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(mg3test::packetHeader(*scanned.database.proxies()[i]).packetType(), expected[i]);
    EXPECT_EQ(mg3test::packetHeader(*scanned.database.proxies()[5]).extraKey(), 6u);
    EXPECT_EQ(loadedCount(scanned.database), 0u);

    DBObject* first = nullptr;
    DBObject* again = nullptr;
    ASSERT_EQ(scanned.database.findObject(MG3PacketType::pattern(1, MG3PacketType::Any, MG3PacketType::Any, 0), first), 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(loadedCount(scanned.database), 1u);
    ASSERT_EQ(scanned.database.findObject(MG3PacketType::pattern(1), again), 0);
    EXPECT_EQ(first, again);
    // Loading moved the stream and put it back.
    EXPECT_EQ(scanned.stream->tell(), int64_t(w.size()));

    MG3List<DBObject*> metadata;
    ASSERT_EQ(scanned.database.findAllObjects(MG3PacketType::pattern(2), metadata), 0);
    ASSERT_EQ(metadata.size(), 2u);
    EXPECT_EQ(static_cast<const MG3PacketType&>(metadata[0]->type()).key1(), 1u);
    EXPECT_EQ(static_cast<const MG3PacketType&>(metadata[1]->type()).key1(), 3u);
    EXPECT_EQ(loadedCount(scanned.database), 3u);
}

TEST(MG3PacketDB, EdgeCasesOfFindingAndLoading)
{
    // Two header packets for one image: no header is found at all.
    mg3test::ScannedDatabase twice(edge::twoHeaderPacketsForOneId().bytes());
    ASSERT_EQ(twice.status, 0);
    EXPECT_FALSE(twice.database.find(MG3PacketType::pattern(1, MG3PacketType::Any, MG3PacketType::Any, 0)));
    DBObject* object = reinterpret_cast<DBObject*>(1);
    EXPECT_EQ(twice.database.findObject(MG3PacketType::pattern(1), object), 0);
    EXPECT_EQ(object, nullptr);
    MG3List<DBObject*> both;
    ASSERT_EQ(twice.database.findAllObjects(MG3PacketType::pattern(1), both), 0);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(static_cast<const MG3HeaderPacket*>(both[1])->imageInfo().width, 32u);

    // A stream that ends right after the file head: empty and fine.
    mg3test::ScannedDatabase empty(fileHeadBytes(FileHead()));
    EXPECT_EQ(empty.status, 0);
    EXPECT_TRUE(empty.database.proxies().empty());

    // An index packet is listed and found, but has no object.
    mg3test::ScannedDatabase index(edge::indexPacketThenImage().bytes());
    ASSERT_EQ(index.status, 0);
    DBObjectProxy* proxy = index.database.find(MG3PacketType::pattern(3));
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->getObject(object), MG3StatusNoObject);
    EXPECT_EQ(index.database.findObject(MG3PacketType::pattern(3), object), MG3StatusNoObject);
}

TEST(MG3PacketDB, APayloadLongerThanTheFileEndsTheScanAndFailsOnLoad)
{
    Mg3ContainerWriter w = edge::plainContainer();
    const PacketRecord r = w.metadataPacket(1, 0, 0, {1, 2, 3});
    w.patchLength(r, 1000);
    mg3test::ScannedDatabase scanned(w.bytes());
    ASSERT_EQ(scanned.status, 0);
    ASSERT_EQ(scanned.database.proxies().size(), 3u);
    DBObject* object = nullptr;
    EXPECT_EQ(scanned.database.findObject(MG3PacketType::pattern(2), object), MG3StatusReadFailed);
    // The failed load leaves the proxy on the stream, and asking again reads again.
    EXPECT_FALSE(scanned.database.proxies()[2]->isLoaded());
    EXPECT_EQ(scanned.database.findObject(MG3PacketType::pattern(2), object), MG3StatusReadFailed);

    // Lengths near 2^64 neither overflow the scan nor let it go on: the
    // packet after such a one is not listed.
    for (uint64_t huge : {~uint64_t(0) - 1, uint64_t(1) << 63, (uint64_t(1) << 63) - 1}) {
        Mg3ContainerWriter big = edge::plainContainer();
        const PacketRecord raw = big.packet(PacketKeys(), {1});
        big.patchLength(raw, huge);
        big.packet(PacketKeys::metadata(1, 0, 0), metadataPayload({2}));
        mg3test::ScannedDatabase hugeScan(big.bytes());
        EXPECT_EQ(hugeScan.status, 0);
        EXPECT_EQ(hugeScan.database.proxies().size(), 3u);
        EXPECT_EQ(hugeScan.database.findObject(MG3PacketType::pattern(0), object), MG3StatusReadFailed);
    }

    // A header that starts but does not finish ends the scan with its status.
    Mg3ContainerWriter cut = edge::plainContainer();
    cut.packet(PacketKeys::metadata(1, 0, 0), {1});
    cut.truncate(cut.size() - 3);
    EXPECT_EQ(mg3test::ScannedDatabase(cut.bytes()).status, MG3StatusReadFailed);
}

TEST(MG3PacketDB, ScansARangeOfAStream)
{
    Mg3ContainerWriter w = edge::everyPacketKind();
    std::unique_ptr<KitOMemStream> stream = mg3test::openStream(w.bytes());
    ASSERT_EQ(stream->seek(8, KitOStreamInf::FromStart), 0);
    MG3PacketDB database;
    // Exactly the first two packets (header and planeset) of the file.
    mg3test::ScannedDatabase full(w.bytes());
    const auto& third = mg3test::packetHeader(*full.database.proxies()[2]);
    ASSERT_EQ(database.scan(*stream, uint64_t(third.packetStart() - 8)), 0);
    EXPECT_EQ(database.proxies().size(), 2u);
}

TEST(MG3PacketDB, CopiesRemovesAndAddsIndirectPayloads)
{
    mg3test::ScannedDatabase scanned(edge::everyPacketKind().bytes());
    ASSERT_EQ(scanned.status, 0);
    DBObject* header = nullptr;
    ASSERT_EQ(scanned.database.findObject(MG3PacketType::pattern(1), header), 0);

    MG3PacketDB copy;
    ASSERT_EQ(copy.copyFrom(scanned.database), 0);
    ASSERT_EQ(copy.proxies().size(), scanned.database.proxies().size());
    // The loaded header was copied as an object; the rest still read from the stream.
    EXPECT_TRUE(copy.proxies()[0]->isLoaded());
    EXPECT_FALSE(copy.proxies()[2]->isLoaded());
    DBObject* copiedHeader = nullptr;
    ASSERT_EQ(copy.findObject(MG3PacketType::pattern(1), copiedHeader), 0);
    EXPECT_NE(copiedHeader, header);
    EXPECT_TRUE(static_cast<MG3HeaderPacket*>(copiedHeader)->equals(*static_cast<MG3HeaderPacket*>(header)));
    DBObject* copiedMetadata = nullptr;
    ASSERT_EQ(copy.findObject(MG3PacketType::pattern(2, 1), copiedMetadata), 0);
    ASSERT_TRUE(copiedMetadata);

    // Equal databases: same count and proxies that are loaded and of one type.
    EXPECT_FALSE(copy.equals(scanned.database));
    for (size_t i = 0; i < copy.proxies().size(); ++i) {
        DBObject* mine = nullptr;
        DBObject* theirs = nullptr;
        copy.proxies()[i]->getObject(mine);
        scanned.database.proxies()[i]->getObject(theirs);
    }
    EXPECT_FALSE(copy.equals(scanned.database)); // the index and contents packets never load

    DBObjectProxy* geo = copy.find(MG3PacketType::pattern(2, 3));
    ASSERT_TRUE(geo);
    EXPECT_TRUE(copy.remove(geo));
    EXPECT_FALSE(copy.remove(geo));
    EXPECT_FALSE(copy.find(MG3PacketType::pattern(2, 3)));
    EXPECT_EQ(copy.proxies().size(), scanned.database.proxies().size() - 1);

    auto delegate = std::make_shared<PayloadDelegate>(Bytes{'n', 'e', 'w'});
    ASSERT_EQ(copy.addIndirectStream(MG3PacketType(2, 1, 7, 0, 0, 0), delegate), 0);
    DBObject* added = nullptr;
    ASSERT_EQ(copy.findObject(MG3PacketType::pattern(2, 1, 7), added), 0);
    ASSERT_TRUE(dynamic_cast<MG3MetadataPacket*>(added));
    EXPECT_EQ(static_cast<MG3MetadataPacket*>(added)->bytes(), (Bytes{'n', 'e', 'w'}));
    EXPECT_EQ(delegate->writes, 1);
}

TEST(MG3PacketDB, WritesBackWhatItReadByteForByte)
{
    // A container in the format's own header form, with packets the
    // database can write: stream-backed payloads are copied, loaded header
    // and metadata packets write themselves.
    ImageDescription d = ImageDescription::of(300, 200, 3, 3, 32);
    d.crop = CropBlock{1, 2, 298, 197, 0};
    Mg3ContainerWriter w;
    w.image(0, d, Planeset{1, 2, std::nullopt, {1, 2, 3, 4, 5, 6}});
    w.classicalMetadataPacket(0, MrsidMetadataWriter().u16("IMAGE::A", {1, 2}).endOfMetadata());
    w.geoPacket(0, edge::geoSampleCode9());
    PacketKeys raw;
    raw.type = PacketType::Index;
    raw.extraKey = 3;
    w.packet(raw, {7, 7});
    w.mg2ImagePacket(1, {'m', 's', 'i', 'd', 1});

    mg3test::ScannedDatabase scanned(w.bytes());
    ASSERT_EQ(scanned.status, 0);
    std::vector<double> progress;
    scanned.database.setProgressCallback([&progress](double fraction) { progress.push_back(fraction); });
    KitOMemStream out;
    out.open();
    ASSERT_EQ(scanned.database.write(out), 0);
    EXPECT_EQ(Bytes(out.bytes().begin(), out.bytes().end()), w.bytes());
    ASSERT_EQ(progress.size(), 7u);
    EXPECT_EQ(progress.front(), 0.0);
    EXPECT_EQ(progress.back(), 1.0);

    MG3List<DBObject*> loaded;
    ASSERT_EQ(scanned.database.findAllObjects(MG3PacketType::pattern(1), loaded), 0);
    ASSERT_EQ(scanned.database.findAllObjects(MG3PacketType::pattern(2), loaded), 0);
    KitOMemStream again;
    again.open();
    ASSERT_EQ(scanned.database.write(again), 0);
    EXPECT_EQ(Bytes(again.bytes().begin(), again.bytes().end()), w.bytes());

    int asked = 0;
    scanned.database.setInterruptCallback([&asked]() { return ++asked == 2 ? 99 : 0; });
    KitOMemStream stopped;
    stopped.open();
    EXPECT_EQ(scanned.database.write(stopped), 99);

    // A loaded planeset cannot be written.
    scanned.database.setInterruptCallback(nullptr);
    ASSERT_EQ(scanned.database.findAllObjects(MG3PacketType::pattern(4), loaded), 0);
    KitOMemStream refused;
    refused.open();
    EXPECT_EQ(scanned.database.write(refused), MG3StatusCannotWrite);
}

TEST(MG3PacketDB, ScanListsAtMostItsLimitOfPackets)
{
    // Packets of three bytes each, one more than the limit.
    Bytes bytes = fileHeadBytes(FileHead());
    bytes.reserve(bytes.size() + 3 * (DB::MaximumProxies + 1));
    for (size_t i = 0; i <= DB::MaximumProxies; ++i) {
        bytes.push_back(3);
        bytes.push_back(0);
        bytes.push_back(0);
    }
    mg3test::ScannedDatabase scanned(bytes);
    EXPECT_EQ(scanned.status, MG3StatusOutOfMemory);
    EXPECT_EQ(scanned.database.proxies().size(), DB::MaximumProxies);
}
