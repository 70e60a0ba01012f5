/*
 * Turns what a user's adder or modifier writes into a metadata payload. When a length is wanted,
 * the content goes through a memory stream first, because its size must be known before the first
 * byte reaches the target. Otherwise the user's delegate writes straight to the target.
 */
#include "codecs/wavelet/mrsid/mg3/MG3MetadataDelegates.h"

#include <new>

#include "codecs/wavelet/mrsid/MrSIDBigEndian.h"
#include "codecs/wavelet/mrsid/mg3/MG3Status.h"

namespace Sidkit {

namespace {

bool rewind(KitOStreamInf& stream) { return stream.seek(0, KitOStreamInf::FromStart) == 0; }

// Runs write into a fresh memory stream, then writes that with its length
// in front; 2002 when there is no memory for the stream.
template <class Write>
int writeThroughMemory(KitOStreamInf& target, Write write)
{
    std::unique_ptr<KitOMemStream> content;
    try {
        content = std::make_unique<KitOMemStream>();
    } catch (const std::bad_alloc&) {
        return MG3StatusWriteFailed;
    }
    content->open();
    const int status = write(*content);
    // The target is still untouched here, so content that fails halfway leaves nothing of itself
    // in the packet.
    if (status != MG3StatusSuccess)
        return status;
    return mg3WriteLengthPrefixed(*content, target);
}

} // namespace

int CopierDelegate::writeContent(const MG3MetadataDesc&, KitOStreamInf& target)
{
    // Opening and rewinding on each call lets the same source be written again, wherever the last
    // copy left it.
    if (!source_ || source_->open() != 0 || !rewind(*source_))
        return MG3StatusPositionFailed;
    // The largest 64-bit count serves as no limit, so the copy takes the whole source.
    return copyStream(*source_, target, ~uint64_t(0)) == 0 ? MG3StatusSuccess : MG3StatusWriteFailed;
}

int mg3WriteLengthPrefixed(KitOStreamInf& content, KitOStreamInf& target)
{
    const int64_t length = content.size();
    if (length < 0 || !rewind(content))
        return MG3StatusPositionFailed;
    if (uint64_t(length) > 0xFFFFFFFFu)
        return MG3StatusWriteFailed;
    // Content of 5 bytes becomes 00 00 00 05 and then the 5 bytes, 9 in all. The range check above
    // keeps the cast from cutting the length.
    if (!writeBigEndian(target, uint32_t(length)))
        return MG3StatusWriteFailed;
    return copyStream(content, target, uint64_t(length)) == 0 ? MG3StatusSuccess : MG3StatusWriteFailed;
}

int MG3MetadataInternalAdderDelegate::write(KitOStreamInf& target)
{
    if (!adder_)
        return MG3StatusWriteFailed;
    if (!adder_->wantsLengthPrefix())
        return adder_->writeContent(descriptor_, target);
    return writeThroughMemory(target,
                              [&](KitOStreamInf& content) { return adder_->writeContent(descriptor_, content); });
}

int MG3MetadataInternalModifierDelegate::write(KitOStreamInf& target)
{
    if (!modifier_ || !oldContent_)
        return MG3StatusWriteFailed;
    if (oldContent_->open() != 0 || !rewind(*oldContent_))
        return MG3StatusPositionFailed;
    if (!modifier_->wantsLengthPrefix())
        return modifier_->modifyContent(descriptor_, *oldContent_, target);
    return writeThroughMemory(
        target, [&](KitOStreamInf& content) { return modifier_->modifyContent(descriptor_, *oldContent_, content); });
}

} // namespace Sidkit
