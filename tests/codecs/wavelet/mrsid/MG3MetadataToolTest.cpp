// Metadata editing of MG3 containers: edits queued against the file's
// descriptors, applied to a copy of the packet database and written out as
// a new container, which must read back as edited with every other packet
// as the file had it; the same edits emitted as packets; the refusals.

#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <vector>

#include "codecs/wavelet/mrsid/mg3/MG3MetadataDelegates.h"
#include "codecs/wavelet/mrsid/mg3/MG3MetadataTool.h"
#include "codecs/wavelet/mrsid/mg3/MG3MetadataView.h"
#include "codecs/wavelet/mrsid/mg3/MG3PacketSink.h"
#include "codecs/wavelet/mrsid/mg3/MG3Status.h"
#include "tests/codecs/wavelet/mrsid/MG3TestSupport.h"

using namespace Sidkit;
using namespace mg3writer;

namespace {

using PacketId = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>; // type, key 1, key 2, image id

// Two images with metadata, and a packet type that has no object.
struct EditFixture {
    EditFixture()
    {
        const ImageDescription description = ImageDescription::of(64, 48, 1, 2);
        Planeset planeset;
        planeset.planeData = {1, 2, 3, 4, 5, 6, 7};
        image0 = writer.image(0, description, planeset);
        classical = MrsidMetadataWriter().u32("IMAGE::WIDTH", {64}).endOfMetadata();
        writer.classicalMetadataPacket(0, classical);
        GeoRecord geoRecord;
        geoRecord.numbers = GeoRecord::position(1000.5, 2000.5, 2.0, -2.0);
        geo = geoRecordBytes(geoRecord);
        writer.geoPacket(0, geoRecord);
        PacketKeys contents;
        contents.type = PacketType::Contents;
        writer.packet(contents, {9, 8, 7});
        writer.metadataPacket(5, 2, 0, {0xAA, 0xBB});
        image1 = writer.image(1, description, planeset);
        writer.metadataPacket(1, 0, 1, {0x10, 0x11, 0x12});
        writer.metadataPacket(4, 1, 1, {});
        bytes = writer.bytes();
    }
    Mg3ContainerWriter writer;
    ImagePackets image0, image1;
    Bytes classical, geo, bytes;
};

// Every packet of a container, whole (header and payload), by its keys, and
// the keys in file order.
struct PacketListing {
    explicit PacketListing(const Bytes& file)
    {
        mg3test::ScannedDatabase scanned(file);
        status = scanned.status;
        const auto& proxies = scanned.database.proxies();
        for (size_t i = 0; i < proxies.size(); ++i) {
            const MG3PacketType& type = mg3test::packetHeader(*proxies[i]);
            const int64_t end =
                i + 1 < proxies.size() ? mg3test::packetHeader(*proxies[i + 1]).packetStart() : int64_t(file.size());
            const PacketId id{type.packetType(), type.key1(), type.key2(), type.imageId()};
            order.push_back(id);
            packets[id] = Bytes(file.begin() + type.packetStart(), file.begin() + end);
        }
    }
    int status = -1;
    std::vector<PacketId> order;
    std::map<PacketId, Bytes> packets;
};

std::vector<MG3MetadataDesc> descriptors(const MG3List<MG3MetadataDesc>& list)
{
    return std::vector<MG3MetadataDesc>(list.begin(), list.end());
}

Bytes readContent(MG3MetadataView& view, const MG3MetadataDesc& descriptor)
{
    KitOMemStream out;
    out.open();
    EXPECT_EQ(view.read(descriptor, out), 0);
    return Bytes(out.bytes().begin(), out.bytes().end());
}

Bytes readAll(KitOStreamInf& stream)
{
    Bytes bytes;
    unsigned char buffer[256];
    while (size_t got = stream.read(buffer, sizeof buffer))
        bytes.insert(bytes.end(), buffer, buffer + got);
    return bytes;
}

struct BytesAdder : MG3MetadataAdderDelegate {
    explicit BytesAdder(Bytes bytes, int status = 0, bool prefix = true)
        : content(std::move(bytes)), answer(status), lengthPrefix(prefix)
    {}
    int writeContent(const MG3MetadataDesc&, KitOStreamInf& target) override
    {
        if (answer != 0)
            return answer;
        return target.write(content.data(), content.size()) == content.size() ? 0 : MG3StatusWriteFailed;
    }
    bool wantsLengthPrefix() const override { return lengthPrefix; }
    Bytes content;
    int answer;
    bool lengthPrefix;
};

// New content: the old, then a suffix; it keeps what it was given.
struct AppendingModifier : MG3MetadataModifierDelegate {
    explicit AppendingModifier(Bytes tail) : suffix(std::move(tail)) {}
    int modifyContent(const MG3MetadataDesc&, KitOStreamInf& oldContent, KitOStreamInf& target) override
    {
        seenOld = readAll(oldContent);
        Bytes content = seenOld;
        content.insert(content.end(), suffix.begin(), suffix.end());
        return target.write(content.data(), content.size()) == content.size() ? 0 : MG3StatusWriteFailed;
    }
    Bytes suffix;
    Bytes seenOld;
};

struct CollectingSink : MG3PacketSink {
    int accept(const MG3MetadataPacket& packet) override
    {
        const MG3PacketType& h = packet.header();
        ids.emplace_back(h.packetType(), h.key1(), h.key2(), h.imageId());
        versions.emplace_back(h.versionMajor(), h.versionMinor());
        contents.emplace_back(packet.bytes().begin(), packet.bytes().end());
        return 0;
    }
    std::vector<PacketId> ids;
    std::vector<std::pair<int, int>> versions;
    std::vector<Bytes> contents;
};

const MG3MetadataDesc Classical0{1, 0, 0};
const MG3MetadataDesc Geo0{3, 0, 0};
const MG3MetadataDesc Extra0{5, 2, 0};
const MG3MetadataDesc Classical1{1, 0, 1};
const MG3MetadataDesc Empty1{4, 1, 1};

PacketId metadataId(const MG3MetadataDesc& d) { return PacketId{2, d.kind, d.index, d.imageId}; }

} // namespace

