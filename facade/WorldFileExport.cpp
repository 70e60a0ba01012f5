/*
 * Turns a host geo-reference into the world file of an image through the library's world-file
 * codec. When the caller names no image, a temporary image name is made up first, and the codec
 * derives the world file's name from it. Both public functions get the resulting path by asking
 * the codec object instead of building it themselves, so the path that is written and the path
 * that is predicted agree.
 */
#include "facade/WorldFileExport.h"

#include <filesystem>
#include <system_error>

#include "imbra/codec/WorldFile.h"
#include "imbra/core/FileSpecifier.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/TextConversion.h"
#include "platform/host/GeoReference.h"
#include "platform/host/HostTemporaryFolder.h"

namespace Lumora {

namespace {

// A temporary image name whose world file is a new ".tpw" file: the ".tmp"
// name reserves the stem and is removed again.
std::string temporaryImagePath()
{
    const std::filesystem::path reserved = HostTemporaryFolder::NewTemporaryFile("", ".tmp");
    std::filesystem::path world = reserved;
    world.replace_extension(".tpw");
    // The world file is created while the ".tmp" name still exists, so the stem stays taken until
    // its ".tpw" partner holds it; only then is the ".tmp" file removed.
    HostTemporaryFolder::CreateExclusively(world);
    std::error_code ignored;
    std::filesystem::remove(reserved, ignored);
    return reserved.string();
}

} // namespace

std::string exportWorldFile(const GeoReference& geoReference, double imageHeight,
                            const std::optional<std::string>& imagePath)
{
    const std::string image = imagePath ? *imagePath : temporaryImagePath();
    const Imbra::FileSpecifier specifier(Imbra::utf16Buffer(image), Imbra::FileSpecifier::FilePath);
    FormatCodecWorldCorrelation correlation(specifier);
    // The geo-reference's Y lies imageHeight below the top edge, so the height is added in Y's own
    // units: Y 100 and height 50 place the corner at 150.
    correlation.setPosition(Imbra::Point3d(geoReference.X(), geoReference.Y() + imageHeight, 0.0));
    correlation.setRotation(geoReference.Rotation());
    correlation.setPixelSize(Imbra::Vector2d(geoReference.ScaleX(), geoReference.ScaleY()));
    try {
        correlation.write();
    } catch (Imbra::IMBRAException* e) {
        delete e;
    }
    Imbra::FileSpecifier written;
    correlation.getFileSpecifier(written);
    return Imbra::utf8Text(written.path());
}

std::string worldFilePathOf(const std::string& imagePath)
{
    const FormatCodecWorldCorrelation correlation(
        Imbra::FileSpecifier(Imbra::utf16Buffer(imagePath), Imbra::FileSpecifier::FilePath));
    Imbra::FileSpecifier world;
    correlation.getFileSpecifier(world);
    return Imbra::utf8Text(world.path());
}

} // namespace Lumora
