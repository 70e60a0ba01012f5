#ifndef TOOLS_LUMORA_IMAGEOPENING_H
#define TOOLS_LUMORA_IMAGEOPENING_H

// Opening a command's image, with the reason printed when it cannot be
// opened: the system's ("no such file", "Permission denied"), the library's
// (a refused claim or budget, the codec's last debug line), the TIFF codec's
// rule for a layout it does not read, or "FILE has N frames" for a frame
// past the last. A file or a folder is passed to the codecs; a folder is
// refused only when no codec claims it.

#include <memory>
#include <string>
#include <vector>

#include "facade/ImbraImage.h"

class CommandRun;

// The image is released (its native image destroyed) with its handle.
struct ImageRelease {
    void operator()(Lumora::ImbraImage* image) const;
};
using OpenedImage = std::unique_ptr<Lumora::ImbraImage, ImageRelease>;

// The frame (0 the first) of the file; null, with the reason printed, when
// it cannot be opened. The run then works on the file.
OpenedImage openImage(CommandRun& run, const std::string& file, int frame);

// The files the opened image is read from, the named file among them.
std::vector<std::string> filesOfImage(CommandRun& run, const Lumora::ImbraImage& image, const std::string& file);

#endif
