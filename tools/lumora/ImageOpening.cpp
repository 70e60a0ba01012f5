/*
 * Opens images for the commands and words the reason when that fails. The path is first checked
 * with the system, then handed to the engine; on failure the reason is sought in turn from the
 * exception, the frame count, the last debug line and the TIFF codec, with a general sentence as
 * the last resort.
 */
#include "tools/lumora/ImageOpening.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "codecs/tiff/TiffFormatCodec.h"
#include "facade/ImbraImageEngine.h"
#include "imbra/codec/FormatCodecLibrary.h"
#include "imbra/core/FileSpecifier.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/TextConversion.h"
#include "tools/lumora/CommandRun.h"

namespace {

// Why the file, a TIFF that no codec reads, is refused: the TIFF codec's own
// rule for its layout. Empty for any other file.
std::string refusedTiffLayout(const std::string& file)
{
    // The cast gives null when the key yields no TIFF codec; no reason is then offered and the
    // caller falls back to its general one.
    const auto* tiff = dynamic_cast<const TiffFormatCodec*>(
        Imbra::ImbraFormatCodecLibrary::codecByKey(Imbra::ImbraFormatCodecLibrary::TiffKey));
    const Imbra::FileSpecifier specifier(Imbra::utf16Buffer(file), Imbra::FileSpecifier::FilePath);
    std::string why;
    if (!tiff || !tiff->refusedLayout(specifier, why))
        return std::string();
    return "a TIFF layout this system does not read: " + why;
}

// Why the file or folder cannot be read at all; empty when it can.
std::string unreadable(const std::string& file, bool& folder)
{
    struct stat status;
    if (::stat(file.c_str(), &status) != 0)
        return errno == ENOENT ? "no such file" : std::strerror(errno);
    folder = S_ISDIR(status.st_mode);
    // This comes before the open below, which could block on a named pipe.
    if (!folder && !S_ISREG(status.st_mode))
        return "not a regular file";
    // A folder must be listable (read) and enterable (execute).
    if (folder)
        return ::access(file.c_str(), R_OK | X_OK) == 0 ? std::string() : std::strerror(errno);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    ::close(fd);
    return std::string();
}

std::string framesText(int count) { return std::to_string(count) + (count == 1 ? " frame" : " frames"); }

} // namespace

void ImageRelease::operator()(Lumora::ImbraImage* image) const
{
    // Release is called through the object, so it has to come before the delete.
    image->Release();
    delete image;
}

OpenedImage openImage(CommandRun& run, const std::string& file, int frame)
{
    // The file is set before anything can throw, so that main can name it for an exception that
    // escapes.
    run.workOn(file);
    bool folder = false;
    const std::string problem = unreadable(file, folder);
    if (!problem.empty()) {
        run.fail(file, problem);
        return nullptr;
    }
    Lumora::ImbraImageEngine& engine = run.engine();
    run.debugLines().forgetReason();
    std::string reason;
    OpenedImage image;
    try {
        image.reset(engine.ReadImageFile(file, frame).release());
    } catch (Imbra::IMBRAException* e) {
        Imbra::ExceptionGuard guard(e);
        reason = Imbra::utf8Text(e->message());
    }
    if (image)
        return image;
    // Frames count from 0: asking a file of 3 frames for frame 3 prints "FILE has 3 frames". A
    // reason from an exception goes before this.
    if (reason.empty() && frame > 0) {
        const int frames = engine.GetFrameCount(file);
        if (frames > 0 && frame >= frames) {
            run.failLine(file + " has " + framesText(frames));
            return nullptr;
        }
    }
    if (reason.empty())
        reason = run.debugLines().reason();
    if (reason.empty() && !folder)
        reason = refusedTiffLayout(file);
    if (reason.empty())
        reason = folder ? "a folder that is no image of a known format" : "not an image of a known format";
    run.fail(file, reason);
    return nullptr;
}

std::vector<std::string> filesOfImage(CommandRun& run, const Lumora::ImbraImage& image, const std::string& file)
{
    std::vector<std::string> files = run.engine().GetImageFiles(image);
    // The named file is added without looking whether the engine listed it already, so it may
    // appear twice.
    files.push_back(file);
    return files;
}
