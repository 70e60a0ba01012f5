#ifndef CODECS_GEO_GEOSPOT_SPOTREADFILE_H
#define CODECS_GEO_GEOSPOT_SPOTREADFILE_H

// The read file of a GeoSPOT image: the raw sample file and its header. An
// 8-bit image has the composite frame 0 (gray, palette or RGB) and, when it
// has a colour table or three bands, one frame per band after it; an image
// of wider samples has one frame per band.

#include <memory>

#include "imbra/codec/ReadImageFile.h"
#include "imbra/core/FileSpecifier.h"

namespace Imbra {
class CompanionFileResolverInterface;
}
class GeospotFormatCodec;
class SpotHeader;

class SpotReadFile : public Imbra::ReadImageFileInterface {
public:
    // Finds the header through the resolver (null for none) or beside the
    // file; without a decodable header the read file has no frames.
    SpotReadFile(const GeospotFormatCodec* codec, const Imbra::FileSpecifier& file,
                 Imbra::CompanionFileResolverInterface* resolver);
    ~SpotReadFile() override;
    SpotReadFile(const SpotReadFile&) = delete;
    SpotReadFile& operator=(const SpotReadFile&) = delete;

    const Imbra::ImageFormatCodec* formatCodec() const override;
    const Imbra::FileSpecifier& fileSpecifier() const override;
    // 2 (the image and its header) with a header, else 0.
    int numberOfFiles() const override;
    // Index 0 the image file, any other index the header.
    Imbra::FileSpecifier getFile(int index) const override;
    int numberOfFrames() const override;
    // The frame borrows the header and must not outlive the read file.
    Imbra::ReadImageFileFrameInterface* newFrame(int index) override;

private:
    // Whether every frame stands for one band (no composite frame).
    bool hasBandFramesOnly() const;

    const GeospotFormatCodec* codec_;
    Imbra::FileSpecifier file_;
    Imbra::FileSpecifier headerFile_;
    std::unique_ptr<SpotHeader> header_;
    int frameCount_;
};

#endif
