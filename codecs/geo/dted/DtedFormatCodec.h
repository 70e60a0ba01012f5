#ifndef CODECS_GEO_DTED_DTEDFORMATCODEC_H
#define CODECS_GEO_DTED_DTEDFORMATCODEC_H

// DTED cells (Digital Terrain Elevation Data), read only: one frame of
// signed 16-bit elevations with the header records as properties and the
// geo-reference in degrees.

#include "codecs/geo/ReadOnlyGeoFormatCodec.h"

class DtedFormatCodec : public ReadOnlyGeoFormatCodec {
public:
    DtedFormatCodec();

    // By name the header values (DTED numbers 1 to 36); the transparency,
    // correlation and sample format.
    bool supportsProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id,
                          const Imbra::StringBuffer* name) const override;
    // 0 when the file's header records parse, else 2; the resolver is not used.
    FormatDecodability isDecodableFile(const Imbra::FileSpecifier& file,
                                       Imbra::CompanionFileResolverInterface* resolver) const override;
    Imbra::ReadImageFileInterface* newReadImageFile(const Imbra::FileSpecifier& file,
                                                    Imbra::CompanionFileResolverInterface* resolver) const override;
    using ReadOnlyGeoFormatCodec::newReadImageFile;
};

class DtedFormatCodecApiVersion : public Imbra::FormatCodecApiVersionInterface {};

#endif
