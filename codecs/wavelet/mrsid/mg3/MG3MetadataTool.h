#ifndef CODECS_WAVELET_MRSID_MG3_MG3METADATATOOL_H
#define CODECS_WAVELET_MRSID_MG3_MG3METADATATOOL_H

// Rewrites the metadata packets of an MG3 container into a new MG3 stream:
// it works on its own copy of the container's packet database, queues the
// edits against the file's metadata descriptors, and on writing applies
// them to the copy and writes the copy out. Every packet not edited is
// written as the file has it.

#include <cstdint>
#include <memory>

#include "codecs/wavelet/mrsid/mg3/MG3MetadataSupport.h"
#include "codecs/wavelet/mrsid/mg3/MG3PacketDB.h"
#include "codecs/wavelet/mrsid/mg3/MG3Tool.h"

namespace Sidkit {

class MG3MetadataTool : public MG3Tool {
public:
    // The container must be open.
    explicit MG3MetadataTool(MG3Container& container);
    ~MG3MetadataTool() override;

    // Copies the container's database under its lock and lists every file
    // descriptor as current; 2010 when opened before.
    int open() override;

    // The support's edits (2009 before open).
    int add(const MG3MetadataDesc& descriptor, std::shared_ptr<MG3MetadataAdderDelegate> adder);
    int copy(const MG3MetadataDesc& descriptor);
    int copyAll(bool onlyList);
    int copyImage(uint32_t imageId);
    int modify(const MG3MetadataDesc& descriptor, std::shared_ptr<MG3MetadataModifierDelegate> modifier);
    int remove(const MG3MetadataDesc& descriptor);

    // Applies the queued edits to the copy, then writes it: the file head,
    // then every packet.
    int write(KitOStreamInf& target);

    const MG3MetadataSupport* support() const { return support_.get(); }
    const MG3PacketDB* database() const { return database_.get(); }

private:
    template <class Edit>
    int edit(Edit run);

    std::unique_ptr<MG3PacketDB> database_;
    std::unique_ptr<MG3MetadataSupport> support_;
};

} // namespace Sidkit

#endif
