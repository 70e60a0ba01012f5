#ifndef CODECS_WAVELET_MRSID_MG3_MG3METADATASUPPORT_H
#define CODECS_WAVELET_MRSID_MG3_MG3METADATASUPPORT_H

// The metadata packets of an MG3 container: the descriptors found in the
// file, the descriptors as edited, and reading a packet's bytes out.

#include "codecs/wavelet/mrsid/mg3/MG3List.h"
#include "codecs/wavelet/mrsid/mg3/MG3MetadataDesc.h"
#include "platform/sidkit/KitOStreamInf.h"

namespace Sidkit {

class MG3Container;

class MG3MetadataSupport {
public:
    explicit MG3MetadataSupport(MG3Container& container) : container_(container) {}

    // Loads every metadata packet and lists their descriptors in file order.
    int load();
    // Writes the metadata bytes of the packet the descriptor names into the
    // stream: 2009 when it is not in the file list or no single packet
    // carries it, 2002 for a short write.
    int read(const MG3MetadataDesc& descriptor, KitOStreamInf& target);

    const MG3List<MG3MetadataDesc>& fileList() const { return fileList_; }
    const MG3List<MG3MetadataDesc>& currentList() const { return currentList_; }

private:
    MG3Container& container_;
    MG3List<MG3MetadataDesc> fileList_;
    MG3List<MG3MetadataDesc> currentList_;
};

} // namespace Sidkit

#endif
