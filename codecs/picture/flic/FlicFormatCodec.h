/*
 * Declares the FLIC codec, a stateless implementation of the image codec interface, together with
 * the message ids from which it loads its texts. The ids go to loadResourceString in the source
 * file, while the reading itself is left to the read file objects that the codec creates.
 */
#ifndef CODECS_PICTURE_FLIC_FLICFORMATCODEC_H
#define CODECS_PICTURE_FLIC_FLICFORMATCODEC_H

// FLI and FLC animations: the first frame, rebuilt from the chunks of the
// file's first frame record, read as 8-bit palette data of 256 entries.
// Read only.

#include "imbra/codec/ImageFormatCodec.h"

// Message ids of the FLIC codec's texts.
enum FlicMessageId {
    // The number, not the name, selects the text, so an id and its message resource have to change
    // together.
    FlicFormatNameText = 3100,
    FlicFormatDescriptionText = 3101,
    FlicFormatNotesText = 3102,
    FlicExtensionText = 3103,
    FlicSecondExtensionText = 3104
};

class FlicFormatCodec : public Imbra::ImageFormatCodec {
public:
    FlicFormatCodec() = default;

    void codecVersion(int& major, int& minor, int& build) const override;
    void apiVersion(int& major, int& minor) const override;
    int capabilities() const override;
    bool canCreateFile(const Imbra::FileSpecifier& file) const override;
    bool hasWeakSignature() const override;
    bool usesCompanionFiles() const override;
    bool reservedQuery() const override;
    // True for kind 0 only.
    bool supportsAccess(int kind) const override;
    bool supportsProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id,
                          const Imbra::StringBuffer* name) const override;
    int numberOfExtensions() const override;
    void extension(int index, Imbra::StringBuffer& out) const override;
    bool formatName(Imbra::StringBuffer& out) const override;
    bool formatDescription(Imbra::StringBuffer& out) const override;
    void formatNotes(Imbra::StringBuffer& out) const override;
    // The resolver is not used, as the first six bytes of the file decide.
    FormatDecodability isDecodableFile(const Imbra::FileSpecifier& file,
                                       Imbra::CompanionFileResolverInterface* resolver) const override;
    bool isCompatibleDataModel(const Imbra::DataModel& model, Imbra::Size size) const override;
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file,
                                                    Imbra::CompanionFileResolverInterface* resolver) const override;
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file) const override;
    // Returns null, so callers must check before use.
    Imbra::WriteImageFileInterface* newWriteImageFile() const override;
    Imbra::ReadImageFileInterface* reopenReadImageFile(const Imbra::ReadImageFileInterface& file) const override;

    // Parsed by codecVersion to obtain the three version numbers, so its comma-separated layout
    // matters.
    static const char* const versionText;
};

// Adds nothing to its base; the type itself is all it provides.
class FlicFormatCodecApiVersion : public Imbra::FormatCodecApiVersionInterface {
};

#endif
