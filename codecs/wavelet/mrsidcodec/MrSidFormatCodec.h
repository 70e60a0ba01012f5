#ifndef CODECS_WAVELET_MRSIDCODEC_MRSIDFORMATCODEC_H
#define CODECS_WAVELET_MRSIDCODEC_MRSIDFORMATCODEC_H

// MrSID files (".sid", of either generation, one image or several tiling
// one picture), read only, at any region and at reductions by powers of
// two, through one MrSID image reader per read file. The frame's
// geo-reference comes from the image, else from a companion file.

#include "imbra/codec/ImageFormatCodec.h"

class MrSidFormatCodec : public Imbra::ImageFormatCodec {
public:
    MrSidFormatCodec() = default;
    MrSidFormatCodec(const MrSidFormatCodec&) = delete;
    MrSidFormatCodec& operator=(const MrSidFormatCodec&) = delete;

    void codecVersion(int& major, int& minor, int& build) const override;
    void apiVersion(int& major, int& minor) const override;
    int capabilities() const override;
    bool canCreateFile(const Imbra::FileSpecifier& file) const override;
    bool hasWeakSignature() const override;
    bool usesCompanionFiles() const override;
    bool reservedQuery() const override;
    bool supportsAccess(int kind) const override;
    bool supportsProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id,
                          const Imbra::StringBuffer* name) const override;
    int numberOfExtensions() const override;
    void extension(int index, Imbra::StringBuffer& out) const override;
    bool formatName(Imbra::StringBuffer& out) const override;
    bool formatDescription(Imbra::StringBuffer& out) const override;
    void formatNotes(Imbra::StringBuffer& out) const override;
    // Only files named ".sid" (in any case) are opened: 0 for an image of
    // unsigned 8- or 16-bit samples, 1 for another MrSID image, 2 for
    // anything the MrSID reader cannot open.
    FormatDecodability isDecodableFile(const Imbra::FileSpecifier& file,
                                       Imbra::CompanionFileResolverInterface* resolver) const override;
    bool isCompatibleDataModel(const Imbra::DataModel& model, Imbra::Size size) const override;
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file,
                                                    Imbra::CompanionFileResolverInterface* resolver) const override;
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file) const override;
    Imbra::WriteImageFileInterface* newWriteImageFile() const override;
    Imbra::ReadImageFileInterface* reopenReadImageFile(const Imbra::ReadImageFileInterface& file) const override;

    static const char* const versionText;
    // What the codec gives the MrSID reader.
    static constexpr int ReaderMemoryMode = 1;
    static constexpr int ReaderOption = 3;
};

class MrSidFormatCodecApiVersion : public Imbra::FormatCodecApiVersionInterface {};

#endif
