#ifndef CODECS_GEO_AAIGRID_AAIGRIDFORMATCODEC_H
#define CODECS_GEO_AAIGRID_AAIGRIDFORMATCODEC_H

// Arc/Info ASCII grids, read only: one frame of 32-bit signed integer or
// floating-point samples with the grid's geo-reference and no-data value.

#include "codecs/geo/ReadOnlyGeoFormatCodec.h"

class AAIGridFormatCodec : public ReadOnlyGeoFormatCodec {
public:
    AAIGridFormatCodec();

    // None by name; the transparency, correlation and sample format.
    bool supportsProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id,
                          const Imbra::StringBuffer* name) const override;
    // 0 when the file's first 1,024 bytes hold a grid header, else 2; the
    // resolver is not used.
    FormatDecodability isDecodableFile(const Imbra::FileSpecifier& file,
                                       Imbra::CompanionFileResolverInterface* resolver) const override;
    // Throws when the file cannot be opened.
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file,
                                                    Imbra::CompanionFileResolverInterface* resolver) const override;
    using ReadOnlyGeoFormatCodec::newReadImageFile;

    // The geographic-detection flag that every new frame reads: with it set,
    // grids whose extent and cells fit degrees are taken as geographic. 0
    // when constructed; nothing in the library sets it.
    unsigned char flag() const { return flag_; }
    // Sets it and answers the previous value.
    unsigned char setFlag(bool on);

private:
    unsigned char flag_;
};

class AAIGridFormatCodecApiVersion : public Imbra::FormatCodecApiVersionInterface {};

#endif
