// What the MG3 reader tests share: containers written by the test-side
// writer, opened over memory streams.
#pragma once

#include <memory>
#include <vector>

#include "codecs/wavelet/mrsid/mg3/MG3FileSimpleContainer.h"
#include "codecs/wavelet/mrsid/mg3/MG3PacketDB.h"
#include "platform/sidkit/KitOMemStream.h"
#include "tests/codecs/wavelet/mg3writer/Mg3ContainerWriter.h"
#include "tests/codecs/wavelet/mg3writer/Mg3EdgeCases.h"

namespace mg3test {

inline std::unique_ptr<Sidkit::KitOMemStream> openStream(const mg3writer::Bytes& bytes)
{
    auto stream = std::make_unique<Sidkit::KitOMemStream>(std::vector<unsigned char>(bytes.begin(), bytes.end()));
    stream->open();
    return stream;
}

// A packet database read from the bytes; the stream lives as long as it.
struct ScannedDatabase {
    explicit ScannedDatabase(const mg3writer::Bytes& bytes) : stream(openStream(bytes))
    {
        status = database.read(*stream);
    }
    std::unique_ptr<Sidkit::KitOMemStream> stream;
    Sidkit::MG3PacketDB database;
    int status = -1;
};

// A container over the bytes, opened.
struct OpenedContainer {
    explicit OpenedContainer(const mg3writer::Bytes& bytes, int streamMode = 0)
        : container(openStream(bytes), streamMode)
    {
        status = container.open();
    }
    Sidkit::MG3FileSimpleContainer container;
    int status = -1;
};

inline const Sidkit::MG3PacketType& packetHeader(const Sidkit::DBObjectProxy& proxy)
{
    return static_cast<const Sidkit::MG3PacketType&>(proxy.type());
}

} // namespace mg3test
