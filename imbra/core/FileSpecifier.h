#ifndef IMBRA_CORE_FILESPECIFIER_H
#define IMBRA_CORE_FILESPECIFIER_H

// Names every file the library opens: a path buffer plus what the text is.

#include "imbra/core/StringBuffer.h"

namespace Imbra {

class FileSpecifier {
public:
    enum Type {
        FilePath = 0,            // a file path: the only type that is ever opened
        Unspecified = 1,         // a default-constructed specifier
        StorageDescription = 2   // an XML text describing a multi-file image
    };

    FileSpecifier();
    FileSpecifier(const StringBuffer& path, Type type);
    FileSpecifier(const FileSpecifier& other);
    FileSpecifier& operator=(const FileSpecifier& other);
    virtual ~FileSpecifier();

    virtual Type type() const;
    virtual const StringBuffer& path() const;
    virtual void assign(const FileSpecifier& other);
    // Equal types, path types and lengths, and equal bytes unless the paths
    // are empty (two empty paths of one type are equal).
    virtual bool operator==(const FileSpecifier& other) const;
    virtual bool operator!=(const FileSpecifier& other) const;
    virtual void set(const StringBuffer& path, Type type);

private:
    StringBuffer path_;
    Type type_;
};

} // namespace Imbra

#endif
