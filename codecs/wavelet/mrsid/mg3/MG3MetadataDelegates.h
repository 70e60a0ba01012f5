#ifndef CODECS_WAVELET_MRSID_MG3_MG3METADATADELEGATES_H
#define CODECS_WAVELET_MRSID_MG3_MG3METADATADELEGATES_H

// Who writes the content of an edited metadata packet. The user side: an
// adder writes new content, a modifier writes new content from the old.
// The database side: internal delegates that run the user's delegate and
// give its content the layout of a metadata packet's payload, a 4-byte
// big-endian length and then the bytes.

#include <memory>

#include "codecs/wavelet/mrsid/mg3/DBObjectProxy.h"
#include "codecs/wavelet/mrsid/mg3/MG3MetadataDesc.h"
#include "platform/sidkit/KitOMemStream.h"

namespace Sidkit {

class MG3MetadataAdderDelegate {
public:
    virtual ~MG3MetadataAdderDelegate() = default;
    // Writes the content of the descriptor's packet; 0 or a status.
    virtual int writeContent(const MG3MetadataDesc& descriptor, KitOStreamInf& target) = 0;
    // The content is to get its 4-byte length in front.
    virtual bool wantsLengthPrefix() const { return true; }
};

// Writes the whole of a stream it holds, from its start, as the content.
class CopierDelegate : public MG3MetadataAdderDelegate {
public:
    explicit CopierDelegate(std::shared_ptr<KitOStreamInf> source) : source_(std::move(source)) {}
    int writeContent(const MG3MetadataDesc& descriptor, KitOStreamInf& target) override;

private:
    std::shared_ptr<KitOStreamInf> source_;
};

class MG3MetadataModifierDelegate {
public:
    virtual ~MG3MetadataModifierDelegate() = default;
    // Writes the new content of the descriptor's packet, given the old
    // content (positioned at its start); 0 or a status.
    virtual int modifyContent(const MG3MetadataDesc& descriptor, KitOStreamInf& oldContent, KitOStreamInf& target) = 0;
    virtual bool wantsLengthPrefix() const { return true; }
};

// Writes the content's length as 4 big-endian bytes, then the content from
// its start: 2002 when the content holds more than 2^32 - 1 bytes (nothing
// is written then) or a write fails, 2004 when the content cannot be
// positioned.
int mg3WriteLengthPrefixed(KitOStreamInf& content, KitOStreamInf& target);

class MG3MetadataInternalAdderDelegate : public DBIndirectStreamDelegate {
public:
    MG3MetadataInternalAdderDelegate(const MG3MetadataDesc& descriptor, std::shared_ptr<MG3MetadataAdderDelegate> adder)
        : descriptor_(descriptor), adder_(std::move(adder))
    {}
    // The adder's content, length first when it wants that.
    int write(KitOStreamInf& target) override;

private:
    MG3MetadataDesc descriptor_;
    std::shared_ptr<MG3MetadataAdderDelegate> adder_;
};

class MG3MetadataInternalModifierDelegate : public DBIndirectStreamDelegate {
public:
    MG3MetadataInternalModifierDelegate(const MG3MetadataDesc& descriptor,
                                        std::shared_ptr<MG3MetadataModifierDelegate> modifier,
                                        std::shared_ptr<KitOStreamInf> oldContent)
        : descriptor_(descriptor), modifier_(std::move(modifier)), oldContent_(std::move(oldContent))
    {}
    // The modifier's content made from the old, length first when it wants
    // that. The old content is rewound each time, so the payload can be
    // written more than once.
    int write(KitOStreamInf& target) override;

private:
    MG3MetadataDesc descriptor_;
    std::shared_ptr<MG3MetadataModifierDelegate> modifier_;
    std::shared_ptr<KitOStreamInf> oldContent_;
};

} // namespace Sidkit

#endif
