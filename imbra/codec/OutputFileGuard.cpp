#include "imbra/codec/OutputFileGuard.h"

#include <sys/stat.h>
#include <unistd.h>

#include "imbra/codec/CodecErrors.h"
#include "imbra/core/TextConversion.h"

namespace Imbra {

std::unique_ptr<FormatStreamIo> openFileToWrite(const FileSpecifier& file)
{
    std::unique_ptr<FormatStreamIo> stream(new FormatStreamIo());
    const bool opened = resultOr(false, [&] {
        stream->openFile(file, true);
        return true;
    });
    if (!opened)
        stream.reset();
    return stream;
}

OutputFileGuard::OutputFileGuard(const FileSpecifier& file)
    : path_(utf8Text(file.path())), created_(false), kept_(false), stream_(new FormatStreamIo())
{
    struct stat existing;
    const bool existed = !path_.empty() && ::stat(path_.c_str(), &existing) == 0;
    stream_->openFile(file, true);
    created_ = !existed;
}

OutputFileGuard::~OutputFileGuard()
{
    stream_.reset();
    if (created_ && !kept_)
        ::unlink(path_.c_str());
}

void OutputFileGuard::keep()
{
    stream_->close();
    kept_ = true;
}

} // namespace Imbra
