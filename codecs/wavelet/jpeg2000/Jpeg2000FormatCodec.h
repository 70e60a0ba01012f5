#ifndef CODECS_WAVELET_JPEG2000_JPEG2000FORMATCODEC_H
#define CODECS_WAVELET_JPEG2000_JPEG2000FORMATCODEC_H

// JPEG 2000 images, JP2 files and bare code streams, read at any output size
// up to the full one and over any region through the kit's JPEG 2000 file
// view; grey and RGB images written as JP2 files. The geo-reference travels
// in the file's GeoJP2 and XML boxes. The codec's lifetime brackets (counts)
// the wavelet kit's process-wide state.

#include "imbra/codec/ImageFormatCodec.h"

class Jpeg2000FormatCodec : public Imbra::ImageFormatCodec {
public:
    Jpeg2000FormatCodec();
    ~Jpeg2000FormatCodec() override;
    Jpeg2000FormatCodec(const Jpeg2000FormatCodec&) = delete;
    Jpeg2000FormatCodec& operator=(const Jpeg2000FormatCodec&) = delete;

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
    // 0 for a file the kit opens as JPEG 2000; an ECW file is not this format.
    FormatDecodability isDecodableFile(const Imbra::FileSpecifier& file,
                                       Imbra::CompanionFileResolverInterface* resolver) const override;
    // Grey 8-bit and RGB (24 or 32 bits used) images of 1 to 2147483646 pixels a side.
    bool isCompatibleDataModel(const Imbra::DataModel& model, Imbra::Size size) const override;
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file,
                                                    Imbra::CompanionFileResolverInterface* resolver) const override;
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file) const override;
    Imbra::WriteImageFileInterface* newWriteImageFile() const override;
    Imbra::ReadImageFileInterface* reopenReadImageFile(const Imbra::ReadImageFileInterface& file) const override;

    static const char* const versionText;
};

class Jpeg2000FormatCodecApiVersion : public Imbra::FormatCodecApiVersionInterface {};

#endif
