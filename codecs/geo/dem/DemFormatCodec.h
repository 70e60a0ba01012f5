#ifndef CODECS_GEO_DEM_DEMFORMATCODEC_H
#define CODECS_GEO_DEM_DEMFORMATCODEC_H

// USGS Digital Elevation Models in the ASCII record format: read as 32-bit
// floating-point elevations (with a grey thumbnail as a second frame), and
// written from 32-bit floating-point elevation grids with their
// geo-reference.

#include "imbra/codec/ImageFormatCodec.h"

class DemFormatCodec : public Imbra::ImageFormatCodec {
public:
    DemFormatCodec() = default;

    void codecVersion(int& major, int& minor, int& build) const override;
    void apiVersion(int& major, int& minor) const override;
    int capabilities() const override;
    bool canCreateFile(const Imbra::FileSpecifier& file) const override;
    bool hasWeakSignature() const override;
    bool usesCompanionFiles() const override;
    bool reservedQuery() const override;
    bool supportsAccess(int kind) const override;
    // By name, the DEM header properties; by kind, association and transparency.
    bool supportsProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id,
                          const Imbra::StringBuffer* name) const override;
    int numberOfExtensions() const override;
    // The one extension for any index.
    void extension(int index, Imbra::StringBuffer& out) const override;
    bool formatName(Imbra::StringBuffer& out) const override;
    bool formatDescription(Imbra::StringBuffer& out) const override;
    void formatNotes(Imbra::StringBuffer& out) const override;
    // 0 for a file path whose header parses, else 2.
    FormatDecodability isDecodableFile(const Imbra::FileSpecifier& file,
                                       Imbra::CompanionFileResolverInterface* resolver) const override;
    // Generic 32-bit floating-point data of 1 to 2147483646 rows and columns.
    bool isCompatibleDataModel(const Imbra::DataModel& model, Imbra::Size size) const override;
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file,
                                                    Imbra::CompanionFileResolverInterface* resolver) const override;
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file) const override;
    Imbra::WriteImageFileInterface* newWriteImageFile() const override;
    Imbra::ReadImageFileInterface* reopenReadImageFile(const Imbra::ReadImageFileInterface& file) const override;

    // The name of a DEM header property, numbers 1 to 31; false for any other.
    bool propertyName(int demIdentifier, Imbra::StringBuffer& name) const;

    static const char* const versionText;
};

class DemFormatCodecApiVersion : public Imbra::FormatCodecApiVersionInterface {};

#endif