class MG3MetadataEditing : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(opened.status, 0); }

    const EditFixture fixture;
    mg3test::OpenedContainer opened{fixture.bytes};
};

TEST_F(MG3MetadataEditing, EditedContainerReadsBackAsEditedWithOtherPacketsUnchanged)
{
    MG3MetadataTool tool(opened.container);
    ASSERT_EQ(tool.open(), 0);
    EXPECT_EQ(descriptors(tool.support()->currentList()),
              (std::vector<MG3MetadataDesc>{Classical0, Geo0, Extra0, Classical1, Empty1}));

    auto modifier = std::make_shared<AppendingModifier>(Bytes{0xEE, 0xEF});
    const MG3MetadataDesc added{7, 0, 0};
    ASSERT_EQ(tool.modify(Classical0, modifier), 0);
    ASSERT_EQ(tool.remove(Extra0), 0);
    ASSERT_EQ(tool.add(added, std::make_shared<BytesAdder>(Bytes{1, 2, 3})), 0);
    // Taken out and copied back: the geo packet moves to the end as it was.
    ASSERT_EQ(tool.remove(Geo0), 0);
    ASSERT_EQ(tool.copy(Geo0), 0);

    KitOMemStream out;
    out.open();
    ASSERT_EQ(tool.write(out), 0);
    const Bytes written(out.bytes().begin(), out.bytes().end());
    EXPECT_EQ(modifier->seenOld, fixture.classical);

    mg3test::OpenedContainer reopened(written);
    ASSERT_EQ(reopened.status, 0);
    MG3MetadataView& view = *reopened.container.metadataView();
    EXPECT_EQ(descriptors(view.support().fileList()),
              (std::vector<MG3MetadataDesc>{Classical1, Empty1, Classical0, added, Geo0}));
    Bytes modified = fixture.classical;
    modified.insert(modified.end(), {0xEE, 0xEF});
    EXPECT_EQ(readContent(view, Classical0), modified);
    EXPECT_EQ(readContent(view, added), (Bytes{1, 2, 3}));
    EXPECT_EQ(readContent(view, Geo0), fixture.geo);
    EXPECT_EQ(readContent(view, Classical1), (Bytes{0x10, 0x11, 0x12}));
    EXPECT_TRUE(readContent(view, Empty1).empty());
    EXPECT_FALSE(view.has(Extra0));
    EXPECT_EQ(reopened.container.imageList().size(), 2u);

    // Every packet not edited is byte for byte the file's, in the file's
    // order; the copied one too.
    const PacketListing before(fixture.bytes);
    const PacketListing after(written);
    ASSERT_EQ(before.status, 0);
    ASSERT_EQ(after.status, 0);
    const std::vector<PacketId> expectedOrder = {
        {1, 0, 0, 0},           {4, 0, 0, 0},       {6, 0, 0, 0},           {1, 0, 0, 1},      {4, 0, 0, 1},
        metadataId(Classical1), metadataId(Empty1), metadataId(Classical0), metadataId(added), metadataId(Geo0)};
    EXPECT_EQ(after.order, expectedOrder);
    for (const PacketId& id : {PacketId{1, 0, 0, 0}, PacketId{4, 0, 0, 0}, PacketId{6, 0, 0, 0}, PacketId{1, 0, 0, 1},
                               PacketId{4, 0, 0, 1}, metadataId(Classical1), metadataId(Empty1), metadataId(Geo0)})
        EXPECT_EQ(after.packets.at(id), before.packets.at(id)) << "packet " << std::get<0>(id) << "." << std::get<1>(id)
                                                               << "." << std::get<2>(id) << "." << std::get<3>(id);

    // The container itself is left as it was.
    EXPECT_EQ(opened.container.database()->proxies().size(), before.order.size());
    EXPECT_EQ(descriptors(opened.container.metadataView()->support().fileList()),
              (std::vector<MG3MetadataDesc>{Classical0, Geo0, Extra0, Classical1, Empty1}));
}

