/*
 * Recognises and opens raw-sample images whose layout stands in a companion header file. Detection
 * opens the image only to learn its size, then finds the header and lets SpotHeader judge it
 * against that size; opening is left to SpotReadFile. Detection and the open that takes a resolver
 * both store it through keepResolver, and calls without a resolver argument fall back on the
 * stored one. A mutex guards that pointer, since these const methods change it. Writing is not
 * offered: no data model is compatible and no write file is made.
 */
#include "codecs/geo/geospot/GeospotFormatCodec.h"

#include <memory>

#include "codecs/geo/geospot/SpotHeader.h"
#include "codecs/geo/geospot/SpotReadFile.h"
#include "imbra/codec/CodecFactories.h"
#include "imbra/codec/CompanionFileAccess.h"
#include "imbra/codec/CompanionFiles.h"
#include "imbra/codec/FileProbe.h"
#include "imbra/core/TextConversion.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

// codecVersion parses its numbers out of this text, so the comma-separated layout has to stay as
// parseCodecVersion expects it.
const char* const GeospotFormatCodec::versionText = ",6,0,1,0,106,27,GeospotFormatCodec,IMBRAFORGEBUILD";

namespace {

// The readable regular file a path names (its extension in any letter
// case) as a plain-file specifier.
bool readableFile(const std::string& path, FileSpecifier& out)
{
    // The path found may differ from the one asked for in the case of its extension, so the
    // specifier is made from found. On failure out stays untouched.
    std::string found;
    if (!findReadableFile(path, found))
        return false;
    out.set(utf16Buffer(found), FileSpecifier::FilePath);
    return true;
}

bool isNamed(const StringBuffer& name, int textId)
{
    StringBuffer text;
    loadResourceString(textId, text);
    // A text that loads empty matches nothing, so a missing message cannot make an empty name
    // count as supported.
    return !text.isEmpty() && pathsEqual(name, text);
}

} // namespace

GeospotFormatCodec::GeospotFormatCodec() : resolver_(nullptr) {}

void GeospotFormatCodec::codecVersion(int& major, int& minor, int& build) const
{
    parseCodecVersion(versionText, major, minor, build);
}

void GeospotFormatCodec::apiVersion(int& major, int& minor) const { interfaceApiVersion(major, minor); }
int GeospotFormatCodec::capabilities() const { return ReadsFiles; }
bool GeospotFormatCodec::canCreateFile(const FileSpecifier& file) const { return FormatStreamIo::canCreateFile(file); }
bool GeospotFormatCodec::hasWeakSignature() const { return true; }
bool GeospotFormatCodec::usesCompanionFiles() const { return true; }
bool GeospotFormatCodec::reservedQuery() const { return false; }
bool GeospotFormatCodec::supportsAccess(int kind) const { return kind == 0; }

bool GeospotFormatCodec::supportsProperty(FormatCodecPropertyInterface::PropertyIdentifier id,
                                          const StringBuffer* name) const
{
    if (id == FormatCodecPropertyInterface::CorrelationProperty)
        return true;
    // Codec-specific properties share one identifier and are told apart by name alone, so without
    // a name the answer is no.
    if (id != FormatCodecPropertyInterface::CodecSpecificProperty || !name)
        return false;
    return isNamed(*name, SpotCorrelationNameText) || isNamed(*name, SpotTableLookupNameText) ||
           isNamed(*name, SpotPlanarMappingNameText);
}

int GeospotFormatCodec::numberOfExtensions() const { return 3; }

void GeospotFormatCodec::extension(int index, StringBuffer& out) const
{
    // The bound of 3 below and numberOfExtensions both have to follow the length of this table.
    static const int kExtensions[] = {GeospotExtensionText, GeospotSecondExtensionText, GeospotThirdExtensionText};
    if (index >= 0 && index < 3)
        loadResourceString(kExtensions[index], out);
}

bool GeospotFormatCodec::formatName(StringBuffer& out) const { return loadResourceString(GeospotFormatNameText, out); }

bool GeospotFormatCodec::formatDescription(StringBuffer& out) const
{
    return loadResourceString(GeospotFormatDescriptionText, out);
}

void GeospotFormatCodec::formatNotes(StringBuffer& out) const { loadResourceString(GeospotFormatNotesText, out); }

