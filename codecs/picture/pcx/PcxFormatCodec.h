/*
 * Declares the codec object through which PCX images are recognised, opened and created. It joins
 * two interfaces, so the same object serves callers that have a path and callers that have a
 * stream. The queries tell a caller what to expect before it asks for a read or write file, and
 * each factory method returns a new object that the caller has to delete.
 */
#ifndef CODECS_PICTURE_PCX_PCXFORMATCODEC_H
#define CODECS_PICTURE_PCX_PCXFORMATCODEC_H

// PCX images: a 128-byte header, plain or run-length coded scan lines in one
// or more planes, and the 256-colour palette that version-5 files append.

#include "imbra/codec/DataStream.h"
#include "imbra/codec/ImageFormatCodec.h"

// Read files keep a plain pointer to the codec that made them and return it from formatCodec, so
// the codec must outlive them.
class PcxFormatCodec : public Imbra::ImageFormatCodec, public Imbra::ImageFormatCodecStreamingInterface {
public:
    PcxFormatCodec() = default;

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
    // Looks at the header alone. The resolver is not used, so companion files have no effect on
    // the result.
    FormatDecodability isDecodableFile(const Imbra::FileSpecifier& file,
                                       Imbra::CompanionFileResolverInterface* resolver) const override;
    // Ask this before making a write file: sides must be 2 to 65536, and the pixels 1-bit bitonal,
    // 8-bit gray or 8-bit palette.
    bool isCompatibleDataModel(const Imbra::DataModel& model, Imbra::Size size) const override;
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file,
                                                    Imbra::CompanionFileResolverInterface* resolver) const override;
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file) const override;
    Imbra::WriteImageFileInterface* newWriteImageFile() const override;
    Imbra::ReadImageFileInterface* reopenReadImageFile(const Imbra::ReadImageFileInterface& file) const override;

    // Null unless the stream is seekable.
    Imbra::ReadImageFileInterface* newReadImageFile(Imbra::DataStreamInterface* stream) const override;
    // Follows the same rule as the stream reader above, so test the result before using it.
    Imbra::WriteImageFileInterface* newWriteImageFile(Imbra::DataStreamInterface* stream) const override;

    static const char* const versionText;
};

class PcxFormatCodecApiVersion : public Imbra::FormatCodecApiVersionInterface {
};

#endif
