/*
 * Turns a list of rasters into image copies, world files and one config file. For each entry
 * ConvertData opens the image through the engine, picks its geo-reference, merges overlapping
 * bitonal rasters into it in memory when asked, and has WriteCopy write the result. It then scales
 * the pixel size to the copy, widens the common extent and extends the two output lists. The
 * config comes last, since it needs the images and the finished extent. Copies and config are
 * written under a temporary name and get their final one on commit.
 */
#include "facade/ImbraConvert.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "facade/ImbraImage.h"
#include "facade/ImbraImageEngine.h"
#include "facade/RasterInfo.h"
#include "facade/TiffConversion.h"
#include "facade/WorldFileExport.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/TextConversion.h"
#include "imbra/filters/BitwiseCombine.h"
#include "imbra/image/Image.h"
#include "platform/host/HostTemporaryFolder.h"
#include "platform/host/KspConfiguration.h"
#include "platform/host/MapCoordinateSystem.h"
#include "platform/host/OutputReplacement.h"

namespace Lumora {

std::atomic<int> ImbraConvert::counter{0};

namespace {

constexpr int kCopyTileSide = 128;

// An image read through the engine, released and deleted on every path.
class OpenedImage {
public:
    explicit OpenedImage(const std::string& path) : image_(ImbraImageEngine::GetIEInstance()->ReadImageFile(path)) {}
    ~OpenedImage()
    {
        // Deleting the handle alone does not destroy the native image, so Release must run before
        // the unique_ptr goes.
        if (image_)
            image_->Release();
    }
    OpenedImage(const OpenedImage&) = delete;
    OpenedImage& operator=(const OpenedImage&) = delete;

    // False when the read answered null or the native image is gone. The accessors below
    // dereference without a test, so callers check this first.
    explicit operator bool() const { return image_ && image_->m_image; }
    ImbraImage& operator*() const { return *image_; }
    Imbra::Image& native() const { return *image_->m_image; }
    int width() const { return native().size().width; }
    int height() const { return native().size().height; }
    bool isBitonal() const { return native().dataModel().dataModelType() == Imbra::DataModel::KindBitonal; }

private:
    std::unique_ptr<ImbraImage> image_;
};

std::string lowerCase(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

struct Rectangle {
    double xmin, ymin, xmax, ymax;
};

// The world rectangle of pixels width x height from (X, Y) with the pixel
// sizes, each pair ordered.
Rectangle worldRectangle(const GeoReference& geo, int width, int height)
{
    // With X 100 and 50 pixels of size 2 the far side is 200; with size -2 it is 0, and min and
    // max restore the order.
    const double x1 = geo.X() + geo.ScaleX() * width;
    const double y1 = geo.Y() + geo.ScaleY() * height;
    return {std::min(geo.X(), x1), std::min(geo.Y(), y1), std::max(geo.X(), x1), std::max(geo.Y(), y1)};
}

// Truncated toward zero and kept inside 0 .. limit.
int pixelCount(double value, int limit)
{
    // The negated test also catches NaN, as from 0 / 0 with a zero pixel size. Comparing with the
    // limit before the cast keeps huge values out of int: with limit 100, 7.9 gives 7, -3 gives 0
    // and 1e12 gives 100.
    if (!(value > 0))
        return 0;
    return value >= limit ? limit : static_cast<int>(value);
}

void writeWhole(int fd, const std::string& text, const std::filesystem::path& file)
{
    // One write may take only part of the text: if 4096 of 10000 bytes went out, the next call
    // starts at byte 4096. A call interrupted by a signal is repeated.
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            // errno is saved first because close may change it. The descriptor is closed here on
            // failure, so the caller closes it only after a normal return.
            const int error = errno;
            ::close(fd);
            throw std::runtime_error("Cannot write " + file.string() + ": " + std::strerror(error));
        }
        done += static_cast<size_t>(wrote);
    }
}

} // namespace

ImbraConvert::~ImbraConvert() { Finalize(); }

bool ImbraConvert::PointInRectangle(double px, double py, double xmin, double ymin, double xmax, double ymax)
{
    // Edges count as inside. The sides must come in order, lower before upper, as worldRectangle
    // returns them.
    return xmin <= px && px <= xmax && ymin <= py && py <= ymax;
}