ImageFormatCodec::FormatDecodability GeospotFormatCodec::isDecodableFile(const FileSpecifier& file,
                                                                         CompanionFileResolverInterface* resolver) const
{
    // A failure thrown anywhere in the detection becomes NotThisFormat instead of reaching the
    // caller.
    return resultOr(NotThisFormat, [&]() -> FormatDecodability {
        std::unique_ptr<FormatStreamIo> stream = openFileToRead(file);
        if (!stream)
            return NotThisFormat;
        // The end position is the file's size, which the header is later parsed against. The
        // stream is closed before the companion search, and an empty file is turned away before
        // the resolver is replaced.
        const int64_t size = stream->seek(0, SeekableDataStreamInterface::FromEnd);
        stream.reset();
        if (size <= 0)
            return NotThisFormat;
        // The local copy serves the rest of this call, so another thread replacing the stored
        // resolver meanwhile does not switch it halfway. The new resolver stays stored even if
        // detection then fails.
        CompanionFileResolverInterface* kept = keepResolver(resolver);
        FileSpecifier header;
        if (!findCompanionFile(kept, file, ".hdr", header))
            return NotThisFormat;
        SpotHeader spot;
        spot.parse(*this, kept, size, header);
        return spot.status();
    });
}

bool GeospotFormatCodec::isCompatibleDataModel(const DataModel&, Size) const { return false; }

ReadImageFileInterface* GeospotFormatCodec::newReadImageFile(const FileSpecifier& file,
                                                             CompanionFileResolverInterface* resolver) const
{
    // Passing null here also clears the stored resolver, unlike the overload below, which leaves
    // it in place and uses it.
    return new SpotReadFile(this, file, keepResolver(resolver));
}

ReadImageFileInterface* GeospotFormatCodec::newReadImageFile(const FileSpecifier& file) const
{
    return new SpotReadFile(this, file, this->resolver());
}

WriteImageFileInterface* GeospotFormatCodec::newWriteImageFile() const { return nullptr; }

ReadImageFileInterface* GeospotFormatCodec::reopenReadImageFile(const ReadImageFileInterface& file) const
{
    return reopenByPath(*this, file);
}

bool GeospotFormatCodec::customPropertyName(int index, StringBuffer& name) const
{
    if (index != 0 && index != 1)
        return false;
    loadResourceString(index == 0 ? SpotTableLookupNameText : SpotPlanarMappingNameText, name);
    return true;
}

bool GeospotFormatCodec::findCompanionFile(const FileSpecifier& file, const std::string& extension,
                                           FileSpecifier& out) const
{
    return findCompanionFile(resolver(), file, extension, out);
}

bool GeospotFormatCodec::findCompanionFile(CompanionFileResolverInterface* resolver, const FileSpecifier& file,
                                           const std::string& extension, FileSpecifier& out) const
{
    if (resolver) {
        FileSpecifier resolved;
        // The resolver's answer counts only if it is a plain path to a readable file; otherwise
        // the search goes on beside the image. Resolving into a local keeps a rejected answer out
        // of the caller's specifier.
        if (resolver->resolveByExtension(this, file, utf16Buffer(extension), resolved) &&
            resolved.type() == FileSpecifier::FilePath && readableFile(utf8Text(resolved.path()), out))
            return true;
    }
    if (file.type() != FileSpecifier::FilePath || file.path().isEmpty())
        return false;
    // The extension replaces the image's own: for scene.bil and ".hdr" the file tried is scene.hdr
    // in the same folder.
    const CompanionPathParts parts = splitCompanionPath(utf8Text(file.path()));
    return readableFile(parts.folder + parts.name + extension, out);
}

CompanionFileResolverInterface* GeospotFormatCodec::resolver() const
{
    // The lock covers reading the pointer, not using the resolver afterwards, so the resolver
    // object has to stay alive while calls may still work with it.
    std::lock_guard<std::mutex> hold(resolverLock_);
    return resolver_;
}

CompanionFileResolverInterface* GeospotFormatCodec::keepResolver(CompanionFileResolverInterface* resolver) const
{
    std::lock_guard<std::mutex> hold(resolverLock_);
    // Stored without taking ownership: the previous resolver is dropped, not deleted.
    resolver_ = resolver;
    return resolver;
}
