#ifndef CODECS_GEO_GEOSPOT_GEOSPOTFORMATCODEC_H
#define CODECS_GEO_GEOSPOT_GEOSPOTFORMATCODEC_H

// GeoSPOT images, read only: a file of raw samples described by the ".hdr"
// header beside it, with an optional colour table, world, rotation and
// projection file beside the header. The codec keeps the companion-file
// resolver it was last given; every later call without one uses it.

#include <mutex>
#include <string>

#include "imbra/codec/ImageFormatCodec.h"

// Message ids of the codec's texts.
enum GeospotText {
    GeospotFormatNameText = 4100,
    GeospotFormatDescriptionText = 4101,
    GeospotFormatNotesText = 4102,
    GeospotExtensionText = 4103,
    SpotCorrelationNameText = 4104,
    SpotCorrelationDescriptionText = 4105,
    SpotTableLookupNameText = 4106,
    SpotTableLookupDescriptionText = 4107,
    SpotPlanarMappingNameText = 4108,
    SpotPlanarMappingDescriptionText = 4109,
    SpotSampleFormatNameText = 4110,
    SpotSampleFormatDescriptionText = 4111,
    GeospotSecondExtensionText = 4112,
    GeospotThirdExtensionText = 4113
};

class GeospotFormatCodec : public Imbra::ImageFormatCodec {
public:
    GeospotFormatCodec();

    void codecVersion(int& major, int& minor, int& build) const override;
    void apiVersion(int& major, int& minor) const override;
    int capabilities() const override;
    bool canCreateFile(const Imbra::FileSpecifier& file) const override;
    bool hasWeakSignature() const override;
    bool usesCompanionFiles() const override;
    bool reservedQuery() const override;
    bool supportsAccess(int kind) const override;
    // The correlation (7), and by name the correlation, table lookup and planar mapping.
    bool supportsProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id,
                          const Imbra::StringBuffer* name) const override;
    int numberOfExtensions() const override;
    // Indexes 0 to 2; any other index leaves the text as it is.
    void extension(int index, Imbra::StringBuffer& out) const override;
    bool formatName(Imbra::StringBuffer& out) const override;
    bool formatDescription(Imbra::StringBuffer& out) const override;
    void formatNotes(Imbra::StringBuffer& out) const override;
    // Keeps the resolver, then answers the status of the image's header:
    // 2 without a header beside the file (or from the resolver).
    FormatDecodability isDecodableFile(const Imbra::FileSpecifier& file,
                                       Imbra::CompanionFileResolverInterface* resolver) const override;
    bool isCompatibleDataModel(const Imbra::DataModel& model, Imbra::Size size) const override;
    // Keeps the resolver, then opens the file as the form without one does.
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file,
                                                    Imbra::CompanionFileResolverInterface* resolver) const override;
    // A read file found through the resolver the codec holds; its
    // geo-reference comes from the header alone.
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file) const override;
    Imbra::WriteImageFileInterface* newWriteImageFile() const override;
    Imbra::ReadImageFileInterface* reopenReadImageFile(const Imbra::ReadImageFileInterface& file) const override;

    // The names of the codec's own properties: 0 the table lookup, 1 the
    // planar mapping; false (name untouched) for any other index.
    bool customPropertyName(int index, Imbra::StringBuffer& name) const;

    // The file's companion with the extension (dot included), through the
    // resolver the codec holds when it supplies a readable file, else beside
    // the file whatever the letter case of the extension.
    bool findCompanionFile(const Imbra::FileSpecifier& file, const std::string& extension,
                           Imbra::FileSpecifier& out) const;
    // The same through the resolver given (null for none).
    bool findCompanionFile(Imbra::CompanionFileResolverInterface* resolver, const Imbra::FileSpecifier& file,
                           const std::string& extension, Imbra::FileSpecifier& out) const;

    // The resolver the codec holds.
    Imbra::CompanionFileResolverInterface* resolver() const;

    static const char* const versionText;

private:
    // Replaces the resolver the codec holds and answers it.
    Imbra::CompanionFileResolverInterface* keepResolver(Imbra::CompanionFileResolverInterface* resolver) const;

    // Detection and opens on any thread replace the resolver.
    mutable std::mutex resolverLock_;
    mutable Imbra::CompanionFileResolverInterface* resolver_;
};

class GeospotFormatCodecApiVersion : public Imbra::FormatCodecApiVersionInterface {};

#endif
