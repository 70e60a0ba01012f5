/*
 * Hands the native image back: Release deletes it while the session is open and otherwise parks it
 * in a list that is never emptied.
 */
#include "facade/ImbraImage.h"

#include <mutex>
#include <vector>

#include "facade/ImbraImageEngine.h"
#include "imbra/image/Image.h"

namespace Lumora {

namespace {

// Images released after shut-down: kept, never destroyed, since destroying
// them would reach into the ended session.
std::vector<Imbra::Image*>& orphans()
{
    // Made with new and never deleted, so the list is still there for a Release during exit.
    static auto* images = new std::vector<Imbra::Image*>();
    return *images;
}

std::mutex& orphansMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

ImbraImage::ImbraImage(Imbra::Image* image, bool isTiledGeoTiff, std::optional<Lumora::GeoReference> geoReference,
                       ImageFileFacts facts)
    : m_image(image), IsTiledGeoTiff(isTiledGeoTiff), m_pGeoReference(std::move(geoReference)), facts_(std::move(facts))
{}

ImbraImage::~ImbraImage() { Finalize(); }

void ImbraImage::Finalize() {}

void ImbraImage::Release()
{
    Imbra::Image* image = m_image;
    // Cleared before the delete, so a second Release finds null and returns.
    m_image = nullptr;
    if (!image)
        return;
    if (ImbraImageEngine::IsSessionOpen()) {
        delete image;
        return;
    }
    std::lock_guard<std::mutex> hold(orphansMutex());
    orphans().push_back(image);
}

} // namespace Lumora
