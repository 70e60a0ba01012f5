/*
 * Passes a stage's work through to the source it holds. Once setSourceStage has linked the two,
 * the three read steps, prepareDecoding and the size query go straight to the source; without one
 * they answer KitStatusInvalidImageProperty. Strip height and delegates are kept in the filter and
 * also handed down, so a chain of filters carries them on.
 */
#include "platform/sidkit/KitImageFilter.h"

#include "platform/sidkit/KitStatus.h"

namespace Sidkit {

int KitImageFilter::setSourceStage(KitImageStage* source)
{
    if (!source)
        return KitStatusInvalidImageProperty;
    // Retained before the old reference is replaced, so that setting the same source again cannot
    // free it.
    source->retain();
    source_ = KitReference<KitImageStage>(source);
    copyDescriptionOf(*source);
    // The base version is called because the source already has this height.
    KitImageStage::setStripHeight(source->stripHeight());
    source->setProgressDelegate(progressDelegate());
    source->setInterruptDelegate(interruptDelegate());
    return KitStatusSuccess;
}

int KitImageFilter::dimensionsAtMagnification(double magnification, uint32_t& width, uint32_t& height) const
{
    if (!source_)
        return KitStatusInvalidImageProperty;
    return source_->dimensionsAtMagnification(magnification, width, height);
}

int KitImageFilter::readBegin(const KitScene& scene)
{
    return source_ ? source_->readBegin(scene) : KitStatusInvalidImageProperty;
}

int KitImageFilter::readStrip(KitSceneBuffer& strip, const KitScene& stripScene)
{
    return source_ ? source_->readStrip(strip, stripScene) : KitStatusInvalidImageProperty;
}

int KitImageFilter::readEnd() { return source_ ? source_->readEnd() : KitStatusInvalidImageProperty; }

int KitImageFilter::prepareDecoding() { return source_ ? source_->prepareDecoding() : KitStatusInvalidImageProperty; }

void KitImageFilter::setStripHeight(uint32_t rows)
{
    KitImageStage::setStripHeight(rows);
    // Passes the stored height, not rows: a 0 has become 1 by then.
    if (source_)
        source_->setStripHeight(stripHeight());
}

void KitImageFilter::setProgressDelegate(KitProgressDelegate* delegate)
{
    KitImageStage::setProgressDelegate(delegate);
    if (source_)
        source_->setProgressDelegate(delegate);
}

void KitImageFilter::setInterruptDelegate(KitInterruptDelegate* delegate)
{
    KitImageStage::setInterruptDelegate(delegate);
    if (source_)
        source_->setInterruptDelegate(delegate);
}

} // namespace Sidkit
