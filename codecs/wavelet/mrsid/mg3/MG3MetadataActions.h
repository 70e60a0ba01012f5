#ifndef CODECS_WAVELET_MRSID_MG3_MG3METADATAACTIONS_H
#define CODECS_WAVELET_MRSID_MG3_MG3METADATAACTIONS_H

// The queued metadata edits. Applied to a packet database, each adds or
// takes out the metadata packet of its descriptor (packet type 2, key 1 the
// kind, key 2 the index, the image id, versions 0.0); emitted, each hands a
// sink the packet it stands for. Content from the file is read through the
// support that queued the edit.

#include <memory>

#include "codecs/wavelet/mrsid/mg3/MG3MetadataDelegates.h"
#include "codecs/wavelet/mrsid/mg3/MG3MetadataSupport.h"
#include "codecs/wavelet/mrsid/mg3/MG3PacketType.h"

namespace Sidkit {

class MG3PacketDB;
class MG3PacketSink;

class MG3MetadataSupport::Action {
public:
    enum Kind { Add = 1, Copy = 2, Modify = 3, Remove = 4 };

    Action(Kind kind, const MG3MetadataDesc& descriptor, MG3MetadataSupport& support)
        : kind_(kind), descriptor_(descriptor), support_(support)
    {}
    virtual ~Action() = default;
    Action(const Action&) = delete;
    Action& operator=(const Action&) = delete;

    virtual int emit(MG3PacketSink& sink) = 0;
    virtual int apply(MG3PacketDB& database) = 0;

    Kind kind() const { return kind_; }
    const MG3MetadataDesc& descriptor() const { return descriptor_; }

protected:
    MG3PacketType packetType() const;
    // The descriptor's content in the file, in a memory stream standing at
    // its start.
    int readExisting(std::shared_ptr<KitOMemStream>& content);
    // Hands the sink a packet of this descriptor with the content's bytes.
    int emitContent(MG3PacketSink& sink, const KitOMemStream& content) const;
    // Takes the descriptor's packet out of the database when it is there.
    int removeExisting(MG3PacketDB& database) const;

private:
    Kind kind_;
    MG3MetadataDesc descriptor_;
    MG3MetadataSupport& support_;
};

class MG3MetadataSupport::AddAction : public Action {
public:
    AddAction(const MG3MetadataDesc& descriptor, MG3MetadataSupport& support,
              std::shared_ptr<MG3MetadataAdderDelegate> adder)
        : Action(Add, descriptor, support), adder_(std::move(adder))
    {}
    int emit(MG3PacketSink& sink) override;
    // Appends a packet whose payload the adder writes.
    int apply(MG3PacketDB& database) override;

private:
    std::shared_ptr<MG3MetadataAdderDelegate> adder_;
};

class MG3MetadataSupport::CopyAction : public Action {
public:
    CopyAction(const MG3MetadataDesc& descriptor, MG3MetadataSupport& support) : Action(Copy, descriptor, support) {}
    int emit(MG3PacketSink& sink) override;
    // Appends a packet with the file's content.
    int apply(MG3PacketDB& database) override;
};

class MG3MetadataSupport::ModifyAction : public Action {
public:
    ModifyAction(const MG3MetadataDesc& descriptor, MG3MetadataSupport& support,
                 std::shared_ptr<MG3MetadataModifierDelegate> modifier)
        : Action(Modify, descriptor, support), modifier_(std::move(modifier))
    {}
    int emit(MG3PacketSink& sink) override;
    // Replaces the packet (when the database has it) by one at the end whose
    // content the modifier makes from the file's.
    int apply(MG3PacketDB& database) override;

private:
    std::shared_ptr<MG3MetadataModifierDelegate> modifier_;
};

class MG3MetadataSupport::RemoveAction : public Action {
public:
    RemoveAction(const MG3MetadataDesc& descriptor, MG3MetadataSupport& support) : Action(Remove, descriptor, support)
    {}
    // Emits nothing.
    int emit(MG3PacketSink& sink) override;
    int apply(MG3PacketDB& database) override;
};

} // namespace Sidkit

#endif
