#ifndef CODECS_GEO_DOQ_DOQFORMATCODEC_H
#define CODECS_GEO_DOQ_DOQFORMATCODEC_H

// USGS digital orthophoto quadrangles in keyword format, read only: one
// frame of grey or pixel-interleaved RGB rows, with the header's
// identification, datums and source images as properties and its two
// geo-references (primary and secondary datum).

#include "imbra/codec/ImageFormatCodec.h"

class DoqFormatCodec : public Imbra::ImageFormatCodec {
public:
    DoqFormatCodec() = default;

    void codecVersion(int& major, int& minor, int& build) const override;
    void apiVersion(int& major, int& minor) const override;
    int capabilities() const override;
    bool canCreateFile(const Imbra::FileSpecifier& file) const override;
    bool hasWeakSignature() const override;
    bool usesCompanionFiles() const override;
    bool reservedQuery() const override;
    bool supportsAccess(int kind) const override;
    // By name: the names of the DOQ property numbers.
    bool supportsProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id,
                          const Imbra::StringBuffer* name) const override;
    int numberOfExtensions() const override;
    // An index outside the extensions gives an empty text.
    void extension(int index, Imbra::StringBuffer& out) const override;
    bool formatName(Imbra::StringBuffer& out) const override;
    bool formatDescription(Imbra::StringBuffer& out) const override;
    void formatNotes(Imbra::StringBuffer& out) const override;
    // 0 for a file whose keyword header validates, else 2; the resolver is not used.
    FormatDecodability isDecodableFile(const Imbra::FileSpecifier& file,
                                       Imbra::CompanionFileResolverInterface* resolver) const override;
    bool isCompatibleDataModel(const Imbra::DataModel& model, Imbra::Size size) const override;
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file,
                                                    Imbra::CompanionFileResolverInterface* resolver) const override;
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file) const override;
    Imbra::WriteImageFileInterface* newWriteImageFile() const override;
    Imbra::ReadImageFileInterface* reopenReadImageFile(const Imbra::ReadImageFileInterface& file) const override;

    // The name of a DOQ property number (1 to 17); false for any other.
    bool propertyName(int number, Imbra::StringBuffer& name) const;

    static const char* const versionText;
};

class DoqFormatCodecApiVersion : public Imbra::FormatCodecApiVersionInterface {
};

#endif
