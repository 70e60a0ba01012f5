#ifndef IMBRA_CODEC_RESFILE_H
#define IMBRA_CODEC_RESFILE_H

// The .res file: a binary resource file beside an image. Bitonal images get
// the record form (a scrambled 208-byte record with position, scale, pixels
// per unit, rotation and colour); images of more bits per pixel get the tag
// form (position, x and y scale and a colour as tagged values).

#include "imbra/codec/CompanionFiles.h"
#include "imbra/image/ImagePixel.h"

class FormatCodecResourceCorrelation : public Imbra::FormatCodecExternalCorrelationBase {
public:
    // Record sizes of the two forms.
    enum { RecordFormFileBytes = 264, TagFormFileBytes = 174, RecordBytes = 208 };
    // The variant under which a record's quarter turns are taken.
    enum { QuarterTurnVariant = 4 };

    // For writing: the image's folder and name with ".res" (no name when the
    // image's name has no extension); not valid until a value is set.
    explicit FormatCodecResourceCorrelation(const Imbra::FileSpecifier& image);
    // For reading the image's ".res" companion (variant 4): valid when it
    // exists and may be read.
    FormatCodecResourceCorrelation(const Imbra::ImageFormatCodec* codec, const Imbra::FileSpecifier& image,
                                   Imbra::CompanionFileResolverInterface* resolver);
    FormatCodecResourceCorrelation(const FormatCodecResourceCorrelation& other) = default;
    FormatCodecResourceCorrelation* clone() const override;

    // Each setter also marks the correlation valid.
    void setPosition(const Imbra::Point3d& position) override;
    void setScale(const Imbra::Vector2d& scale) override;
    void setRotation(const double& rotation) override;
    void setPixelSize(const Imbra::Vector2d& size) override;
    void setUnits(int unit) override;

    void getColor(Imbra::ImagePixel& out) const { out = color_; }
    void setColor(const Imbra::ImagePixel& color) { color_ = color; }

    // Valid once a record (record form) or the tagged values (tag form) were
    // taken from the file.
    void read() override;
    // Writes the record form for 1 bit per pixel and the tag form for more.
    // Throws FileIOException code 5: "File Create Error" when the file cannot
    // be created, "Write file error" when it cannot be written, when no bits
    // per pixel were set, or when the image is too large for the record
    // form's 16-bit sizes (nothing is written then).
    void write() override;

    // The fixed transform a record is stored under (no key), and its inverse.
    static void scrambleRecord(const unsigned char in[RecordBytes], unsigned char out[RecordBytes]);
    static void unscrambleRecord(const unsigned char in[RecordBytes], unsigned char out[RecordBytes]);

private:
    Imbra::ImagePixel color_;
};

#endif
