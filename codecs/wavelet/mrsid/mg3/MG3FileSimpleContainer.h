#ifndef CODECS_WAVELET_MRSID_MG3_MG3FILESIMPLECONTAINER_H
#define CODECS_WAVELET_MRSID_MG3_MG3FILESIMPLECONTAINER_H

// An MG3 container over one kit stream, which it owns. In stream mode 1 the
// stream stays open once opened; in any other mode each operation that
// finds it closed opens it and closes it again when done.

#include <cstdint>
#include <functional>
#include <memory>

#include "codecs/wavelet/mrsid/mg3/MG3Container.h"
#include "platform/sidkit/KitOStreamInf.h"
#include "platform/sidkit/KitOSubStream.h"

namespace Sidkit {

class MG3FileSimpleContainer : public MG3Container {
public:
    static constexpr int KeepStreamOpen = 1;

    MG3FileSimpleContainer(std::unique_ptr<KitOStreamInf> stream, int streamMode);

    // Opens the stream when closed, opens the container, notes where the
    // packets ended (2001 when that cannot be told) and closes the stream
    // unless it is kept open.
    int open() override;
    int readPackets() override;

    // A sub-stream over the payload of the image's MG2 image packet (keys 0),
    // on a duplicate of the stream: 2009 when there is no such packet, 1 when
    // the stream cannot be duplicated.
    int embeddedMG2Stream(uint32_t imageId, std::unique_ptr<KitOSubStream>& stream);
    // 0 when the size cannot be found.
    uint64_t streamSize();
    // Runs work with the stream open: opened first when closed, and closed
    // again after unless the stream mode keeps it open. The work's status
    // wins over the opening's and closing's.
    int withStreamOpen(const std::function<int()>& work);

    KitOStreamInf& stream() { return *stream_; }
    int streamMode() const { return streamMode_; }
    int64_t positionAfterPackets() const { return positionAfterPackets_; }

protected:
    int beginStreamUse(bool& openedHere) override;
    int endStreamUse(bool openedHere) override;

private:
    std::unique_ptr<KitOStreamInf> stream_;
    int streamMode_;
    int64_t positionAfterPackets_ = 0;
};

} // namespace Sidkit

#endif
