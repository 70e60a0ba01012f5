#ifndef CODECS_WAVELET_MRSID_MG3_MG3METADATASUPPORT_H
#define CODECS_WAVELET_MRSID_MG3_MG3METADATASUPPORT_H

// The metadata packets of an MG3 container: the descriptors found in the
// file, the descriptors as edited, reading a packet's bytes out, and edits
// (additions, copies, modifications, removals) queued against the file's
// descriptors, to be applied to a packet database or emitted as packets.

#include <cstdint>
#include <memory>

#include "codecs/wavelet/mrsid/mg3/MG3List.h"
#include "codecs/wavelet/mrsid/mg3/MG3MetadataDesc.h"
#include "platform/sidkit/KitOStreamInf.h"

namespace Sidkit {

class MG3Container;
class MG3MetadataAdderDelegate;
class MG3MetadataModifierDelegate;
class MG3PacketDB;
class MG3PacketSink;

class MG3MetadataSupport {
public:
    class Action;
    class AddAction;
    class CopyAction;
    class ModifyAction;
    class RemoveAction;

    explicit MG3MetadataSupport(MG3Container& container);
    ~MG3MetadataSupport();
    MG3MetadataSupport(const MG3MetadataSupport&) = delete;
    MG3MetadataSupport& operator=(const MG3MetadataSupport&) = delete;

    // Loads every metadata packet and lists their descriptors in file order.
    int load();
    // Writes the metadata bytes of the packet the descriptor names into the
    // stream: 2009 when it is not in the file list or no single packet
    // carries it, 2002 for a short write.
    int read(const MG3MetadataDesc& descriptor, KitOStreamInf& target);

    // The edits; each is 0 or 2009 when the descriptor is not where the edit
    // needs it. add: not yet in the current list.
    int add(const MG3MetadataDesc& descriptor, std::shared_ptr<MG3MetadataAdderDelegate> adder);
    // In the file list, not in the current list.
    int copy(const MG3MetadataDesc& descriptor);
    // Every file descriptor: only listed as current (onlyList), or copied.
    int copyAll(bool onlyList);
    // Copies every file descriptor of the image.
    int copyImage(uint32_t imageId);
    // In both lists; replaces the edits queued for the descriptor.
    int modify(const MG3MetadataDesc& descriptor, std::shared_ptr<MG3MetadataModifierDelegate> modifier);
    // In the current list, which it leaves; replaces the edits queued for it.
    int remove(const MG3MetadataDesc& descriptor);

    // Runs the queued edits in order against the database (2009 without
    // one), or has them emit their packets; each edit leaves the queue as it
    // runs, and the first failure ends the run with its status.
    int applyTo(MG3PacketDB* database);
    int emitTo(MG3PacketSink& sink);

    const MG3List<MG3MetadataDesc>& fileList() const { return fileList_; }
    const MG3List<MG3MetadataDesc>& currentList() const { return currentList_; }
    size_t queuedEdits() const { return actions_.size(); }

private:
    // Appends the action makeAction gives; 2012 without memory.
    template <class Make>
    int queue(Make makeAction);
    int listAsCurrent(const MG3MetadataDesc& descriptor);
    void dropEditsFor(const MG3MetadataDesc& descriptor);
    template <class Run>
    int runEdits(Run run);

    MG3Container& container_;
    MG3List<MG3MetadataDesc> fileList_;
    MG3List<MG3MetadataDesc> currentList_;
    MG3List<std::unique_ptr<Action>> actions_;
};

} // namespace Sidkit

#endif
