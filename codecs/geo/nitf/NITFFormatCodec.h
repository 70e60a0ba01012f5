#ifndef CODECS_GEO_NITF_NITFFORMATCODEC_H
#define CODECS_GEO_NITF_NITFFORMATCODEC_H

// NITF 2.0 and 2.1 files, RPF files included, read only: one frame for each
// readable image segment or band, uncompressed, JPEG, VQ or JPEG 2000
// compressed.

#include "imbra/codec/ImageFormatCodec.h"

class NITFFormatCodec : public Imbra::ImageFormatCodec {
public:
    // Starts the kit's process-wide state, which JPEG 2000 segments need;
    // the destructor stops it. Both are counted, so the codecs that share
    // the kit close nothing another still uses.
    NITFFormatCodec();
    ~NITFFormatCodec() override;
    NITFFormatCodec(const NITFFormatCodec&) = delete;
    NITFFormatCodec& operator=(const NITFFormatCodec&) = delete;

    void codecVersion(int& major, int& minor, int& build) const override;
    void apiVersion(int& major, int& minor) const override;
    int capabilities() const override;
    // True for an NITF file with at least one image segment, readable or not.
    bool canCreateFile(const Imbra::FileSpecifier& file) const override;
    bool hasWeakSignature() const override;
    bool usesCompanionFiles() const override;
    bool reservedQuery() const override;
    bool supportsAccess(int kind) const override;
    bool supportsProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id,
                          const Imbra::StringBuffer* name) const override;
    int numberOfExtensions() const override;
    // Index 0 gives the extension; any other index leaves the text alone.
    void extension(int index, Imbra::StringBuffer& out) const override;
    bool formatName(Imbra::StringBuffer& out) const override;
    bool formatDescription(Imbra::StringBuffer& out) const override;
    void formatNotes(Imbra::StringBuffer& out) const override;
    // 0 for an NITF file with at least one readable image, else 2; never 1.
    FormatDecodability isDecodableFile(const Imbra::FileSpecifier& file,
                                       Imbra::CompanionFileResolverInterface* resolver) const override;
    bool isCompatibleDataModel(const Imbra::DataModel& model, Imbra::Size size) const override;
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file,
                                                    Imbra::CompanionFileResolverInterface* resolver) const override;
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file) const override;
    Imbra::WriteImageFileInterface* newWriteImageFile() const override;
    Imbra::ReadImageFileInterface* reopenReadImageFile(const Imbra::ReadImageFileInterface& file) const override;

    // The name of an NITF property number; false (name untouched) for a number without one.
    bool propertyName(int identifier, Imbra::StringBuffer& name) const;

    static const char* const versionText;
};

class NITFFormatCodecApiVersion : public Imbra::FormatCodecApiVersionInterface {
};

#endif
