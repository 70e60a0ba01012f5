/*
 * Finds a printable format name for an open image. The engine is asked first; only when it answers
 * with an empty name is the image's codec followed through its read descriptor and compared with a
 * table of registry, key and name.
 */
#include "tools/lumora/FormatNames.h"

#include "facade/ImbraImage.h"
#include "facade/ImbraImageEngine.h"
#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/codec/FormatCodecLibrary.h"
#include "imbra/image/Image.h"

namespace {

using Library = Imbra::ImbraFormatCodecLibrary;
using Internal = Imbra::InternalFormatCodecLibrary;

// Says which of the two codec libraries a key is to be looked up in; the key alone is a plain int
// and does not tell.
enum class Registry { Library, Internal };

struct CodecShortName {
    Registry registry;
    int key;
    const char* name;
};

// The short names of the codecs the engine leaves unnamed, one line a codec
// (its registry and key). A codec that joins a registry adds its line here.
// clang-format off
const CodecShortName kCodecShortNames[] = {
    {Registry::Library, Library::GeospotKey, "Geospot"},
    {Registry::Library, Library::Ig4Key, "Ig4"},
    {Registry::Library, Library::PictKey, "Pict"},
    {Registry::Library, Library::RlcKey, "Rlc"},
    {Registry::Library, Library::PcxKey, "Pcx"},
    {Registry::Library, Library::FlicKey, "Flic"},
    {Registry::Library, Library::GifKey, "Gif"},
    {Registry::Internal, Internal::DoqKey, "Doq"},
    {Registry::Internal, Internal::DemKey, "Dem"},
    {Registry::Internal, Internal::Jpeg2000Key, "Jpeg2000"},
    {Registry::Internal, Internal::DtedKey, "Dted"},
    {Registry::Internal, Internal::AAIGridKey, "AsciiGrid"},
    {Registry::Internal, Internal::BAIGridKey, "BinaryGrid"},
    {Registry::Internal, Internal::QBTiffKey, "MultiBandTiff"},
    {Registry::Internal, Internal::NITFKey, "Nitf"},
    {Registry::Internal, Internal::FASTKey, "Fast"},
    {Registry::Internal, Internal::EXRKey, "Exr"},
    {Registry::Internal, Internal::PsdKey, "Psd"},
    {Registry::Internal, Internal::DDSKey, "Dds"},
    {Registry::Internal, Internal::HDRKey, "Hdr"},
};
// clang-format on

const Imbra::ImageFormatCodec* codecOf(const CodecShortName& entry)
{
    return entry.registry == Registry::Library ? Library::codecByKey(entry.key) : Internal::codecByKey(entry.key);
}

} // namespace

std::string formatName(Lumora::ImbraImageEngine& engine, const Lumora::ImbraImage& image)
{
    const std::string name = engine.GetImageFormat(image);
    if (!name.empty())
        return name;
    // An image without a read descriptor gives a null codec, and the result is then empty.
    const Imbra::FileReadDescriptor* descriptor = image.m_image->fileReadDescriptor();
    const Imbra::ImageFormatCodec* codec = descriptor ? descriptor->formatCodec() : nullptr;
    // Codecs are matched by address, so the registry must return the very object the descriptor
    // refers to. The null test keeps an image without a codec from matching an entry whose lookup
    // finds nothing.
    for (const CodecShortName& entry : kCodecShortNames)
        if (codec && codec == codecOf(entry))
            return entry.name;
    return std::string();
}
