#ifndef CODECS_PICTURE_PSD_PSDFORMATCODEC_H
#define CODECS_PICTURE_PSD_PSDFORMATCODEC_H

// Layered PSD files of greyscale or RGB colour, read only: frame 0 is the
// composite image, every layer a further frame, in rows of 8- or 16-bit
// samples (grey, or red, green, blue and alpha).

#include "imbra/codec/ImageFormatCodec.h"

class PsdFormatCodec : public Imbra::ImageFormatCodec {
public:
    PsdFormatCodec() = default;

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
    // Any index but 0 leaves out empty.
    void extension(int index, Imbra::StringBuffer& out) const override;
    bool formatName(Imbra::StringBuffer& out) const override;
    bool formatDescription(Imbra::StringBuffer& out) const override;
    void formatNotes(Imbra::StringBuffer& out) const override;
    // 2 for files that are not PSD files of version 1; 1 for PSD files that
    // are damaged, whose colour mode, depth or channels cannot be shown, or
    // whose composite does not fit the memory budget.
    FormatDecodability isDecodableFile(const Imbra::FileSpecifier& file,
                                       Imbra::CompanionFileResolverInterface* resolver) const override;
    bool isCompatibleDataModel(const Imbra::DataModel& model, Imbra::Size size) const override;
    // The resolver is not used.
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file,
                                                    Imbra::CompanionFileResolverInterface* resolver) const override;
    // Throws FormatCodecException "Corrupt image file" (8) for a file whose
    // document cannot be parsed, and the stream's exception for a file that
    // cannot be opened.
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file) const override;
    Imbra::WriteImageFileInterface* newWriteImageFile() const override;
    Imbra::ReadImageFileInterface* reopenReadImageFile(const Imbra::ReadImageFileInterface& file) const override;

    static const char* const versionText;
};

class PsdFormatCodecApiVersion : public Imbra::FormatCodecApiVersionInterface {
};

#endif
