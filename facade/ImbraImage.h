#ifndef FACADE_IMBRAIMAGE_H
#define FACADE_IMBRAIMAGE_H

// The host's handle of one opened image: the native image, whether its file
// is tiled, its geo-reference, and what else its file tells.

#include <optional>

#include "facade/ImageFileFacts.h"
#include "platform/host/GeoReference.h"

namespace Imbra {
class Image;
}

namespace Lumora {

class ImbraImage {
public:
    // Takes the native image.
    ImbraImage(Imbra::Image* image, bool isTiledGeoTiff, std::optional<Lumora::GeoReference> geoReference,
               ImageFileFacts facts = ImageFileFacts());
    // The native image stays alive until Release, as it does in the host.
    ~ImbraImage();
    ImbraImage(const ImbraImage&) = delete;
    ImbraImage& operator=(const ImbraImage&) = delete;

    // Destroys the native image; a second call does nothing. After the
    // engine has shut down the image's memory belongs to the ended session
    // and is not touched.
    void Release();

    const std::optional<Lumora::GeoReference>& GeoReference() const { return m_pGeoReference; }
    const ImageFileFacts& FileFacts() const { return facts_; }

    Imbra::Image* m_image;
    bool IsTiledGeoTiff;

protected:
    void Finalize();

private:
    std::optional<Lumora::GeoReference> m_pGeoReference;
    ImageFileFacts facts_;
};

} // namespace Lumora

#endif
