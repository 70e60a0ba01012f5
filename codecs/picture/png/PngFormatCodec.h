#ifndef CODECS_PICTURE_PNG_PNGFORMATCODEC_H
#define CODECS_PICTURE_PNG_PNGFORMATCODEC_H

// PNG images through libpng: grey, RGB, RGB with alpha, grey with alpha and
// palette images of every bit depth, plain or interlaced, on files and on a
// caller's seekable streams.

#include "imbra/codec/ImageFormatCodec.h"

class PngFormatCodec : public Imbra::ImageFormatCodec, public Imbra::ImageFormatCodecStreamingInterface {
public:
    PngFormatCodec() = default;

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
    // libpng's own notice text, single-byte with its terminator.
    void formatNotes(Imbra::StringBuffer& out) const override;
    FormatDecodability isDecodableFile(const Imbra::FileSpecifier& file,
                                       Imbra::CompanionFileResolverInterface* resolver) const override;
    bool isCompatibleDataModel(const Imbra::DataModel& model, Imbra::Size size) const override;
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file,
                                                    Imbra::CompanionFileResolverInterface* resolver) const override;
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file) const override;
    Imbra::WriteImageFileInterface* newWriteImageFile() const override;
    Imbra::ReadImageFileInterface* reopenReadImageFile(const Imbra::ReadImageFileInterface& file) const override;

    Imbra::ReadImageFileInterface* newReadImageFile(Imbra::DataStreamInterface* stream) const override;
    Imbra::WriteImageFileInterface* newWriteImageFile(Imbra::DataStreamInterface* stream) const override;

    // The PNG property kinds are 0 to 16.
    static bool isPropertyKind(int kind);
    // Fills out with the name of a kind and answers true; false for other kinds.
    static bool propertyName(int kind, Imbra::StringBuffer& out);

    static const char* const versionText;
};

class PngFormatCodecApiVersion : public Imbra::FormatCodecApiVersionInterface {
};

#endif
