/*
 * Finds the directory and member files of an Arc/Info binary grid and decides whether a path leads
 * to such a grid. A path to the directory or to an .adf file in it is first reduced to the
 * directory by baiGridDirectory; baiGridMember then turns each fixed name into the path present on
 * disk, whatever its case. isBAIGridDirectory combines both and looks only at leading bytes and
 * file lengths, decoding nothing. Directory scans use error codes, so an unreadable folder ends
 * the scan instead of throwing.
 */
#include "codecs/geo/arcinfo-binary-grid/BAIGridDirectory.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "codecs/geo/GeoText.h"
#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/CodecErrors.h"
#include "imbra/codec/DataStream.h"
#include "imbra/core/FileSpecifier.h"
#include "imbra/core/TextConversion.h"

using namespace Imbra;

namespace BAIGridFiles {
const char* const Header = "hdr.adf";
const char* const Bounds = "dblbnd.adf";
const char* const Statistics = "sta.adf";
const char* const Tiles = "w001001.adf";
const char* const TileIndex = "w001001x.adf";
const char* const Projection = "prj.adf";
const char* const ValueTable = "vat.adf";
} // namespace BAIGridFiles

namespace {

constexpr char kHeaderMagic[8] = {'G', 'R', 'I', 'D', '1', '.', '2', '\0'};
constexpr unsigned char kTileFileMagic[6] = {0x00, 0x00, 0x27, 0x0A, 0xFF, 0xFF};
constexpr int64_t kBoundsBytes = 32;
constexpr int64_t kStatisticsBytes = 32;

FileSpecifier specifierOf(const std::string& path) { return FileSpecifier(utf16Buffer(path), FileSpecifier::FilePath); }

// Runs the check on the member opened for reading; false when it cannot be opened.
template <class Check>
bool memberPasses(const std::string& directory, const char* name, Check&& check)
{
    return resultOr(false, [&] {
        // The stream lives only for this check, so the member is closed again before the next one
        // is tested.
        InternalFormatStreamIo stream(specifierOf(baiGridMember(directory, name)), false);
        return stream.open(DataStreamInterface::Reading) && check(stream);
    });
}

bool beginsWith(SeekableDataStreamInterface& stream, const void* magic, int count)
{
    unsigned char head[8] = {};
    // Eight bytes are read whatever the count, so a shorter file fails even for the six-byte
    // start, and count must not exceed 8.
    return readFully(stream, head, 8) == 8 && std::memcmp(head, magic, static_cast<size_t>(count)) == 0;
}

bool hasLength(SeekableDataStreamInterface& stream, int64_t length)
{
    // Seeking to the end answers the position reached, which is the file's length.
    return stream.seek(0, SeekableDataStreamInterface::FromEnd) == length;
}

} // namespace

std::string baiGridDirectory(const FileSpecifier& file)
{
    if (file.type() != FileSpecifier::FilePath || file.path().isEmpty())
        return std::string();
    const std::u16string path = utf16Text(file.path());
    const std::string text = utf16ToUtf8(path);
    // The length test comes first so that the substr position cannot go below zero: UTF-8 text has
    // at least as many bytes as the path has UTF-16 units.
    if (path.size() < 4 || !GeoText::equalIgnoringCase(text.substr(text.size() - 4), ".adf"))
        return text;
    // Either kind of separator ends the directory part: "grids/dem/hdr.adf" gives "grids/dem", and
    // a bare "hdr.adf" falls through to the current directory.
    for (size_t at = path.size() - 1; at >= 1; --at)
        if (path[at] == u'/' || path[at] == u'\\')
            return utf16ToUtf8(path.substr(0, at));
    return ".";
}

std::string baiGridMember(const std::string& directory, const char* name)
{
    const std::string exact = directory + "/" + name;
    std::error_code error;
    // The exact name wins without a scan. symlink_status looks at the link itself, so a link
    // counts as present even when its target is gone.
    if (std::filesystem::exists(std::filesystem::symlink_status(exact, error)))
        return exact;
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        const std::string entry = it->path().filename().string();
        if (GeoText::equalIgnoringCase(entry, name))
            return directory + "/" + entry;
    }
    // With no match the plain name is returned, so the failure shows up when the caller opens it.
    return exact;
}

bool isBAIGridDirectory(const FileSpecifier& file)
{
    const std::string directory = baiGridDirectory(file);
    if (directory.empty())
        return false;
    auto startsAsTiles = [](SeekableDataStreamInterface& s) { return beginsWith(s, kTileFileMagic, 6); };
    // The checks run in order and the first failure ends them, so a directory without a fitting
    // header costs one open at most.
    return memberPasses(directory, BAIGridFiles::Header,
                        [](SeekableDataStreamInterface& s) { return beginsWith(s, kHeaderMagic, 8); }) &&
           memberPasses(directory, BAIGridFiles::Bounds,
                        [](SeekableDataStreamInterface& s) { return hasLength(s, kBoundsBytes); }) &&
           memberPasses(directory, BAIGridFiles::Statistics,
                        [](SeekableDataStreamInterface& s) { return hasLength(s, kStatisticsBytes); }) &&
           memberPasses(directory, BAIGridFiles::Tiles, startsAsTiles) &&
           memberPasses(directory, BAIGridFiles::TileIndex, startsAsTiles);
}

std::vector<std::string> listDirectoryFiles(const std::string& directory)
{
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        // A separate error code keeps one entry whose size cannot be read from ending the whole
        // scan; that entry is left out, like empty files.
        std::error_code sizeError;
        const uintmax_t size = std::filesystem::file_size(it->path(), sizeError);
        if (!sizeError && size != 0)
            names.push_back(it->path().filename().string());
    }
    return names;
}
