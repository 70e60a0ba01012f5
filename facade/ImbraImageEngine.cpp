/*
 * Runs the imaging library's session for the host and answers questions about images opened in it.
 * The one engine, made on the first GetIEInstance call, opens the session and loads the codecs;
 * Dispose or the engine's destruction ends it for good. ReadImageFile builds the image and its
 * file facts, then ReadGeoReference goes over the same file again for the geo-reference, its
 * coordinate system and the companion files. The getters read the native image or those stored
 * facts. Library exceptions arrive as pointers, so a handler has to free what it catches.
 */
#include "facade/ImbraImageEngine.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "codecs/picture/bmp/BmpFormatCodec.h"
#include "codecs/picture/png/PngFormatCodec.h"
#include "codecs/picture/targa/TargaFormatCodec.h"
#include "codecs/picture/jfif/JfifFormatCodec.h"
#include "codecs/tiff/CalsFormatCodec.h"
#include "codecs/tiff/TiffFormatCodec.h"
#include "codecs/wavelet/ecwcodec/EcwFormatCodec.h"
#include "codecs/wavelet/mrsidcodec/MrSidFormatCodec.h"
#include "facade/DebugOutput.h"
#include "imbra/codec/CompanionFiles.h"
#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/codec/FormatCodecGeoCorrelation.h"
#include "imbra/codec/FormatCodecLibrary.h"
#include "imbra/core/FileSpecifier.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/StringBuffer.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/Image.h"
#include "platform/host/HostTemporaryFolder.h"