bool ImbraConvert::RectanglesOverlap(double xmin, double ymin, double xmax, double ymax, double xmin1, double ymin1,
                                     double xmax1, double ymax1)
{
    return PointInRectangle(xmin, ymin, xmin1, ymin1, xmax1, ymax1) ||
           PointInRectangle(xmax, ymin, xmin1, ymin1, xmax1, ymax1) ||
           PointInRectangle(xmax, ymax, xmin1, ymin1, xmax1, ymax1) ||
           PointInRectangle(xmin, ymax, xmin1, ymin1, xmax1, ymax1) ||
           PointInRectangle(xmin1, ymin1, xmin, ymin, xmax, ymax) ||
           PointInRectangle(xmax1, ymin1, xmin, ymin, xmax, ymax) ||
           PointInRectangle(xmax1, ymax1, xmin, ymin, xmax, ymax) ||
           PointInRectangle(xmin1, ymax1, xmin, ymin, xmax, ymax);
}

std::string ImbraConvert::GeoReferenceText(const RasterInfo& entry, const ImbraImage& image)
{
    // The entry's own text wins, then the image's geo-reference if its text is not empty, and last
    // the text of a default GeoReference.
    if (!entry.GeoReference().empty())
        return entry.GeoReference();
    if (image.GeoReference()) {
        const std::string text = image.GeoReference()->GeoRefString();
        if (!text.empty())
            return text;
    }
    return Lumora::GeoReference().GeoRefString();
}

GeoReference ImbraConvert::GetGeoReference(const RasterInfo& entry, const ImbraImage& image)
{
    return Lumora::GeoReference(GeoReferenceText(entry, image));
}

std::filesystem::path ImbraConvert::GetTempFile(const std::string& ext)
{
    // The counter goes up with each name, so copies of one run do not share a file:
    // ImageCatalogTempFile0.tif is followed by ImageCatalogTempFile1.tif.
    return HostTemporaryFolder::Path() / ("ImageCatalogTempFile" + std::to_string(counter++) + ext);
}

// Changes image in place, and only if it is bitonal. Rasters before index are visited from the
// nearest back to the first and read again from their own files, so merges made for their copies
// play no part here. One that cannot be read or is not bitonal is passed over.
void ImbraConvert::MergeBitonalOverlappingImages(int overlap, const std::vector<RasterInfo>& rasters, int index,
                                                 ImbraImage& image, const RasterInfo& entry)
{
    Imbra::Image& a = *image.m_image;
    if (a.dataModel().dataModelType() != Imbra::DataModel::KindBitonal)
        return;
    const GeoReference g = GetGeoReference(entry, image);
    const int wA = a.size().width, hA = a.size().height;
    Rectangle ra = worldRectangle(g, wA, hA);
    // OVERLAPNONE does not arrive here, as ConvertData tests for it; any value but
    // OVERLAPFOREGROUNDON combines with And.
    const ImbraFilters::BitwiseCombine::Method method =
        overlap == OVERLAPFOREGROUNDON ? ImbraFilters::BitwiseCombine::Or : ImbraFilters::BitwiseCombine::And;

    for (int j = index - 1; j >= 0; --j) {
        OpenedImage b(rasters[j].ImagePath());
        if (!b || !b.isBitonal())
            continue;
        const GeoReference h = GetGeoReference(rasters[j], *b);
        const int wB = b.width(), hB = b.height();
        const Rectangle rb = worldRectangle(h, wB, hB);
        if (!RectanglesOverlap(ra.xmin, ra.ymin, ra.xmax, ra.ymax, rb.xmin, rb.ymin, rb.xmax, rb.ymax))
            continue;
        ra = {std::max(ra.xmin, rb.xmin), std::max(ra.ymin, rb.ymin), std::min(ra.xmax, rb.xmax),
              std::min(ra.ymax, rb.ymax)};
        const double x0 = ra.xmin, y0 = ra.ymin, x1 = ra.xmax, y1 = ra.ymax;

        // Rows count from each image's top edge.
        const Imbra::Size sizeA(pixelCount((x1 - x0) / g.ScaleX(), wA), pixelCount((y1 - y0) / g.ScaleY(), hA));
        // Y is the bottom edge for a positive pixel size, so the row offset is measured down from
        // the top, Y + ScaleY * height. With Y 0, pixel size 1, 100 rows and an area reaching up
        // to 80, it is 20 rows.
        const Imbra::Offset offsetA(pixelCount((x0 - g.X()) / g.ScaleX(), wA),
                                    pixelCount((g.Y() + g.ScaleY() * hA - y1) / g.ScaleY(), hA));
        const Imbra::Size sizeB(pixelCount((x1 - x0) / h.ScaleX(), wB), pixelCount((y1 - y0) / h.ScaleY(), hB));
        const Imbra::Offset offsetB(pixelCount((x0 - h.X()) / h.ScaleX(), wB),
                                    pixelCount((h.Y() + h.ScaleY() * hB - y1) / h.ScaleY(), hB));
        // Areas that only touch, or are narrower than one pixel, truncate to 0 and give nothing to
        // merge.
        if (sizeA.width <= 0 || sizeA.height <= 0 || sizeB.width <= 0 || sizeB.height <= 0)
            continue;
        // Regions that would reach past an image are cut at its edge.
        const Imbra::Size regionA(std::min(sizeA.width, wA - offsetA.x), std::min(sizeA.height, hA - offsetA.y));
        const Imbra::Size regionB(std::min(sizeB.width, wB - offsetB.x), std::min(sizeB.height, hB - offsetB.y));
        if (regionA.width <= 0 || regionA.height <= 0 || regionB.width <= 0 || regionB.height <= 0)
            continue;
        std::unique_ptr<Imbra::RowProviderInterface> rowsA(a.read(regionA, offsetA));
        std::unique_ptr<Imbra::RowProviderInterface> rowsB(b.native().read(regionB, offsetB));
        if (!rowsA || !rowsB)
            continue;
        std::unique_ptr<ImbraFilters::BitwiseCombine> combined(
            new ImbraFilters::BitwiseCombine(rowsA.get(), rowsB.get(), method));
        // The filter now owns both readers. They are let go only after its constructor has
        // returned, so a throw in there still frees them.
        rowsA.release();
        rowsB.release();
        a.paste(combined.release(), offsetA, false);
    }
}

