#ifndef CODECS_TIFF_TIFFOUTPUTFILE_H
#define CODECS_TIFF_TIFFOUTPUTFILE_H

// A file the TIFF writer creates or truncates, reached by libtiff through
// client procedures over the file's descriptor: the system's cause of the
// first failed write (a full disk, a file too large) is kept for the
// message, and the file can start again as BigTIFF once the size of the
// image it will hold is known.

#include <string>

#include "codecs/tiff/TiffStreamBinding.h"

class TiffOutputFile {
public:
    TiffOutputFile() = default;
    TiffOutputFile(const TiffOutputFile&) = delete;
    TiffOutputFile& operator=(const TiffOutputFile&) = delete;
    // Closes the descriptor; the file stays.
    ~TiffOutputFile();

    // Opens the path for writing, created or truncated; false with errno
    // set when it cannot. created() tells whether the file is new.
    bool open(const std::string& path);
    bool created() const { return created_; }
    // A libtiff handle over the file, emptied first: classic TIFF, or BigTIFF
    // (8-byte offsets). The file must outlive the handle.
    TiffHandle newHandle(bool bigTiff);
    // errno of the first read, write or seek that failed on the file; 0 for none.
    int error() const { return error_; }
    void close();

private:
    static tmsize_t read(thandle_t file, void* buffer, tmsize_t size);
    static tmsize_t write(thandle_t file, void* buffer, tmsize_t size);
    static toff_t seek(thandle_t file, toff_t offset, int whence);
    static int closeNothing(thandle_t file);
    static toff_t size(thandle_t file);
    static int mapNothing(thandle_t file, void** base, toff_t* size);
    static void unmapNothing(thandle_t file, void* base, toff_t size);
    void remember(int error);

    std::string path_;
    int descriptor_ = -1;
    bool created_ = false;
    int error_ = 0;
};

// The message of a failed write: "no space left on device" for a full disk,
// the system's own text for any other cause.
std::string writeFailureText(int error);

#endif
