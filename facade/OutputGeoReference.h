#ifndef FACADE_OUTPUTGEOREFERENCE_H
#define FACADE_OUTPUTGEOREFERENCE_H

// The geo-reference a conversion keeps: the source image's first valid
// correlation, its pixels scaled to the output's size, handed to the output
// frame as the frame's own correlation (the TIFF writer turns it into
// GeoTIFF keys, with the coordinate system). A source without one gives
// none.

namespace Imbra {
class FileWriteDescriptor;
class Image;
struct Size;
}

namespace Lumora {

// The output frame (created, of outputSize) takes the source's correlation.
// One the frame refuses leaves a warning line: the output then has no
// geo-reference.
void keepGeoReference(Imbra::Image& source, const Imbra::Size& outputSize, Imbra::FileWriteDescriptor& output);

} // namespace Lumora

#endif