void ImbraConvert::WriteCopy(const ImbraImage& image, const std::string& imagePath, const std::filesystem::path& copy,
                             double factor)
{
    // The catalogue's folder may be one that others write into: a link
    // planted under a copy's name is replaced, never followed.
    OutputReplacement output(copy, OutputReplacement::ReplaceLinks);
    if (!output.problem().empty())
        throw std::runtime_error(copy.string() + ": " + output.problem());
    output.setNewFileMode(0600);
    const std::vector<std::string> files = ImbraImageEngine::GetIEInstance()->GetImageFiles(image);
    std::vector<std::filesystem::path> inputs(files.begin(), files.end());
    // The path itself is added in case the codec's list lacks it. Writing over any of these files
    // would destroy the source while it is being read.
    inputs.push_back(imagePath);
    if (output.replacesAnyOf(inputs))
        throw std::runtime_error(copy.string() + ": is one of the files of " + imagePath + " and is left as it is");
    TiffConversionRequest request;
    request.tiled = true;
    request.tileWidth = kCopyTileSide;
    request.tileHeight = kCopyTileSide;
    request.resolutionFactor = factor;
    if (!convertImageToTiff(*image.m_image, output.temporary().string(), request))
        throw std::runtime_error(imagePath + ": its copy could not be written");
    if (!output.commit())
        throw std::runtime_error(copy.string() + ": " + output.problem());
}

