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
    : companionFile_(StringBuffer(), FileSpecifier::FilePath), directory_(StringBuffer(), FileSpecifier::FilePath),
      variant_(0), rows_(0), columns_(0), bitsPerPixel_(0)
{
}

void FormatCodecExternalCorrelationBase::getFileSpecifier(FileSpecifier& out) const { out.assign(companionFile_); }
void FormatCodecExternalCorrelationBase::getDirectory(FileSpecifier& out) const { out.assign(directory_); }
void FormatCodecExternalCorrelationBase::getFileName(StringBuffer& out) const { out.assign(fileName_); }
void FormatCodecExternalCorrelationBase::getExtension(StringBuffer& out) const { out.assign(extension_); }

void FormatCodecExternalCorrelationBase::setFileName(const StringBuffer& name)
{
    fileName_.assign(name);
    composeFileSpecifier();
}

void FormatCodecExternalCorrelationBase::setDirectory(const FileSpecifier& directory)
{
    directory_.assign(directory);
    composeFileSpecifier();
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

void FormatCodecExternalCorrelationBase::composeFileSpecifier()
{
    if (fileName_.isEmpty() || extension_.isEmpty())
        return;
    // Only a folder is cut off: a name may hold dots of its own (the name of
    // "ortho.2020.tif" is "ortho.2020").
    std::string name = utf8Text(fileName_);
    name = name.substr(splitCompanionPath(name).folder.size());
    fileName_ = utf16Buffer(name);
    const std::string extension = utf8Text(extension_);
    if (directory_.path().isEmpty()) {
        companionFile_ = plainFile(name + extension);
        return;
    }
    const std::string folder = splitCompanionPath(utf8Text(directory_.path())).folder;
    directory_ = plainFile(folder);
    companionFile_ = plainFile(folder + name + extension);
}

void FormatCodecExternalCorrelationBase::splitFileSpecifier()
{
    if (companionFile_.path().isEmpty())
        return;
    const CompanionPathParts parts = splitCompanionPath(companionPath());
    extension_ = utf16Buffer(parts.extension);
    fileName_ = utf16Buffer(parts.name);
    directory_ = plainFile(parts.folder);
}

void FormatCodecExternalCorrelationBase::findCompanionForReading(const ImageFormatCodec* codec,
                                                                 const FileSpecifier& image,
                                                                 CompanionFileResolverInterface* resolver,
                                                                 const std::string& extension)
{
    setValid(false);
    if (resolver) {
        FileSpecifier resolved;
        if (!resolver->resolveByExtension(codec, image, utf16Buffer(extension), resolved))
            return;
        setValid(takeCompanion(resolved));
        return;
    }
    if (image.type() != FileSpecifier::FilePath || image.path().isEmpty())
        return;
    const CompanionPathParts parts = splitCompanionPath(utf8Text(image.path()));
    setValid(takeCompanion(plainFile(parts.folder + parts.name + extension)));
}

void FormatCodecExternalCorrelationBase::nameAfterImage(const FileSpecifier& image, const std::string& extension)
{
    const CompanionPathParts parts = splitCompanionPath(utf8Text(image.path()));
    directory_ = plainFile(parts.folder);
    fileName_ = utf16Buffer(parts.name);
    extension_ = utf16Buffer(extension);
    composeFileSpecifier();
}

bool FormatCodecExternalCorrelationBase::takeCompanion(const FileSpecifier& file)
{
    std::string found;
    const bool readable = findReadableFile(utf8Text(file.path()), found);
    companionFile_ = readable ? plainFile(found) : FileSpecifier(file.path(), FileSpecifier::FilePath);
    splitFileSpecifier();
    return readable;
}

std::string FormatCodecExternalCorrelationBase::companionPath() const
{
    return utf8Text(companionFile_.path());
}

void FormatCodecExternalCorrelationBase::loadNameAndDescription(int nameId, int descriptionId)
{
    StringBuffer text;
    loadResourceString(nameId, text);
    setName(text);
    loadResourceString(descriptionId, text);
    setDescription(text);
}

} // namespace Imbra
