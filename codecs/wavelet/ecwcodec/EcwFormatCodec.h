#ifndef CODECS_WAVELET_ECWCODEC_ECWFORMATCODEC_H
#define CODECS_WAVELET_ECWCODEC_ECWFORMATCODEC_H

// ECW images of 1, 3 or 4 bands, read only, at any output size up to the
// full one and over any region, through views of the ECW decoder. The
// frame's geo-reference comes from the file's header. The codec's lifetime
// brackets (counts) the wavelet kit's process-wide state.

#include "imbra/codec/ImageFormatCodec.h"

class EcwFormatCodec : public Imbra::ImageFormatCodec {
public:
    EcwFormatCodec();
    ~EcwFormatCodec() override;
    EcwFormatCodec(const EcwFormatCodec&) = delete;
    EcwFormatCodec& operator=(const EcwFormatCodec&) = delete;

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
    // 0 for an ECW file of 1, 3 or 4 bands, 1 for one of another band count.
    FormatDecodability isDecodableFile(const Imbra::FileSpecifier& file,
                                       Imbra::CompanionFileResolverInterface* resolver) const override;
    bool isCompatibleDataModel(const Imbra::DataModel& model, Imbra::Size size) const override;
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file,
                                                    Imbra::CompanionFileResolverInterface* resolver) const override;
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file) const override;
    Imbra::WriteImageFileInterface* newWriteImageFile() const override;
    Imbra::ReadImageFileInterface* reopenReadImageFile(const Imbra::ReadImageFileInterface& file) const override;

    static const char* const versionText;
};

class EcwFormatCodecApiVersion : public Imbra::FormatCodecApiVersionInterface {};

#endif