std::filesystem::path ImbraConvert::ConvertData(
    const std::vector<RasterInfo>& rasters, const std::string& coordinateSystem, double subSampleFactor, int overlap,
    std::vector<std::filesystem::path>& rasterFileInfoArray,
    std::vector<std::optional<std::filesystem::path>>& geoReferenceFileInfoArray)
{
    // Written as a negated test so that NaN fails too; infinity passes it and is caught by
    // isfinite.
    if (!(subSampleFactor > 0) || !std::isfinite(subSampleFactor))
        throw std::runtime_error("The sub-sample factor must be a positive number");

    KspConfiguration config;
    const MapCoordinateSystem system(coordinateSystem);
    SpatialContextConfiguration context;
    context.Name = system.Code();
    context.CoordinateSystem = system.Code();
    context.Description = system.Description();
    context.CoordinateSystemWkt = coordinateSystem;
    context.IsExtentStatic = true;
    context.XYTolerance = 0;
    context.ZTolerance = 0;

    const double largest = std::numeric_limits<double>::max();
    // The extent starts inside out, so the first raster sets all four sides through min and max.
    Envelope extent(largest, largest, -largest, -largest);
    // A sub-sample factor of 4 becomes a resolution factor of 0.25. scaledSize and WriteCopy both
    // get this value, so the counts match the copy.
    const double factor = 1.0 / subSampleFactor;

    for (size_t i = 0; i < rasters.size(); ++i) {
        const RasterInfo& entry = rasters[i];
        const std::string imagePath = entry.ImagePath();
        std::filesystem::path output;
        std::string outputExtension;
        int copyWidth = 0, copyHeight = 0;
        const std::string extension = std::filesystem::path(imagePath).extension().string();
        const std::string lowerExtension = lowerCase(extension);
        GeoReference geo;
        try {
            OpenedImage image(imagePath);
            if (!image)
                throw std::runtime_error(imagePath + ": cannot be read as an image");
            // The copy's pixel counts: with its pixel size they span the
            // image's own extent.
            if (!scaledSize(image.width(), image.height(), factor, copyWidth, copyHeight))
                throw std::runtime_error("The sub-sample factor leaves no pixels of " + imagePath);
            geo = GetGeoReference(entry, *image);

            // These two formats are passed on by their original path, neither merged nor copied,
            // and keep their extension as spelled, such as ".SID".
            if (lowerExtension == ".sid" || lowerExtension == ".ecw") {
                output = imagePath;
                outputExtension = extension;
            } else {
                outputExtension = ".tif";
                output = GetTempFile(".tif");
                if (overlap != OVERLAPNONE)
                    MergeBitonalOverlappingImages(overlap, rasters, static_cast<int>(i), *image, entry);
                WriteCopy(*image, imagePath, output, factor);
            }
        } catch (Imbra::IMBRAException* e) {
            // The library throws pointers, so the guard takes charge of the exception while its
            // message is copied into the new text. A std::runtime_error from above is not caught
            // here and reaches the caller unchanged.
            Imbra::ExceptionGuard guard(e);
            throw std::runtime_error(imagePath + ": " + Imbra::utf8Text(e->message()));
        }
        rasterFileInfoArray.push_back(output);

        // Fewer pixels cover the same ground, so each one grows by the factor: 1000 pixels of 0.5
        // at factor 4 become 250 of 2, and both span 500.
        geo.SetScaleX(geo.ScaleX() * subSampleFactor);
        geo.SetScaleY(geo.ScaleY() * subSampleFactor);
        const Rectangle r = worldRectangle(geo, copyWidth, copyHeight);
        extent.MinX = std::min(extent.MinX, r.xmin);
        extent.MinY = std::min(extent.MinY, r.ymin);
        extent.MaxX = std::max(extent.MaxX, r.xmax);
        extent.MaxY = std::max(extent.MaxY, r.ymax);

        config.Images().emplace_back(entry.ImageName() + outputExtension,
                                     Lumora::GeoReference(geo.X(), geo.Y(), geo.ScaleX(), geo.ScaleY(), 0));

        // An ECW entry still adds an empty element, so the two lists grow in step.
        if (lowerExtension == ".ecw")
            geoReferenceFileInfoArray.emplace_back(std::nullopt);
        else
            geoReferenceFileInfoArray.emplace_back(
                std::filesystem::path(exportWorldFile(geo, geo.ScaleY() * copyHeight, std::nullopt)));
    }

    context.Extent = extent;
    config.SpatialContexts().Add(context);

    const std::filesystem::path file = HostTemporaryFolder::Path() / "config.xml";
    OutputReplacement written(file, OutputReplacement::ReplaceLinks);
    if (!written.problem().empty())
        throw std::runtime_error(file.string() + ": " + written.problem());
    written.setNewFileMode(0600);
    // There is no O_CREAT, so the temporary file has to exist already, and O_NOFOLLOW makes the
    // open fail if its name is a symbolic link.
    const int fd = ::open(written.temporary().c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("Cannot write " + file.string() + ": " + std::strerror(errno));
    writeWhole(fd, config.ConfigText(), file);
    // close can report a write error that write itself did not, so it is checked before commit
    // puts the file in place.
    if (::close(fd) != 0)
        throw std::runtime_error("Cannot write " + file.string() + ": " + std::strerror(errno));
    if (!written.commit())
        throw std::runtime_error(file.string() + ": " + written.problem());
    return file;
}

} // namespace Lumora
