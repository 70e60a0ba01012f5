#ifndef IMBRA_CODEC_COMPANIONFILENAME_H
#define IMBRA_CODEC_COMPANIONFILENAME_H

// The path of a companion file kept with its parts (folder, name and
// extension), for correlations whose callers rename or move the file they
// come from:
//
//     CompanionFileName side;
//     side.setFile(headerFile);           // parts split out of the path
//     side.setDirectory(otherFolder);     // the path composed anew
//
// Paths are plain-file specifiers; a folder path ends in "/".

#include "imbra/core/FileSpecifier.h"

namespace Imbra {

class CompanionFileName {
public:
    CompanionFileName();

    const FileSpecifier& file() const { return file_; }
    const FileSpecifier& directory() const { return directory_; }
    const StringBuffer& name() const { return name_; }
    const StringBuffer& extension() const { return extension_; }

    // Each composes the path anew (see compose).
    void setName(const StringBuffer& name);
    // The folder of the path given is taken.
    void setDirectory(const FileSpecifier& directory);
    // All three parts (the extension with its dot), then the path.
    void setParts(const FileSpecifier& directory, const StringBuffer& name, const StringBuffer& extension);
    // Takes the path and splits its parts out of it; an empty path leaves
    // the parts as they were.
    void setFile(const FileSpecifier& file);

    // The path from folder, name and extension; nothing while the name or
    // the extension is empty. A folder in the name is dropped.
    void compose();

private:
    FileSpecifier file_;
    FileSpecifier directory_;
    StringBuffer name_;
    StringBuffer extension_;
};

} // namespace Imbra

#endif
