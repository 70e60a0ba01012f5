#ifndef CODECS_PICTURE_TARGA_TARGAFORMATCODEC_H
#define CODECS_PICTURE_TARGA_TARGAFORMATCODEC_H

// Targa images: colour-mapped, true-colour and gray pictures, stored plain or
// run-length coded, with the optional footer and extension area. The format
// has no signature at the start of the file, so detection asks this codec
// only after the codecs that recognise a file by a signature.

#include "imbra/codec/DataStream.h"
#include "imbra/codec/ImageFormatCodec.h"

class TargaFormatCodec : public Imbra::ImageFormatCodec, public Imbra::ImageFormatCodecStreamingInterface {
public:
    TargaFormatCodec() = default;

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
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file,
                                                    Imbra::CompanionFileResolverInterface* resolver) const override;
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file) const override;
    Imbra::WriteImageFileInterface* newWriteImageFile() const override;
    Imbra::ReadImageFileInterface* reopenReadImageFile(const Imbra::ReadImageFileInterface& file) const override;

    // Null unless the stream is seekable.
    Imbra::ReadImageFileInterface* newReadImageFile(Imbra::DataStreamInterface* stream) const override;
    Imbra::WriteImageFileInterface* newWriteImageFile(Imbra::DataStreamInterface* stream) const override;

    // The probe of isDecodableFile on an opened stream.
    static FormatDecodability probe(Imbra::SeekableDataStreamInterface& stream);

    static const char* const versionText;
};

class TargaFormatCodecApiVersion : public Imbra::FormatCodecApiVersionInterface {
};

#endif
