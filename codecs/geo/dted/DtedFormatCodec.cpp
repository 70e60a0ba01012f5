/*
 * Presents DTED files to the codec framework. The constructor hands a fixed table of answers to
 * the base codec, and the overrides decide which properties are supported, probe a file by
 * building a data set on it, and create the read file.
 */
#include "codecs/geo/dted/DtedFormatCodec.h"

#include "codecs/geo/dted/DtedDataSet.h"
#include "codecs/geo/dted/DtedProperty.h"
#include "codecs/geo/dted/DtedReadFile.h"
#include "imbra/codec/CodecFactories.h"

using namespace Imbra;

namespace {

// clang-format off
const ReadOnlyGeoFormatCodec::Answers kAnswers = {
    ",6,0,1,0,106,27,DtedFormatCodec,IMBRAFORGEBUILD",
    true,                  // canCreateFile probes
    true,                  // companion files
    {2, 3},                // access kinds
    {20103, 20104, 20105}, // extensions
    20100, 20101, 20102};
// clang-format on

constexpr int kHeaderValues = 36;

} // namespace

DtedFormatCodec::DtedFormatCodec() : ReadOnlyGeoFormatCodec(kAnswers) {}

bool DtedFormatCodec::supportsProperty(FormatCodecPropertyInterface::PropertyIdentifier id,
                                       const StringBuffer* name) const
{
    // The name matters only for codec-specific properties; other kinds are settled by their
    // identifier.
    if (id != FormatCodecPropertyInterface::CodecSpecificProperty)
        return isGridPropertyKind(id);
    // A null name ends the loop before its first pass, so the answer is false.
    for (int number = 1; name && number <= kHeaderValues; ++number)
        if (dtedPropertyNameEquals(number, *name))
            return true;
    return false;
}

ImageFormatCodec::FormatDecodability DtedFormatCodec::isDecodableFile(const FileSpecifier& file,
                                                                      CompanionFileResolverInterface*) const
{
    if (!isPlainFilePath(file))
        return NotThisFormat;
    // Reads the header records but no profile, which keeps the probe cheap; the data set ends with
    // this function.
    const DtedDataSet dataSet(file);
    return dataSet.isValid() ? Decodable : NotThisFormat;
}

ReadImageFileInterface* DtedFormatCodec::newReadImageFile(const FileSpecifier& file,
                                                          CompanionFileResolverInterface* resolver) const
{
    return newReadFileWithCompanions<DtedReadFile>(this, file, resolver);
}