TEST_F(MG3MetadataEditing, CopiesOfOneImageMakeANewContainerOfTheirOwn)
{
    MG3MetadataSupport support(opened.container);
    ASSERT_EQ(support.load(), 0);
    ASSERT_EQ(support.copyImage(1), 0);
    EXPECT_EQ(descriptors(support.currentList()), (std::vector<MG3MetadataDesc>{Classical1, Empty1}));

    MG3PacketDB database;
    ASSERT_EQ(support.applyTo(&database), 0);
    EXPECT_EQ(support.queuedEdits(), 0u);
    KitOMemStream out;
    out.open();
    ASSERT_EQ(database.write(out), 0);

    const Bytes written(out.bytes().begin(), out.bytes().end());
    const PacketListing before(fixture.bytes);
    const PacketListing after(written);
    ASSERT_EQ(after.status, 0);
    EXPECT_EQ(after.order, (std::vector<PacketId>{metadataId(Classical1), metadataId(Empty1)}));
    EXPECT_EQ(after.packets.at(metadataId(Classical1)), before.packets.at(metadataId(Classical1)));
    EXPECT_EQ(after.packets.at(metadataId(Empty1)), before.packets.at(metadataId(Empty1)));
}

TEST_F(MG3MetadataEditing, EditsEmitThePacketsTheyStandFor)
{
    MG3MetadataSupport support(opened.container);
    ASSERT_EQ(support.load(), 0);
    ASSERT_EQ(support.copy(Geo0), 0);
    ASSERT_EQ(support.copyAll(true), 0);
    ASSERT_EQ(support.add(MG3MetadataDesc{9, 3, 1}, std::make_shared<BytesAdder>(Bytes{4, 5})), 0);
    ASSERT_EQ(support.modify(Classical0, std::make_shared<AppendingModifier>(Bytes{0x01})), 0);
    ASSERT_EQ(support.remove(Extra0), 0);

    CollectingSink sink;
    ASSERT_EQ(support.emitTo(sink), 0);
    EXPECT_EQ(support.queuedEdits(), 0u);
    EXPECT_EQ(sink.ids, (std::vector<PacketId>{metadataId(Geo0), {2, 9, 3, 1}, metadataId(Classical0)}));
    Bytes modified = fixture.classical;
    modified.push_back(0x01);
    EXPECT_EQ(sink.contents, (std::vector<Bytes>{fixture.geo, {4, 5}, modified}));
    for (const auto& version : sink.versions)
        EXPECT_EQ(version, std::make_pair(0, 0));
}