namespace Lumora {

namespace {

// Kept outside the engine so that IsSessionOpen can be asked after the engine is destroyed, and
// without making one.
std::atomic<bool> sessionOpen{false};

std::string lowerInvariant(const std::string& text)
{
    std::string lower = text;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

Imbra::FileSpecifier specifierOf(const Imbra::StringBuffer& path)
{
    return Imbra::FileSpecifier(path, Imbra::FileSpecifier::FilePath);
}

} // namespace

// Lower case and with the dot, as the checks below compare them. Positions pair up with the next
// table: ".tif" and ".tfw" are both at index 3.
const char* const ImbraImageEngine::fileFormats[8] = {".sid", ".ecw", ".jpg", ".tif", ".bmp", ".png", ".cal", ".tga"};
const char* const ImbraImageEngine::worldFileFormats[8] = {".sdw", ".eww", ".jgw", ".tfw", ".bpw", ".pgw", ".clw", ".taw"};

ImbraImageEngine* ImbraImageEngine::GetIEInstance()
{
    // Made once; destroyed at exit before the registries it unloads.
    static std::unique_ptr<ImbraImageEngine> instance(new ImbraImageEngine());
    return instance.get();
}

ImbraImageEngine::ImbraImageEngine() : finalized_(false)
{
    // The page file takes a fresh temporary name that the session creates itself.
    const std::filesystem::path name = HostTemporaryFolder::NewTemporaryFile("lumora-pages-", ".tmp");
    std::error_code ignored;
    std::filesystem::remove(name, ignored);
    std::unique_ptr<Imbra::StringBuffer> path(StringToStringBuffer(name.string()));
    {
        const Imbra::FileSpecifier pageFile = specifierOf(*path);
        newIMBRASession(pageFile, 0);
    }
    // Set only once the session exists, so a throw from its creation leaves the flag false.
    sessionOpen = true;
    Imbra::IMBRASession* session = Imbra::theSession();
    session->setMemorySize(0);
    Imbra::ImbraFormatCodecLibrary::setPatentedEncodingSupportEnabled(true, true);
    // A codec that does not load is skipped, and the engine comes up with the others.
    for (int i = 0; i < Imbra::ImbraFormatCodecLibrary::numberOfCodecs(); ++i)
        if (Imbra::ImageFormatCodec* codec = Imbra::ImbraFormatCodecLibrary::loadFormatCodec(i))
            session->addCodec(codec);
    for (int i = 0; i < Imbra::InternalFormatCodecLibrary::numberOfCodecs(); ++i)
        if (Imbra::ImageFormatCodec* codec = Imbra::InternalFormatCodecLibrary::loadFormatCodec(i))
            session->addCodec(codec);
}

ImbraImageEngine::~ImbraImageEngine() { Dispose(); }

// Can be called early; the destructor's later call then finds the flag set and does nothing. The
// session is not opened again afterwards, since only the constructor opens it and GetIEInstance
// keeps returning this same engine.
void ImbraImageEngine::Dispose()
{
    if (finalized_)
        return;
    finalized_ = true;
    Finalize();
}

void ImbraImageEngine::Finalize()
{
    const int libraryCodecs = Imbra::ImbraFormatCodecLibrary::numberOfCodecs();
    const int internalCodecs = Imbra::InternalFormatCodecLibrary::numberOfCodecs();
    // The flag falls before the session is deleted, so a Release from then on keeps its image
    // instead of deleting it. The codecs are unloaded last; in the reverse order the session would
    // still hold codecs that are gone.
    sessionOpen = false;
    deleteIMBRASession();
    for (int i = 0; i < libraryCodecs; ++i)
        Imbra::ImbraFormatCodecLibrary::unloadFormatCodec(i);
    for (int i = 0; i < internalCodecs; ++i)
        Imbra::InternalFormatCodecLibrary::unloadFormatCodec(i);
}

bool ImbraImageEngine::IsSessionOpen() { return sessionOpen; }

Imbra::StringBuffer* ImbraImageEngine::StringToStringBuffer(const std::string& text)
{
    if (text.empty())
        return new Imbra::StringBuffer();
    return new Imbra::StringBuffer(Imbra::utf16Buffer(text));
}

std::string ImbraImageEngine::StringBufferToString(Imbra::StringBuffer buffer) { return Imbra::utf8Text(buffer); }

std::unique_ptr<ImbraImage> ImbraImageEngine::ReadImageFile(const std::string& inFile)
{
    return ReadImageFile(inFile, 0);
}

// Answers null for a negative index, a file that no codec decodes, a frame that is not there and a
// FileDescriptorException. Other library exceptions pass through to the caller.
std::unique_ptr<ImbraImage> ImbraImageEngine::ReadImageFile(const std::string& inFile, int frameIndex)
{
    std::unique_ptr<Imbra::StringBuffer> path(StringToStringBuffer(inFile));
    const Imbra::FileSpecifier file = specifierOf(*path);
    const Imbra::ImageFormatCodec* noCodec = nullptr;
    if (frameIndex < 0 ||
        Imbra::FileReadDescriptor::isDecodableFile(file, noCodec) != Imbra::ImageFormatCodec::Decodable)
        return nullptr;

    std::unique_ptr<Imbra::Image> image;
    bool tiled = false;
    ImageFileFacts facts;
    try {
        Imbra::FileReadDescriptor descriptor(file);
        facts.frameIndex = frameIndex;
        facts.frameCount = descriptor.numberOfFrames();
        // Frame 0 needs no selection. In a file of 3 frames index 2 selects the last, while index
        // 3 is refused before selectFrame is asked.
        if (frameIndex > 0 && (frameIndex >= facts.frameCount || !descriptor.selectFrame(frameIndex)))
            return nullptr;
        image.reset(new Imbra::Image(descriptor, Imbra::DataModel::TileChosenByImage));
        std::unique_ptr<Imbra::FormatCodecPropertyInterface> property(
            descriptor.getProperty(Imbra::FormatCodecPropertyInterface::DataOrganizationProperty));
        const auto* organization = dynamic_cast<const Imbra::FormatCodecDataOrganization*>(property.get());
        tiled = organization && organization->organization() == Imbra::FormatCodecDataOrganization::Tiled;
        // These come first in the list; ReadGeoReference adds the companion files behind them and
        // uses the list to leave out repeats.
        for (int i = 0; i < descriptor.numberOfFiles(); ++i) {
            const std::string used = Imbra::utf8Text(descriptor.getFile(i).path());
            if (!used.empty())
                facts.files.push_back(used);
        }
    } catch (Imbra::FileDescriptorException* e) {
        Imbra::ExceptionGuard guard(e);
        WriteDebugLine(e->code() == Imbra::FileDescriptorException::CannotReadStreams
                           ? "Error opening file - Unsupported format encoding"
                           : "Error opening file - Unknown format");
        return nullptr;
    }
    // Must run before facts is moved into the handle below, because it still adds to facts. An
    // empty result is no failure: the image is returned without a geo-reference.
    std::optional<GeoReference> geoReference = ReadGeoReference(file, frameIndex, facts);
    return std::unique_ptr<ImbraImage>(
        new ImbraImage(image.release(), tiled, std::move(geoReference), std::move(facts)));
}

// Opens a descriptor without building an image. The answer is 0 for a file that cannot be decoded
// or opened.
int ImbraImageEngine::GetFrameCount(const std::string& inFile)
{
    std::unique_ptr<Imbra::StringBuffer> path(StringToStringBuffer(inFile));
    const Imbra::FileSpecifier file = specifierOf(*path);
    const Imbra::ImageFormatCodec* noCodec = nullptr;
    if (Imbra::FileReadDescriptor::isDecodableFile(file, noCodec) != Imbra::ImageFormatCodec::Decodable)
        return 0;
    try {
        Imbra::FileReadDescriptor descriptor(file);
        return descriptor.numberOfFrames();
    } catch (Imbra::FileDescriptorException* e) {
        delete e;
    }
    return 0;
}

namespace {

// The companion files of the property's correlations, nested sets included.
void addCompanionFiles(const Imbra::FormatCodecPropertyInterface& property, std::vector<std::string>& files)
{
    // A set is walked member by member, with sets inside it handled by recursion, and is not asked
    // for a file itself.
    if (const auto* set = dynamic_cast<const Imbra::FormatCodecInclusivePropertySetInterface*>(&property)) {
        for (int i = 0; i < set->count(); ++i)
            if (const Imbra::FormatCodecPropertyInterface* member = set->member(i))
                addCompanionFiles(*member, files);
        return;
    }
    const auto* external = dynamic_cast<const Imbra::FormatCodecExternalCorrelationInterface*>(&property);
    if (!external)
        return;
    Imbra::FileSpecifier companion;
    external->getFileSpecifier(companion);
    const std::string path = Imbra::utf8Text(companion.path());
    std::error_code error;
    // With the error_code overload a path that cannot be checked counts as absent instead of
    // throwing. Two correlations naming the same world file add it once.
    if (!path.empty() && std::filesystem::exists(path, error) &&
        std::find(files.begin(), files.end(), path) == files.end())
        files.push_back(path);
}

// GeoTIFF's code of a system of its own, which no EPSG code names.
constexpr int kUserDefinedCode = 32767;

std::optional<CoordinateSystemInfo> coordinateSystemOf(const Imbra::FormatCodecCorrelation& correlation)
{
    CoordinateSystemInfo system;
    if (const auto* geo = dynamic_cast<const Imbra::FormatCodecGeoCorrelation*>(&correlation))
        if (geo->hasHorizontalCoordinateSystem())
            geo->getHorizontalCoordinateSystem(system.epsg);
    // Codes from 32767 up become 0, while 4326 stays; the text read below can still describe the
    // system.
    if (system.epsg >= kUserDefinedCode)
        system.epsg = 0;
    if (correlation.hasCoordinateSystemText()) {
        Imbra::StringBuffer text;
        correlation.getCoordinateSystemText(text);
        system.text = Imbra::utf8Text(text);
    }
    // With neither a code nor a text there is no system to report; a text alone is enough.
    if (system.epsg <= 0 && system.text.empty())
        return std::nullopt;
    return system;
}

} // namespace

// Uses a descriptor of its own, so the frame has to be selected again. Library exceptions are
// deleted here and whatever was found up to then is returned, so a bad geo-reference does not cost
// the caller the image. facts may gain files even when the result is empty.
std::optional<GeoReference> ImbraImageEngine::ReadGeoReference(const Imbra::FileSpecifier& file, int frameIndex,
                                                               ImageFileFacts& facts)
{
    std::optional<GeoReference> found;
    try {
        Imbra::FileReadDescriptor descriptor(file);
        if (frameIndex > 0 && !descriptor.selectFrame(frameIndex))
            return std::nullopt;
        std::unique_ptr<Imbra::FormatCodecPropertySetIterator> properties(descriptor.newPropertySetIterator());
        if (!properties)
            return std::nullopt;
        for (properties->start(); !properties->isDone(); properties->next()) {
            // One try per property, so a property that throws is passed over and the loop goes on
            // with the next.
            try {
                const Imbra::FormatCodecPropertyInterface* property = properties->current();
                if (!property)
                    continue;
                addCompanionFiles(*property, facts.files);
                // The first valid correlation wins, but the loop runs on because later properties
                // can still name companion files.
                if (found || property->identifier() != Imbra::FormatCodecPropertyInterface::CorrelationProperty)
                    continue;
                const auto* correlation = dynamic_cast<const Imbra::FormatCodecCorrelation*>(property);
                if (!correlation || !correlation->isValid())
                    continue;
                Imbra::Point3d position;
                double rotation = 0;
                Imbra::Vector2d pixelSize;
                correlation->getPosition(position);
                correlation->getRotation(rotation);
                correlation->getPixelSize(pixelSize);
                // Set only after all three values were read: if one of them throws, found stays
                // empty and a later correlation can fill it. If the coordinate system fails
                // instead, the geo-reference is kept.
                found = GeoReference(position.x, position.y, pixelSize.x, pixelSize.y, rotation);
                facts.coordinateSystem = coordinateSystemOf(*correlation);
            } catch (Imbra::IMBRAException* e) {
                delete e;
            }
        }
    } catch (Imbra::IMBRAException* e) {
        delete e;
    }
    return found;
}

// The getters that go through m_image need an image that has not been released, since Release sets
// the pointer to null.
int ImbraImageEngine::GetWidth(const ImbraImage& image) { return image.m_image->size().width; }
int ImbraImageEngine::GetHeight(const ImbraImage& image) { return image.m_image->size().height; }
int ImbraImageEngine::GetTileWidth(const ImbraImage& image) { return image.m_image->tileSize().width; }
int ImbraImageEngine::GetTileHeight(const ImbraImage& image) { return image.m_image->tileSize().height; }

ColorType ImbraImageEngine::GetColorType(const ImbraImage& image)
{
    switch (image.m_image->dataModel().dataModelType()) {
    case Imbra::DataModel::KindRgb: return ColorType::RgbModel;
    case Imbra::DataModel::KindPalette: return ColorType::PalettedRgbModel;
    case Imbra::DataModel::KindGray: return ColorType::GrayModel;
    case Imbra::DataModel::KindBitonal: return ColorType::BitonalModel;
    default: return ColorType::UnknownModel;
    }
}

PixelType ImbraImageEngine::GetPixelType(const ImbraImage& image)
{
    // Tells more apart than GetColorType: Data1 to Data64 have values of their own here but no
    // case there, where they fall to the default.
    switch (image.m_image->dataModel().pixelType()) {
    case Imbra::DataModel::Data1: return PixelType::Data1;
    case Imbra::DataModel::Data8: return PixelType::Data8;
    case Imbra::DataModel::Data16: return PixelType::Data16;
    case Imbra::DataModel::Data32: return PixelType::Data32;
    case Imbra::DataModel::Data64: return PixelType::Data64;
    case Imbra::DataModel::Bitonal: return PixelType::Bitonal;
    case Imbra::DataModel::Gray: return PixelType::Gray;
    case Imbra::DataModel::PalettedRgb: return PixelType::PalettedRgb;
    case Imbra::DataModel::Rgba: return PixelType::Rgba;
    default: return PixelType::Unknown;
    }
}

BitsPerPixel ImbraImageEngine::GetBitsPerPixel(const ImbraImage& image)
{
    switch (image.m_image->dataModel().dataType()) {
    case Imbra::DataModel::OneBit: return BitsPerPixel::B1;
    case Imbra::DataModel::EightBit: return BitsPerPixel::B8;
    case Imbra::DataModel::SixteenBit: return BitsPerPixel::B16;
    case Imbra::DataModel::ThirtyTwoBit: return BitsPerPixel::B32;
    case Imbra::DataModel::SixtyFourBit: return BitsPerPixel::B64;
    default: return BitsPerPixel::Unknown;
    }
}

int ImbraImageEngine::GetBitsUsedPerPixel(const ImbraImage& image)
{
    return image.m_image->dataModel().bitsUsedPerPixel();
}

// The getters on the stored facts do not touch the native image, so they also work after Release.
int ImbraImageEngine::GetFrameIndex(const ImbraImage& image) { return image.FileFacts().frameIndex; }
int ImbraImageEngine::GetFrameCount(const ImbraImage& image) { return image.FileFacts().frameCount; }
std::vector<std::string> ImbraImageEngine::GetImageFiles(const ImbraImage& image) { return image.FileFacts().files; }

std::optional<CoordinateSystemInfo> ImbraImageEngine::GetCoordinateSystem(const ImbraImage& image)
{
    return image.FileFacts().coordinateSystem;
}

std::string ImbraImageEngine::GetImageFormat(const ImbraImage& image)
{
    // The codec that read the file decides, not the extension: a "map.jpg" opened by the TIFF
    // codec gives "Tiff". Without a descriptor codec is null, so each cast below fails and the
    // result is empty.
    const Imbra::FileReadDescriptor* descriptor = image.m_image->fileReadDescriptor();
    const Imbra::ImageFormatCodec* codec = descriptor ? descriptor->formatCodec() : nullptr;
    if (dynamic_cast<const TiffFormatCodec*>(codec))
        return "Tiff";
    if (dynamic_cast<const CalsFormatCodec*>(codec))
        return "Cals";
    if (dynamic_cast<const BmpFormatCodec*>(codec))
        return "Bmp";
    if (dynamic_cast<const PngFormatCodec*>(codec))
        return "Png";
    if (dynamic_cast<const TargaFormatCodec*>(codec))
        return "Targa";
    if (dynamic_cast<const JfifFormatCodec*>(codec))
        return "Jpeg";
    if (dynamic_cast<const EcwFormatCodec*>(codec))
        return "Ecw";
    if (dynamic_cast<const MrSidFormatCodec*>(codec))
        return "MrSid";
    return std::string();
}

bool ImbraImageEngine::IsValidFileFormat(const std::string& format)
{
    // The dot is part of the match: ".TIF" is accepted, "tif" and ".tiff" are not.
    const std::string lower = lowerInvariant(format);
    return std::any_of(std::begin(fileFormats), std::end(fileFormats), [&](const char* f) { return lower == f; });
}

bool ImbraImageEngine::IsValidWorldFileFormat(const std::string& format)
{
    // Lowered first as well, so ".TFW" passes, while ".wld" is not in the table.
    const std::string lower = lowerInvariant(format);
    return std::any_of(std::begin(worldFileFormats), std::end(worldFileFormats),
                       [&](const char* f) { return lower == f; });
}

} // namespace Lumora
