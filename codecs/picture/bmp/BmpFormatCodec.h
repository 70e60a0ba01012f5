#ifndef CODECS_PICTURE_BMP_BMPFORMATCODEC_H
#define CODECS_PICTURE_BMP_BMPFORMATCODEC_H

// Windows bitmap files: read with 1 to 32 bits a pixel, run-length coded or
// laid out by bit-field masks; written with 1, 4, 8 or 24 bits a pixel.
// Works on files and on a caller's seekable streams.

#include "imbra/codec/ImageFormatCodec.h"

class BmpFormatCodec : public Imbra::ImageFormatCodec, public Imbra::ImageFormatCodecStreamingInterface {
public:
    BmpFormatCodec() = default;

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
    // 3 (DamagedFile) for an uncompressed file shorter than its headers announce.
    FormatDecodability isDecodableFile(const Imbra::FileSpecifier& file,
                                       Imbra::CompanionFileResolverInterface* resolver) const override;
    bool isCompatibleDataModel(const Imbra::DataModel& model, Imbra::Size size) const override;
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file,
                                                    Imbra::CompanionFileResolverInterface* resolver) const override;
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file) const override;
    Imbra::WriteImageFileInterface* newWriteImageFile() const override;
    Imbra::ReadImageFileInterface* reopenReadImageFile(const Imbra::ReadImageFileInterface& file) const override;

    // Null for a null stream or one that cannot seek.
    Imbra::ReadImageFileInterface* newReadImageFile(Imbra::DataStreamInterface* stream) const override;
    Imbra::WriteImageFileInterface* newWriteImageFile(Imbra::DataStreamInterface* stream) const override;

    static const char* const versionText;
};

class BmpFormatCodecApiVersion : public Imbra::FormatCodecApiVersionInterface {
};

#endif
