/*
 * Answers for the Arc/Info binary grid codec from a fixed table, and passes the work on:
 * recognition goes to the directory probe, reading to BAIGridReadFile. A specifier is accepted on
 * the content of its grid directory, not on its extension alone.
 */
#include "codecs/geo/arcinfo-binary-grid/BAIGridFormatCodec.h"

#include "codecs/geo/arcinfo-binary-grid/BAIGridDirectory.h"
#include "codecs/geo/arcinfo-binary-grid/BAIGridProperty.h"
#include "codecs/geo/arcinfo-binary-grid/BAIGridReadFile.h"
#include "imbra/codec/CodecFactories.h"
#include "imbra/core/FileSpecifier.h"

using namespace Imbra;

namespace {

// clang-format off
const ReadOnlyGeoFormatCodec::Answers kAnswers = {
    ",6,0,1,0,106,27,BAIGridFormatCodec,IMBRAFORGEBUILD",
    false,   // canCreateFile
    true,    // companion files
    {2},     // access kinds
    {22100}, // extensions
    22101, 22102, 22109};
// clang-format on

} // namespace

BAIGridFormatCodec::BAIGridFormatCodec() : ReadOnlyGeoFormatCodec(kAnswers) {}

bool BAIGridFormatCodec::supportsProperty(FormatCodecPropertyInterface::PropertyIdentifier id,
                                          const StringBuffer* name) const
{
    // Kinds other than the codec-specific one are decided by the kind alone; the name is ignored
    // for them.
    if (id != FormatCodecPropertyInterface::CodecSpecificProperty)
        return isGridPropertyKind(id);
    if (!name)
        return false;
    // These are the same ids the statistic properties take as NameId, so a further statistic has
    // to be added here too or a lookup by its name is denied.
    for (int nameId : {BAIGridMessages::MinimumName, BAIGridMessages::MaximumName, BAIGridMessages::MeanName,
                       BAIGridMessages::StandardDeviationName}) {
        StringBuffer text;
        loadInternalResourceString(nameId, text);
        if (text == *name)
            return true;
    }
    return false;
}

ImageFormatCodec::FormatDecodability BAIGridFormatCodec::isDecodableFile(const FileSpecifier& file,
                                                                         CompanionFileResolverInterface*) const
{
    // The path test comes first, so the probe does not run for a specifier that fails it.
    return isPlainFilePath(file) && isBAIGridDirectory(file) ? Decodable : NotThisFormat;
}

ReadImageFileInterface* BAIGridFormatCodec::newReadImageFile(const FileSpecifier& file,
                                                             CompanionFileResolverInterface* resolver) const
{
    return newReadFileWithCompanions<BAIGridReadFile>(this, file, resolver);
}
