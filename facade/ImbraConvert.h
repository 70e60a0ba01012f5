#ifndef FACADE_IMBRACONVERT_H
#define FACADE_IMBRACONVERT_H

// Prepares georeferenced rasters for the host's raster provider: one image
// file per entry (MrSID and ECW files as they are, every other image as a
// tiled TIFF copy in the host's temporary folder), one world file per entry
// (none for ECW), and one "config.xml" listing every image with its
// geo-reference and the extent of all of them. Overlapping bitonal images
// may be merged so that the later image carries the set pixels of the
// earlier ones (or only the pixels set in both).

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/GeoReference.h"

namespace Lumora {

class ImbraImage;
class RasterInfo;

class ImbraConvert {
public:
    static constexpr int OVERLAPNONE = 0;
    static constexpr int OVERLAPFOREGROUNDON = 1;    // merged with a | b
    static constexpr int OVERLAPFOREGROUNDOFF = 2;   // merged with a & b

    ImbraConvert() = default;
    ImbraConvert(const ImbraConvert&) = delete;
    ImbraConvert& operator=(const ImbraConvert&) = delete;
    ~ImbraConvert();

    // Fills the two lists (one element per entry, in entry order; no world
    // file for an ECW entry) and returns the configuration file. Throws
    // std::runtime_error for a sub-sample factor that is not a positive
    // number or gives a copy without pixels, for an entry whose image
    // cannot be read or whose copy was not written (the library's
    // exception among them, its text after the entry's path), and when the
    // configuration cannot be written; the entries before keep their files.
    // Each copy and the configuration are written beside the file of their
    // name and put in its place once whole (following a symbolic link to its
    // target); a special file of that name, or one of the entry's own files,
    // is refused and left as it is.
    std::filesystem::path ConvertData(const std::vector<RasterInfo>& rasters, const std::string& coordinateSystem,
                                      double subSampleFactor, int overlap,
                                      std::vector<std::filesystem::path>& rasterFileInfoArray,
                                      std::vector<std::optional<std::filesystem::path>>& geoReferenceFileInfoArray);

protected:
    void Finalize() {}

private:
    // The name "ImageCatalogTempFile<n><ext>" in the host's temporary folder.
    std::filesystem::path GetTempFile(const std::string& ext);
    // The image's tiled TIFF copy at the factor, in the place of the file
    // named copy once whole.
    static void WriteCopy(const ImbraImage& image, const std::string& imagePath, const std::filesystem::path& copy,
                          double factor);
    static bool PointInRectangle(double px, double py, double xmin, double ymin, double xmax, double ymax);
    static bool RectanglesOverlap(double xmin, double ymin, double xmax, double ymax, double xmin1, double ymin1,
                                  double xmax1, double ymax1);
    static GeoReference GetGeoReference(const RasterInfo& entry, const ImbraImage& image);
    static std::string GeoReferenceText(const RasterInfo& entry, const ImbraImage& image);
    void MergeBitonalOverlappingImages(int overlap, const std::vector<RasterInfo>& rasters, int index,
                                       ImbraImage& image, const RasterInfo& entry);

    static std::atomic<int> counter;
};

} // namespace Lumora

#endif
