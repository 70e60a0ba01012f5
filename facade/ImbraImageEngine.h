#ifndef FACADE_IMBRAIMAGEENGINE_H
#define FACADE_IMBRAIMAGEENGINE_H

// The imaging engine as the host sees it: one engine per process, which
// opens the library's session and registers every codec on first use,
// opens images and answers what they are.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "facade/ImageFileFacts.h"
#include "facade/ImbraImage.h"
#include "facade/LumoraEnums.h"
#include "platform/host/GeoReference.h"

namespace Imbra {
class FileSpecifier;
class StringBuffer;
} // namespace Imbra

namespace Lumora {

class ImbraImageEngine {
public:
    // The engine, made (session, memory budget, codecs) on the first call.
    static ImbraImageEngine* GetIEInstance();

    // The image of the file, or null when no codec decodes it or the file
    // cannot be opened (the latter with a line on the debug output).
    std::unique_ptr<ImbraImage> ReadImageFile(const std::string& inFile);
    // The same for one frame of the file, 0 the first (a page, an image
    // segment, a band offered as a frame); null past the last frame.
    std::unique_ptr<ImbraImage> ReadImageFile(const std::string& inFile, int frameIndex);
    // The number of frames of the file; 0 when no codec decodes it.
    int GetFrameCount(const std::string& inFile);

    int GetWidth(const ImbraImage& image);
    int GetHeight(const ImbraImage& image);
    int GetTileWidth(const ImbraImage& image);
    int GetTileHeight(const ImbraImage& image);
    ColorType GetColorType(const ImbraImage& image);
    PixelType GetPixelType(const ImbraImage& image);
    BitsPerPixel GetBitsPerPixel(const ImbraImage& image);
    int GetBitsUsedPerPixel(const ImbraImage& image);
    // "Tiff", "Cals", ... by the class of the image's codec; "" for others.
    std::string GetImageFormat(const ImbraImage& image);
    // The frame the image holds and the number of frames of its file.
    int GetFrameIndex(const ImbraImage& image);
    int GetFrameCount(const ImbraImage& image);
    // The files the image is read from: the codec's read file's own files,
    // then the companion files of the geo-references its frame offers.
    std::vector<std::string> GetImageFiles(const ImbraImage& image);
    // The coordinate system of the image's geo-reference, when its file
    // names one.
    std::optional<CoordinateSystemInfo> GetCoordinateSystem(const ImbraImage& image);

    // The image as a TIFF of tiles tileWidth x tileHeight, or as a plain
    // (strip) TIFF, at the image's size times the resolution factor. True
    // when the whole file was written; a conversion that cannot be made
    // says why on the debug output.
    bool ConvertToTiledTiff(const ImbraImage& pImage, const std::string& outFile, int tileWidth, int tileHeight,
                            double resolutionFactor);
    bool ConvertToThumbnail(const ImbraImage& pImage, const std::string& outFile, double resolutionFactor);
    // Writes the world file of the image at filePath (without one, a new
    // ".tpw" file in the temporary folder) and returns its path; nothing
    // without a geo-reference.
    static std::optional<std::string> WriteWorldFile(const std::optional<GeoReference>& geoReference,
                                                     double imageMCSHeight, const std::optional<std::string>& filePath);

    // The extension (dot included, any letter case) is one the engine names.
    static bool IsValidFileFormat(const std::string& format);
    static bool IsValidWorldFileFormat(const std::string& format);

    // The host's disposer: shuts the engine down once. The engine stays the
    // singleton; calls into the library through it then fail.
    void Dispose();
    ~ImbraImageEngine();
    ImbraImageEngine(const ImbraImageEngine&) = delete;
    ImbraImageEngine& operator=(const ImbraImageEngine&) = delete;

    // Whether the engine's session is open (made and not shut down).
    static bool IsSessionOpen();

protected:
    void Finalize();

private:
    ImbraImageEngine();
    bool ConvertToTiff(const ImbraImage& pImage, const std::string& outFile, bool tiled, int tileHeight, int tileWidth,
                       double resolutionFactor);
    // The first valid correlation of the file's frame, null without one;
    // from the same walk of the frame's properties, the coordinate system
    // of that correlation and the companion files of every correlation
    // into facts.
    std::optional<GeoReference> ReadGeoReference(const Imbra::FileSpecifier& file, int frameIndex,
                                                 ImageFileFacts& facts);
    static Imbra::StringBuffer* StringToStringBuffer(const std::string& text);
    static std::string StringBufferToString(Imbra::StringBuffer buffer);

    static const char* const fileFormats[8];
    static const char* const worldFileFormats[8];
    bool finalized_;
};

} // namespace Lumora

#endif
