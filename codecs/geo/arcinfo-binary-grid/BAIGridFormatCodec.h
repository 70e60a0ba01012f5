#ifndef CODECS_GEO_ARCINFO_BINARY_GRID_BAIGRIDFORMATCODEC_H
#define CODECS_GEO_ARCINFO_BINARY_GRID_BAIGRIDFORMATCODEC_H

// Arc/Info binary grids, read only: a directory of ".adf" files named by
// the directory or any ".adf" file in it, read as one frame of 8-bit gray or
// palette, 16- or 32-bit signed or 32-bit float cells, with its
// geo-reference, statistics and colours.

#include "codecs/geo/ReadOnlyGeoFormatCodec.h"

class BAIGridFormatCodec : public ReadOnlyGeoFormatCodec {
public:
    BAIGridFormatCodec();

    // By name the four statistics; the transparency, correlation and sample format.
    bool supportsProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id,
                          const Imbra::StringBuffer* name) const override;
    // 0 when the specifier names a grid directory, else 2; the resolver is not used.
    FormatDecodability isDecodableFile(const Imbra::FileSpecifier& file,
                                       Imbra::CompanionFileResolverInterface* resolver) const override;
    // Throws when a required grid file cannot be opened.
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file,
                                                    Imbra::CompanionFileResolverInterface* resolver) const override;
    using ReadOnlyGeoFormatCodec::newReadImageFile;
};

class BAIGridFormatCodecApiVersion : public Imbra::FormatCodecApiVersionInterface {};

#endif
