#ifndef FUZZ_FUZZINPUT_H
#define FUZZ_FUZZINPUT_H

// What a fuzz entry point makes of its byte buffer: one or more named files
// in a new private folder, removed again when the input ends.
//
// The buffer is a bundle: "NAME\n" then the bytes of the first file; every
// further file starts at a line "%%FILE NAME\n". A name is 1 to 40 of
// A-Z a-z 0-9 . _ - and does not start with a dot. A buffer whose first line
// is no such name is one file, named "input". So a shapefile is
// "a.shp\n...%%FILE a.shx\n...%%FILE a.dbf\n...", and an image with its world
// file "b.png\n...%%FILE b.pgw\n...".

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace LumoraFuzz {

struct NamedBytes {
    std::string name;
    std::string bytes;
};

// The files of a bundle, the first one first.
std::vector<NamedBytes> splitBundle(const uint8_t* data, size_t size);

// A private folder under TMPDIR (default /tmp) holding the files of one input.
class FuzzFolder {
public:
    explicit FuzzFolder(const std::vector<NamedBytes>& files);
    ~FuzzFolder();
    FuzzFolder(const FuzzFolder&) = delete;
    FuzzFolder& operator=(const FuzzFolder&) = delete;

    bool made() const { return !path_.empty(); }
    std::string path(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

} // namespace LumoraFuzz

#endif
