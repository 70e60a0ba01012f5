/*
 * Keeps a companion file's path together with its folder, name and extension. setFile splits a
 * path into the parts; the other setters change parts and call compose to rebuild the path. While
 * the name or the extension is empty, compose leaves the path alone, so path and parts can differ
 * until both are set.
 */
#include "imbra/codec/CompanionFileName.h"

#include <string>

#include "imbra/codec/CompanionFileAccess.h"
#include "imbra/core/TextConversion.h"

namespace Imbra {

namespace {

FileSpecifier plainFile(const std::string& utf8) { return FileSpecifier(utf16Buffer(utf8), FileSpecifier::FilePath); }

} // namespace

CompanionFileName::CompanionFileName()
    : file_(StringBuffer(), FileSpecifier::FilePath), directory_(StringBuffer(), FileSpecifier::FilePath)
{}

void CompanionFileName::setName(const StringBuffer& name)
{
    name_.assign(name);
    compose();
}

void CompanionFileName::setDirectory(const FileSpecifier& directory)
{
    directory_.assign(directory);
    compose();
}

void CompanionFileName::setParts(const FileSpecifier& directory, const StringBuffer& name,
                                 const StringBuffer& extension)
{
    directory_.assign(directory);
    name_.assign(name);
    extension_.assign(extension);
    compose();
}

void CompanionFileName::setFile(const FileSpecifier& file)
{
    // The path is stored as type FilePath, whatever type the caller's specifier had.
    file_.set(file.path(), FileSpecifier::FilePath);
    if (file_.path().isEmpty())
        return;
    const CompanionPathParts parts = splitCompanionPath(utf8Text(file_.path()));
    extension_ = utf16Buffer(parts.extension);
    name_ = utf16Buffer(parts.name);
    directory_ = plainFile(parts.folder);
}

void CompanionFileName::compose()
{
    if (name_.isEmpty() || extension_.isEmpty())
        return;
    // Only a folder is cut off: a name may hold dots of its own (the name of
    // "ortho.2020.tif" is "ortho.2020").
    std::string name = utf8Text(name_);
    // The folder's length is what gets cut: "maps/ortho.2020" becomes "ortho.2020".
    name = name.substr(splitCompanionPath(name).folder.size());
    name_ = utf16Buffer(name);
    const std::string extension = utf8Text(extension_);
    if (directory_.path().isEmpty()) {
        file_ = plainFile(name + extension);
        return;
    }
    // Whatever follows the last slash is cut: "/data/img" gives "/data/", so a folder must come
    // with its closing slash to be kept whole.
    const std::string folder = splitCompanionPath(utf8Text(directory_.path())).folder;
    directory_ = plainFile(folder);
    file_ = plainFile(folder + name + extension);
}

} // namespace Imbra
