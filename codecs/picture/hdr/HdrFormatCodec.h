#ifndef CODECS_PICTURE_HDR_HDRFORMATCODEC_H
#define CODECS_PICTURE_HDR_HDRFORMATCODEC_H

// Radiance RGBE ("#?") images, read only: one frame of float RGBA rows with
// alpha 1. Only images stored top to bottom, left to right are decodable;
// XYZE images are refused.

#include "imbra/codec/ImageFormatCodec.h"

class HDRFormatCodec : public Imbra::ImageFormatCodec {
public:
    HDRFormatCodec() = default;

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
    // Indices other than 0 and 1 leave out empty.
    void extension(int index, Imbra::StringBuffer& out) const override;
    bool formatName(Imbra::StringBuffer& out) const override;
    bool formatDescription(Imbra::StringBuffer& out) const override;
    void formatNotes(Imbra::StringBuffer& out) const override;
    // 2 for files that cannot be opened or do not begin with "#?"; 1 for
    // "#?" files whose header does not parse, is XYZE or is not stored top
    // to bottom, left to right.
    FormatDecodability isDecodableFile(const Imbra::FileSpecifier& file,
                                       Imbra::CompanionFileResolverInterface* resolver) const override;
    bool isCompatibleDataModel(const Imbra::DataModel& model, Imbra::Size size) const override;
    // The resolver is not used.
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file,
                                                    Imbra::CompanionFileResolverInterface* resolver) const override;
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file) const override;
    Imbra::WriteImageFileInterface* newWriteImageFile() const override;
    Imbra::ReadImageFileInterface* reopenReadImageFile(const Imbra::ReadImageFileInterface& file) const override;

    // True when the file opens and its first line begins with "#?".
    static bool isRadianceFile(const Imbra::FileSpecifier& file);

    static const char* const versionText;
};

class HDRFormatCodecApiVersion : public Imbra::FormatCodecApiVersionInterface {
};

#endif
