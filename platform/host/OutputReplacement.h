#ifndef PLATFORM_HOST_OUTPUTREPLACEMENT_H
#define PLATFORM_HOST_OUTPUTREPLACEMENT_H

// An output written beside the file its path names and put in that file's
// place only once it is whole, so that a failed, refused or killed write
// never destroys what the path named:
//
//     OutputReplacement output(path);
//     if (!output.problem().empty()) ...          // a folder, a device, a FIFO, a folder not writable
//     if (output.replacesAnyOf(inputFiles)) ...   // the output would overwrite its own source
//     if (write(output.temporary()))
//         output.commit();                        // renamed over the target; permissions kept
//     // otherwise the temporary file goes when the object ends
//
// The path's symbolic links are followed: the file they end at is replaced
// and the links stay (outputs a user names); or a link of that name is
// itself replaced (outputs whose names the program makes up in a folder that
// others may write into, where a planted link must not steer it). Devices, FIFOs, sockets and other special files are
// refused and left as they are. The temporary file "<stem>-partial-XXXXXX<ext>"
// is created exclusively in the target's folder; files a writer leaves
// beside it under its stem (world files and the like) replace the target's
// files of the same kind the same way when the output is committed, and go
// with it when it is not.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace Lumora {

class OutputReplacement {
public:
    enum LinkRule { FollowLinks, ReplaceLinks };

    explicit OutputReplacement(const std::filesystem::path& named, LinkRule links = FollowLinks);
    ~OutputReplacement();
    OutputReplacement(const OutputReplacement&) = delete;
    OutputReplacement& operator=(const OutputReplacement&) = delete;

    // Why the path cannot be written ("exists and cannot be replaced (it is
    // a FIFO)", "the folder 'x' does not exist", ...); empty when the
    // temporary file is ready.
    const std::string& problem() const { return problem_; }
    // The file that will be replaced or made, links resolved.
    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& temporary() const { return temporary_; }

    // Whether the target is one of the files (the same device and inode,
    // whatever the names). The files are kept: commit refuses to replace
    // them with a file left beside the temporary one either.
    bool replacesAnyOf(const std::vector<std::filesystem::path>& files);

    // Puts the temporary file (and the files left beside it) in the place of
    // the target (and of theirs), with the replaced file's permissions or,
    // for a new file, those the process's umask gives. False, with the
    // reason in problem(), when it cannot: when a file left beside it would
    // replace something it must not, nothing is replaced.
    bool commit();
    // Removes the temporary file and the files left beside it.
    void discard();
    // The permissions a new file gets instead of those the umask gives.
    void setNewFileMode(mode_t mode) { newFileMode_ = mode; }

    // Installs handlers of SIGINT, SIGTERM, SIGHUP and SIGQUIT that remove
    // the temporary files of the outputs still open and then end the process
    // as the signal would.
    static void removeTemporaryFilesOnSignals();

private:
    struct SideFile {
        std::filesystem::path written;
        std::filesystem::path target;
    };
    bool resolve(const std::filesystem::path& named, LinkRule links);
    bool makeTemporary();
    std::vector<SideFile> sideFiles() const;

    std::string problem_;
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    // The prefix of the temporary file's name and of the files left beside it.
    std::string temporaryStem_;
    std::string targetStem_;
    bool targetExists_ = false;
    struct FileIdentity {
        dev_t device;
        ino_t inode;
    };
    FileIdentity targetIdentity_{};
    std::vector<FileIdentity> kept_;
    LinkRule links_;
    int signalSlot_ = -1;
    // Negative: the umask's.
    int newFileMode_ = -1;
};

} // namespace Lumora

#endif
