#ifndef CODECS_WAVELET_MRSID_MRSIDIMAGEREADERINTERFACE_H
#define CODECS_WAVELET_MRSID_MRSIDIMAGEREADERINTERFACE_H

// What every MrSID image reader offers beside its kit base: the memory
// mode (1 normal, 2 large file, 4 band tables kept) and the option it was
// initialised with, which it passes on to its decoders; its number of
// resolution levels (halvings below full size it can be decoded at); and
// the file's version bytes. A reader made by a stage manager keeps the
// manager, whose container or stream it reads, alive while it lives.

#include <cstdint>

#include "platform/sidkit/KitReferenceCountedObject.h"

namespace Sidkit {

class MrSIDImageReaderInterface {
public:
    virtual ~MrSIDImageReaderInterface() = default;

    virtual uint8_t resolutionLevels() const = 0;
    virtual void versionBytes(uint8_t& major, uint8_t& minor, uint8_t& third, uint8_t& fourth) const = 0;

    int memoryMode() const { return memoryMode_; }
    int option() const { return option_; }

    // Retains the object the reader's stream or container belongs to.
    void keepAlive(const KitReferenceCountedObject& owner)
    {
        owner.retain();
        owner_ = KitReference<const KitReferenceCountedObject>(&owner);
    }

protected:
    void setMemoryModeAndOption(int memoryMode, int option)
    {
        memoryMode_ = memoryMode;
        option_ = option;
    }

private:
    int memoryMode_ = 1;
    int option_ = 0;
    KitReference<const KitReferenceCountedObject> owner_;
};

} // namespace Sidkit

#endif
