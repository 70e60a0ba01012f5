/*
 * Holds a path together with its type as a plain value that can be copied, compared and replaced.
 * Both parts change together in assign and set, so a path is not left with the type of another.
 */
#include "imbra/core/FileSpecifier.h"

#include <cstring>

namespace Imbra {

FileSpecifier::FileSpecifier() : path_(), type_(Unspecified) {}

FileSpecifier::FileSpecifier(const StringBuffer& path, Type type) : path_(path), type_(type) {}

FileSpecifier::FileSpecifier(const FileSpecifier& other) : path_(other.path_), type_(other.type_) {}

FileSpecifier& FileSpecifier::operator=(const FileSpecifier& other)
{
    // Goes through the virtual assign, so a derived class that overrides it also changes what this
    // assignment does.
    assign(other);
    return *this;
}

FileSpecifier::~FileSpecifier() = default;

FileSpecifier::Type FileSpecifier::type() const { return type_; }

const StringBuffer& FileSpecifier::path() const { return path_; }

void FileSpecifier::assign(const FileSpecifier& other)
{
    if (&other == this)
        return;
    path_.assign(other.path_);
    type_ = other.type_;
}

bool FileSpecifier::operator==(const FileSpecifier& other) const
{
    // The cheap comparisons come first, and the equal lengths they establish let one length serve
    // both buffers in memcmp.
    if (type_ != other.type_ || path_.characterType() != other.path_.characterType() ||
        path_.length() != other.path_.length())
        return false;
    if (path_.length() <= 0)
        return true;
    return std::memcmp(path_.data(), other.path_.data(), static_cast<size_t>(path_.length())) == 0;
}

bool FileSpecifier::operator!=(const FileSpecifier& other) const { return !(*this == other); }

void FileSpecifier::set(const StringBuffer& path, Type type)
{
    path_.assign(path);
    type_ = type;
}

} // namespace Imbra
