#ifndef CODECS_PICTURE_EXR_EXRFORMATCODEC_H
#define CODECS_PICTURE_EXR_EXRFORMATCODEC_H

// OpenEXR high-dynamic-range images, scan-line and tiled, read only. The
// colour channels of a file make one composite frame of half-float RGBA
// pixels; every other channel is a frame of its own.

#include "imbra/codec/ImageFormatCodec.h"

class EXRFormatCodec : public Imbra::ImageFormatCodec {
public:
    EXRFormatCodec() = default;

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
    FormatDecodability isDecodableFile(const Imbra::FileSpecifier& file,
                                       Imbra::CompanionFileResolverInterface* resolver) const override;
    bool isCompatibleDataModel(const Imbra::DataModel& model, Imbra::Size size) const override;
    // Throws FormatCodecException "Corrupt image file" (8) when OpenEXR
    // cannot read the file.
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file,
                                                    Imbra::CompanionFileResolverInterface* resolver) const override;
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file) const override;
    Imbra::WriteImageFileInterface* newWriteImageFile() const override;
    // Null unless the file is an OpenEXR read file.
    Imbra::ReadImageFileInterface* reopenReadImageFile(const Imbra::ReadImageFileInterface& file) const override;

    static const char* const versionText;
};

class EXRFormatCodecApiVersion : public Imbra::FormatCodecApiVersionInterface {
};

#endif
