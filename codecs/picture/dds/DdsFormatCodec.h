#ifndef CODECS_PICTURE_DDS_DDSFORMATCODEC_H
#define CODECS_PICTURE_DDS_DDSFORMATCODEC_H

// DirectDraw Surface textures, cube maps and volume textures: one frame per
// mip level. Block-compressed and packed formats are delivered as 8-bit
// RGBA, grey, 16-bit and float formats as stored. Images are written as
// single-level textures, DXT data passed through unchanged.

#include "imbra/codec/ImageFormatCodec.h"

class DDSFormatCodec : public Imbra::ImageFormatCodec {
public:
    DDSFormatCodec() = default;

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
    // Every index gives the one extension.
    void extension(int index, Imbra::StringBuffer& out) const override;
    bool formatName(Imbra::StringBuffer& out) const override;
    bool formatDescription(Imbra::StringBuffer& out) const override;
    void formatNotes(Imbra::StringBuffer& out) const override;
    // 2 for files that are not DDS files or whose header is unusable; 1 for
    // unknown or undecodable pixel formats and for level sizes the file
    // cannot hold.
    FormatDecodability isDecodableFile(const Imbra::FileSpecifier& file,
                                       Imbra::CompanionFileResolverInterface* resolver) const override;
    // The writable models but generic data, whatever the size.
    bool isCompatibleDataModel(const Imbra::DataModel& model, Imbra::Size size) const override;
    // The resolver is not used.
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file,
                                                    Imbra::CompanionFileResolverInterface* resolver) const override;
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file) const override;
    // A DDSWriteFile, although the capabilities announce reading only.
    Imbra::WriteImageFileInterface* newWriteImageFile() const override;
    Imbra::ReadImageFileInterface* reopenReadImageFile(const Imbra::ReadImageFileInterface& file) const override;

    // Every data model type up to 12 but palette, bitonal and 10-bit RGB;
    // generic data (0) only as passed-through block data.
    static bool isWritableModel(int dataModelType);

    static const char* const versionText;
};

class DDSFormatCodecApiVersion : public Imbra::FormatCodecApiVersionInterface {
};

#endif