TEST_F(MG3MetadataEditing, EditsRefusedWhereTheDescriptorIsNot)
{

    MG3MetadataTool unopened(opened.container);
    EXPECT_EQ(unopened.add(MG3MetadataDesc{7, 0, 0}, std::make_shared<BytesAdder>(Bytes{1})), MG3StatusNotFound);
    KitOMemStream nowhere;
    nowhere.open();
    EXPECT_EQ(unopened.write(nowhere), MG3StatusNotFound);

    MG3MetadataTool tool(opened.container);
    ASSERT_EQ(tool.open(), 0);
    EXPECT_EQ(tool.open(), MG3StatusNoObject);
    const auto adder = std::make_shared<BytesAdder>(Bytes{1});
    const auto modifier = std::make_shared<AppendingModifier>(Bytes{});
    const MG3MetadataDesc unknown{8, 8, 8};
    struct Case {
        const char* what;
        int status;
    } cases[] = {
        {"add of a descriptor already there", tool.add(Classical0, adder)},
        {"add without a delegate", tool.add(MG3MetadataDesc{7, 1, 0}, nullptr)},
        {"copy of a current descriptor", tool.copy(Classical0)},
        {"copy of a descriptor not in the file", tool.copy(unknown)},
        {"copy of every descriptor, all current", tool.copyAll(false)},
        {"modify of a descriptor nowhere", tool.modify(unknown, modifier)},
        {"modify of an added descriptor",
         (tool.add(MG3MetadataDesc{7, 0, 0}, adder), tool.modify({7, 0, 0}, modifier))},
        {"remove of a descriptor nowhere", tool.remove(unknown)},
        {"second remove", (tool.remove(Extra0), tool.remove(Extra0))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.status, MG3StatusNotFound) << c.what;

    // A modify followed by a remove leaves only the remove queued.
    MG3MetadataSupport support(opened.container);
    ASSERT_EQ(support.load(), 0);
    ASSERT_EQ(support.copyAll(true), 0);
    ASSERT_EQ(support.modify(Classical0, modifier), 0);
    ASSERT_EQ(support.remove(Classical0), 0);
    EXPECT_EQ(support.queuedEdits(), 1u);
    EXPECT_FALSE(support.currentList().contains(Classical0));
    EXPECT_EQ(support.applyTo(nullptr), MG3StatusNotFound);
}

TEST_F(MG3MetadataEditing, DelegateFailuresEndTheWrite)
{
    MG3MetadataTool tool(opened.container);
    ASSERT_EQ(tool.open(), 0);
    ASSERT_EQ(tool.add(MG3MetadataDesc{7, 0, 0}, std::make_shared<BytesAdder>(Bytes{}, 77)), 0);
    KitOMemStream out;
    out.open();
    EXPECT_EQ(tool.write(out), 77);
}

namespace {

// Claims more bytes than 32 bits can count, and reads as zeros.
class HugeStream : public KitOStreamInf {
public:
    int open() override { return 0; }
    int close() override { return 0; }
    bool isOpen() const override { return true; }
    size_t read(void* buffer, size_t count) override
    {
        std::fill_n(static_cast<unsigned char*>(buffer), count, 0);
        return count;
    }
    size_t write(const void*, size_t) override { return 0; }
    int seek(int64_t, SeekOrigin) override { return 0; }
    int64_t tell() override { return 0; }
    bool isEOF() override { return false; }
    int64_t size() override { return int64_t(1) << 32; }
    std::unique_ptr<KitOStreamInf> duplicate() override { return nullptr; }
    int lastError() const override { return 0; }
    std::string uri() const override { return {}; }
};

} // namespace

TEST(MG3MetadataDelegates, ContentGetsItsLengthInFrontUnlessPast32Bits)
{
    KitOMemStream content(std::vector<unsigned char>{'a', 'b', 'c'});
    content.open();
    content.seek(2, KitOStreamInf::FromStart);
    KitOMemStream target;
    target.open();
    ASSERT_EQ(mg3WriteLengthPrefixed(content, target), 0);
    EXPECT_EQ(target.bytes(), (std::vector<unsigned char>{0, 0, 0, 3, 'a', 'b', 'c'}));

    // Refused, and nothing written: a packet without its content would read
    // back as another packet's bytes.
    HugeStream huge;
    KitOMemStream untouched;
    untouched.open();
    EXPECT_EQ(mg3WriteLengthPrefixed(huge, untouched), MG3StatusWriteFailed);
    EXPECT_TRUE(untouched.bytes().empty());

    // An adder that wants no length writes its content as it is.
    KitOMemStream raw;
    raw.open();
    MG3MetadataInternalAdderDelegate plain(MG3MetadataDesc{1, 0, 0},
                                           std::make_shared<BytesAdder>(Bytes{5, 6}, 0, false));
    ASSERT_EQ(plain.write(raw), 0);
    EXPECT_EQ(raw.bytes(), (std::vector<unsigned char>{5, 6}));
}
