#ifndef TOOLS_VECTURO_SDFOUTPUTFILE_H
#define TOOLS_VECTURO_SDFOUTPUTFILE_H

// The SDF file a conversion writes, made where no reader takes it for a
// finished one: in a new private folder beside the output (the converter
// creates the file itself, and the database keeps its journal beside it),
// and moved over the output only once the conversion is complete. Whatever
// ends the program before that, a failure, a signal or a kill, the folder
// and what is in it are removed (a small watcher process outlives a killed
// program to do it), and an existing output stays as it was.
//
// An output that is a symbolic link is written through to its target. An
// existing output is replaced only when asked, keeping its permissions; one
// that is no regular file (a folder, device, FIFO or socket), or that is one
// of the source's own files, is never replaced.

#include <string>
#include <sys/types.h>
#include <vector>

class SdfOutputFile {
public:
    // Throws std::runtime_error with the reason when the output cannot be
    // written so. sourceFiles: the source's files and companions.
    SdfOutputFile(const std::string& output, bool overwrite, const std::vector<std::string>& sourceFiles);
    ~SdfOutputFile(); // removes the temporary folder unless committed
    SdfOutputFile(const SdfOutputFile&) = delete;
    SdfOutputFile& operator=(const SdfOutputFile&) = delete;

    // Where the conversion writes.
    const std::string& temporaryPath() const { return temporary_; }
    // The file that commit replaces or makes (the output's link target).
    const std::string& finalPath() const { return final_; }
    // Moves the complete file into place; throws std::runtime_error.
    void commit();

private:
    void removeTemporary();

    std::string final_;
    bool overwrite_;
    std::string folder_;
    std::string temporary_;
    int watcherPipe_ = -1;
    pid_t watcher_ = -1;
};

#endif
