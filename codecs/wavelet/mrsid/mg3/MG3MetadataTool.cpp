/*
 * Edits the metadata of an MG3 container without touching the container's own packet database.
 * Opening takes a private copy of that database and builds the edit queue beside it; the edit
 * calls only forward to the queue. Writing runs the queue against the copy and then streams the
 * copy out. Opening has to succeed first, since until then the edits and the write return
 * MG3StatusNotFound.
 */
#include "codecs/wavelet/mrsid/mg3/MG3MetadataTool.h"

#include <new>

#include "codecs/wavelet/mrsid/mg3/MG3Container.h"
#include "codecs/wavelet/mrsid/mg3/MG3Status.h"

namespace Sidkit {

MG3MetadataTool::MG3MetadataTool(MG3Container& container) : MG3Tool(container) {}

MG3MetadataTool::~MG3MetadataTool() = default;

int MG3MetadataTool::open()
{
    // Support is set only by a successful open, so a failed open may be tried again but a second
    // successful one is refused.
    if (support_)
        return MG3StatusNoObject;
    std::unique_ptr<MG3PacketDB> copied;
    int status = container().copyDatabaseUnderLock(copied);
    if (status != MG3StatusSuccess)
        return status;
    std::unique_ptr<MG3MetadataSupport> support;
    try {
        support = std::make_unique<MG3MetadataSupport>(container());
    } catch (const std::bad_alloc&) {
        return MG3StatusOutOfMemory;
    }
    status = support->load();
    if (status != MG3StatusSuccess)
        return status;
    // Only lists the file's descriptors as current and queues no copies, as the copied database
    // already holds their packets. Without this, modify and remove would find no descriptor to
    // work on.
    status = support->copyAll(true);
    if (status != MG3StatusSuccess)
        return status;
    // Both members are set together after the last step that can fail, so a non-null support_
    // implies a non-null database_. The write relies on that.
    database_ = std::move(copied);
    support_ = std::move(support);
    return MG3StatusSuccess;
}

template <class Edit>
int MG3MetadataTool::edit(Edit run)
{
    return support_ ? run(*support_) : MG3StatusNotFound;
}

int MG3MetadataTool::add(const MG3MetadataDesc& descriptor, std::shared_ptr<MG3MetadataAdderDelegate> adder)
{
    return edit([&](MG3MetadataSupport& support) { return support.add(descriptor, std::move(adder)); });
}

int MG3MetadataTool::copy(const MG3MetadataDesc& descriptor)
{
    return edit([&](MG3MetadataSupport& support) { return support.copy(descriptor); });
}

int MG3MetadataTool::copyAll(bool onlyList)
{
    return edit([&](MG3MetadataSupport& support) { return support.copyAll(onlyList); });
}

int MG3MetadataTool::copyImage(uint32_t imageId)
{
    return edit([&](MG3MetadataSupport& support) { return support.copyImage(imageId); });
}

int MG3MetadataTool::modify(const MG3MetadataDesc& descriptor, std::shared_ptr<MG3MetadataModifierDelegate> modifier)
{
    return edit([&](MG3MetadataSupport& support) { return support.modify(descriptor, std::move(modifier)); });
}

int MG3MetadataTool::remove(const MG3MetadataDesc& descriptor)
{
    return edit([&](MG3MetadataSupport& support) { return support.remove(descriptor); });
}

int MG3MetadataTool::write(KitOStreamInf& target)
{
    return edit([&](MG3MetadataSupport& support) {
        // If an edit fails, its status is returned and nothing is written to the target.
        const int status = support.applyTo(database_.get());
        return status != MG3StatusSuccess ? status : database_->write(target);
    });
}

} // namespace Sidkit
