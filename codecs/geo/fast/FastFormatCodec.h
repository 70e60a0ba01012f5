#ifndef CODECS_GEO_FAST_FASTFORMATCODEC_H
#define CODECS_GEO_FAST_FASTFORMATCODEC_H

// Landsat 7 Fast-L7A products, read only: a header file and one raw 8-bit
// file per band, found from the name of the header or of any band file.
// Each band whose file has the size the header announces is one grey frame,
// with the header's fields as properties and the scene's geo-reference.
//
// The codec keeps the companion-file resolver it was last given (guarded by
// a lock, since the codec is shared by every caller) and finds the header
// and band files through it; the probe and the opens given a resolver use
// that one throughout.

#include <mutex>
#include <string>

#include "imbra/codec/ImageFormatCodec.h"

class FASTFormatCodec : public Imbra::ImageFormatCodec {
public:
    FASTFormatCodec() = default;

    void codecVersion(int& major, int& minor, int& build) const override;
    void apiVersion(int& major, int& minor) const override;
    int capabilities() const override;
    // Whether the named file opens for reading.
    bool canCreateFile(const Imbra::FileSpecifier& file) const override;
    bool hasWeakSignature() const override;
    bool usesCompanionFiles() const override;
    bool reservedQuery() const override;
    bool supportsAccess(int kind) const override;
    bool supportsProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id,
                          const Imbra::StringBuffer* name) const override;
    int numberOfExtensions() const override;
    // The one extension, whatever the index.
    void extension(int index, Imbra::StringBuffer& out) const override;
    bool formatName(Imbra::StringBuffer& out) const override;
    bool formatDescription(Imbra::StringBuffer& out) const override;
    void formatNotes(Imbra::StringBuffer& out) const override;
    // The header found from the file's name decides: 0 readable, 1 no usable
    // band file, 2 not a product (or no header), 3 a band file of the wrong size.
    FormatDecodability isDecodableFile(const Imbra::FileSpecifier& file,
                                       Imbra::CompanionFileResolverInterface* resolver) const override;
    bool isCompatibleDataModel(const Imbra::DataModel& model, Imbra::Size size) const override;
    // Null unless the product answers 0.
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file,
                                                    Imbra::CompanionFileResolverInterface* resolver) const override;
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file) const override;
    Imbra::WriteImageFileInterface* newWriteImageFile() const override;
    Imbra::ReadImageFileInterface* reopenReadImageFile(const Imbra::ReadImageFileInterface& file) const override;

    // The name of a FAST property id (1 and 3 to 27); false for any other.
    bool propertyName(int id, Imbra::StringBuffer& name) const;

    // The header file of a header or band file name: names ending _B10 to
    // _B70 (but not _B80) lead to _HRF, _B61 and _B62 to _HTM, _B80 and _MTL
    // to _HPN, each with the extension FST (in any letter case) and a second
    // try with the scene's third character swapped between 1 and 2; names
    // ending _HRF, _HTM or _HPN are the header. kind is a FASTDataSet::HeaderKind.
    bool findHeaderFile(const Imbra::FileSpecifier& file, Imbra::FileSpecifier& header, int& kind,
                        Imbra::CompanionFileResolverInterface* resolver) const;
    // The file of a band name written in the header: the resolver's answer,
    // or the file of that name in the header's folder. A name with a folder
    // in it finds nothing there, and the file must be a regular one.
    bool findBandFile(const std::string& bandName, const Imbra::FileSpecifier& header, Imbra::FileSpecifier& out,
                      Imbra::CompanionFileResolverInterface* resolver) const;
    // The resolver last given to a probe or an open (null at first).
    Imbra::CompanionFileResolverInterface* keptResolver() const;

    static const char* const versionText;

private:
    void keepResolver(Imbra::CompanionFileResolverInterface* resolver) const;

    mutable std::mutex resolverLock_;
    mutable Imbra::CompanionFileResolverInterface* resolver_ = nullptr;
};

class FASTFormatCodecApiVersion : public Imbra::FormatCodecApiVersionInterface {
};

#endif
