#ifndef PLATFORM_SIDKIT_KITIMAGESTAGE_H
#define PLATFORM_SIDKIT_KITIMAGESTAGE_H

// An image stage: an image whose scenes can be read. A scene is read in
// strips of at most the stage's strip height: read begin with the whole
// scene, read strip for each strip (its scene and a window over its rows of
// the caller's scene buffer), read end. Stages that sit on other stages
// forward these three; readers decode.

#include <cstdint>

#include "platform/sidkit/KitDelegates.h"
#include "platform/sidkit/KitImage.h"
#include "platform/sidkit/KitScene.h"
#include "platform/sidkit/KitSceneBuffer.h"

namespace Sidkit {

class KitImageStage : public KitImage {
public:
    // Reads the scene into the first columns and rows of the buffer. The
    // magnification must lie in the stage's range (50402), the scene's
    // pixels inside the image at that magnification and not be empty
    // (50401), and the buffer must have the stage's pixel layout and room
    // for the scene (50403). Before each strip the interrupt delegate is
    // asked (50201 when it says stop), after each the progress delegate
    // told. Read end runs whenever read begin succeeded; the first failure
    // is the answer; a kit exception thrown by
    // any of them is answered as its status.
    int read(const KitScene& scene, KitSceneBuffer& buffer);

    virtual int readBegin(const KitScene& scene) = 0;
    // stripScene holds whole pixels: (first column, first row, columns,
    // rows, magnification) of the strip.
    virtual int readStrip(KitSceneBuffer& strip, const KitScene& stripScene) = 0;
    virtual int readEnd() = 0;
    // Makes ready what decoding needs of the file before any scene is read
    // (a reader that indexes its coded data on the first decode indexes it
    // now), so that data that cannot be decoded is answered before a caller
    // allocates for a scene: its status, 0 when all is ready. Stages over
    // other stages ask them; readers that need nothing answer 0.
    virtual int prepareDecoding() { return 0; }

    uint32_t stripHeight() const { return stripHeight_; }
    // At least 1 row. Filters pass it on to their source.
    virtual void setStripHeight(uint32_t rows) { stripHeight_ = rows ? rows : 1; }

    // Borrowed; null for none.
    virtual void setProgressDelegate(KitProgressDelegate* delegate) { progress_ = delegate; }
    virtual void setInterruptDelegate(KitInterruptDelegate* delegate) { interrupt_ = delegate; }
    KitProgressDelegate* progressDelegate() const { return progress_; }
    KitInterruptDelegate* interruptDelegate() const { return interrupt_; }

protected:
    KitImageStage() = default;

private:
    int readStrips(const KitScene& scene, uint32_t x0, uint32_t y0, uint32_t columns, uint32_t rows,
                   KitSceneBuffer& buffer);

    uint32_t stripHeight_ = 64;
    KitProgressDelegate* progress_ = nullptr;
    KitInterruptDelegate* interrupt_ = nullptr;
};

} // namespace Sidkit

#endif
