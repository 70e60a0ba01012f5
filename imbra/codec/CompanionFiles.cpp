/*
 * Holds what correlations in companion files have in common. The file's path lives in companion_,
 * to which the name and folder accessors forward; variant, image size and bit depth are just
 * stored for derived classes. findCompanionForReading gets a path from the resolver or derives it
 * from the image, then takeCompanion looks for it on disk and the answer becomes the valid flag.
 * nameAfterImage composes a path without looking at the disk.
 */
#include "imbra/codec/CompanionFiles.h"

#include "imbra/codec/CompanionFileAccess.h"
#include "imbra/core/TextConversion.h"
#include "platform/messages/MessageStrings.h"

namespace Imbra {

namespace {

FileSpecifier plainFile(const std::string& utf8)
{
    return FileSpecifier(utf16Buffer(utf8), FileSpecifier::FilePath);
}

} // namespace

FormatCodecExternalCorrelationBase::FormatCodecExternalCorrelationBase()
    : variant_(0), rows_(0), columns_(0), bitsPerPixel_(0)
{
}

void FormatCodecExternalCorrelationBase::getFileSpecifier(FileSpecifier& out) const { out.assign(companion_.file()); }
void FormatCodecExternalCorrelationBase::getDirectory(FileSpecifier& out) const { out.assign(companion_.directory()); }
void FormatCodecExternalCorrelationBase::getFileName(StringBuffer& out) const { out.assign(companion_.name()); }
void FormatCodecExternalCorrelationBase::getExtension(StringBuffer& out) const { out.assign(companion_.extension()); }
void FormatCodecExternalCorrelationBase::setFileName(const StringBuffer& name) { companion_.setName(name); }

void FormatCodecExternalCorrelationBase::setDirectory(const FileSpecifier& directory)
{
    companion_.setDirectory(directory);
}

void FormatCodecExternalCorrelationBase::read() {}
void FormatCodecExternalCorrelationBase::write() {}
void FormatCodecExternalCorrelationBase::setVariant(int variant) { variant_ = variant; }

void FormatCodecExternalCorrelationBase::setImageSize(int rows, int columns)
{
    rows_ = rows;
    columns_ = columns;
}

void FormatCodecExternalCorrelationBase::setBitsPerPixel(int bitsPerPixel) { bitsPerPixel_ = bitsPerPixel; }

void FormatCodecExternalCorrelationBase::findCompanionForReading(const ImageFormatCodec* codec,
                                                                 const FileSpecifier& image,
                                                                 CompanionFileResolverInterface* resolver,
                                                                 const std::string& extension)
{
    // Cleared first, so that each early return below leaves the correlation invalid.
    setValid(false);
    if (resolver) {
        FileSpecifier resolved;
        // The resolver's refusal is final: the image's own folder is not tried instead, and
        // companion_ keeps what it held.
        if (!resolver->resolveByExtension(codec, image, utf16Buffer(extension), resolved))
            return;
        setValid(takeCompanion(resolved));
        return;
    }
    if (image.type() != FileSpecifier::FilePath || image.path().isEmpty())
        return;
    const CompanionPathParts parts = splitCompanionPath(utf8Text(image.path()));
    // The new extension replaces the image's own: "/data/a.tif" with ".tab" looks for
    // "/data/a.tab".
    setValid(takeCompanion(plainFile(parts.folder + parts.name + extension)));
}

void FormatCodecExternalCorrelationBase::nameAfterImage(const FileSpecifier& image, const std::string& extension)
{
    const CompanionPathParts parts = splitCompanionPath(utf8Text(image.path()));
    // setParts fills in all three parts before it composes, so no path mixing old and new parts
    // arises.
    companion_.setParts(plainFile(parts.folder), utf16Buffer(parts.name), utf16Buffer(extension));
}

bool FormatCodecExternalCorrelationBase::takeCompanion(const FileSpecifier& file)
{
    std::string found;
    const bool readable = findReadableFile(utf8Text(file.path()), found);
    // The spelling found on disk wins, say "a.TAB" for a requested "a.tab". When nothing readable
    // is found the requested path is stored all the same, so companionPath then tells which file
    // was tried.
    companion_.setFile(readable ? plainFile(found) : file);
    return readable;
}

std::string FormatCodecExternalCorrelationBase::companionPath() const
{
    return utf8Text(companion_.file().path());
}

void FormatCodecExternalCorrelationBase::loadNameAndDescription(int nameId, int descriptionId)
{
    StringBuffer text;
    loadResourceString(nameId, text);
    // The second load reuses the buffer, so the name has to be handed over before it.
    setName(text);
    loadResourceString(descriptionId, text);
    setDescription(text);
}

} // namespace Imbra
