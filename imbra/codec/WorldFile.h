#ifndef IMBRA_CODEC_WORLDFILE_H
#define IMBRA_CODEC_WORLDFILE_H

// The world file: six numbers in text beside an image (".tfw" beside
// ".tif", ".jgw" beside ".jpg", ...). Its lines hold A, D, B, E, C, F: a
// column step moves a map point by (A, D), a row step by (B, E), and (C, F)
// is the centre of the upper-left pixel.

#include <string>

#include "imbra/codec/CompanionFiles.h"

// The geo-reference a world file gives an image.
struct WorldFileGeoReference {
    Imbra::Point3d lowerLeft;    // the outer lower-left corner of the image
    Imbra::Vector2d pixelSize;   // lengths of a column step and of a row step
    double rotation = 0;         // counter-clockwise angle of a column step, 0 to 2 pi
};

// Reads the six numbers of a world file's text, one at the start of each
// line, and the geo-reference they give an image of that many rows. When B
// and D have opposite signs, B is taken with the sign of D. False when a
// number is missing or a step has no length.
bool readWorldFileGeoReference(const char* text, int rows, WorldFileGeoReference& out);
// The same for the six numbers themselves: the column step (a, d), the row
// step (b, e) and the centre (c, f) of the upper-left pixel.
bool geoReferenceOfSteps(double a, double d, double b, double e, double c, double f, int rows,
                         WorldFileGeoReference& out);

class FormatCodecWorldCorrelation : public Imbra::FormatCodecExternalCorrelationBase {
public:
    // For writing: the world file named after the image; not valid until a
    // value is set.
    explicit FormatCodecWorldCorrelation(const Imbra::FileSpecifier& image);
    // For reading: valid when a readable world file of the image was found
    // (beside a plain-file image, or through the resolver).
    FormatCodecWorldCorrelation(const Imbra::ImageFormatCodec* codec, const Imbra::FileSpecifier& image,
                                Imbra::CompanionFileResolverInterface* resolver);
    FormatCodecWorldCorrelation(const FormatCodecWorldCorrelation& other) = default;
    FormatCodecWorldCorrelation* clone() const override;

    // Each setter also marks the correlation valid.
    void setPosition(const Imbra::Point3d& position) override;
    void setScale(const Imbra::Vector2d& scale) override;
    void setRotation(const double& rotation) override;
    void setPixelSize(const Imbra::Vector2d& size) override;
    void setUnits(int unit) override;

    // Reads the six numbers (files of 1 to 32,767 bytes); valid only when
    // all six were read and describe a pixel of non-zero size.
    void read() override;
    // Writes the six numbers, each on a line of its own ending in carriage
    // return and line feed. Throws FileIOException code 5 when the file
    // cannot be created or written.
    void write() override;

    // The world-file extensions tried for an image extension (dot included):
    // for a three-letter extension its first and last letters and "w"
    // (".tif" gives ".tfw"), then the extension with its last letter
    // replaced by "w" (".tiw"); for any other extension only the extension
    // with "w" appended. Candidates equal to the image's own extension are
    // left out.
    static int worldFileExtensions(const std::string& imageExtension, std::string candidates[2]);
};

#endif
