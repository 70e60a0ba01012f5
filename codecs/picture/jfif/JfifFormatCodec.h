#ifndef CODECS_PICTURE_JFIF_JFIFFORMATCODEC_H
#define CODECS_PICTURE_JFIF_JFIFFORMATCODEC_H

// JPEG (JFIF) images, read and written through libjpeg on files and on a
// caller's seekable streams. Grey images are delivered and written with one
// byte per pixel, colour images with four (red, green, blue, 255).

#include "imbra/codec/ImageFormatCodec.h"

class JfifFormatCodec : public Imbra::ImageFormatCodec, public Imbra::ImageFormatCodecStreamingInterface {
public:
    JfifFormatCodec() = default;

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
    // 0 for a JPEG whose header libjpeg accepts, 1 for one it cannot decode
    // (arithmetic coding, no image, an unsupported frame type), 2 for any
    // other file. Throws FormatCodecException "Corrupt image file" (8) for
    // a JPEG whose header is damaged.
    FormatDecodability isDecodableFile(const Imbra::FileSpecifier& file,
                                       Imbra::CompanionFileResolverInterface* resolver) const override;
    bool isCompatibleDataModel(const Imbra::DataModel& model, Imbra::Size size) const override;
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file,
                                                    Imbra::CompanionFileResolverInterface* resolver) const override;
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file) const override;
    Imbra::WriteImageFileInterface* newWriteImageFile() const override;
    Imbra::ReadImageFileInterface* reopenReadImageFile(const Imbra::ReadImageFileInterface& file) const override;

    // Null unless the stream is seekable.
    Imbra::ReadImageFileInterface* newReadImageFile(Imbra::DataStreamInterface* stream) const override;
    Imbra::WriteImageFileInterface* newWriteImageFile(Imbra::DataStreamInterface* stream) const override;

    // The names of the comment (0) and progressive-output (1) properties.
    bool propertyName(int index, Imbra::StringBuffer& out) const;

    static const char* const versionText;
};

class JfifFormatCodecApiVersion : public Imbra::FormatCodecApiVersionInterface {
};

#endif
