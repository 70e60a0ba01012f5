#ifndef CODECS_PICTURE_PICT_PICTFORMATCODEC_H
#define CODECS_PICTURE_PICT_PICTFORMATCODEC_H

// QuickDraw pictures (PICT, versions 1 and 2): the pixel copies of the
// picture drawn onto its frame, read as one 8-bit palette or 32-bit RGB
// frame. Read only.

#include "imbra/codec/ImageFormatCodec.h"

// Message ids of the PICT codec's texts.
enum PictMessageId {
    PictFormatNameText = 10100,
    PictFormatDescriptionText = 10101,
    PictFormatNotesText = 10102,
    PictExtensionText = 10103,
    PictSecondExtensionText = 10104
};

class PictFormatCodec : public Imbra::ImageFormatCodec {
public:
    PictFormatCodec() = default;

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
    // The picture's start must pass the header test, behind the preamble or
    // at byte 0; then the picture is interpreted: Decodable when that
    // succeeds, NotDecodable otherwise.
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

class PictFormatCodecApiVersion : public Imbra::FormatCodecApiVersionInterface {
};

#endif
