/*
 * Turns a FAST header file into three parsed records and matches the bands it lists with files.
 * The constructor does all the work: the records come first because the expected band size is
 * computed from them, and bands are looked up only when all three records parse and at least one
 * band is listed. The query methods then answer from the stored results without reading files
 * again.
 */
#include "codecs/geo/fast/FastDataSet.h"

#include <algorithm>
#include <memory>

#include "codecs/geo/fast/FastFormatCodec.h"
#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/FileProbe.h"
#include "imbra/codec/ImageFormatCodec.h"

using namespace Imbra;

namespace {

constexpr int64_t kMostExtraBandBytes = 1024;
constexpr int kUtmCode = 26;
constexpr int kStatePlaneCode = 23;
constexpr size_t kDatumPrefix = 5;

// The file's size; -1 when it cannot be opened.
int64_t sizeOfFile(const FileSpecifier& file)
{
    const std::unique_ptr<FormatStreamIo> stream = openFileToRead(file);
    return stream ? stream->seek(0, SeekableDataStreamInterface::FromEnd) : -1;
}

} // namespace

FASTDataSet::FASTDataSet(const FASTFormatCodec& codec, const FileSpecifier& headerFile, int headerKind,
                         CompanionFileResolverInterface* resolver)
    : headerFile_(headerFile), headerKind_(headerKind), valid_(false), answer_(ImageFormatCodec::NotThisFormat)
{
    valid_ = readRecords();
    // A header that parses but lists no band stays valid, yet keeps the answer NotThisFormat set
    // above.
    if (!valid_ || adm_.bandsPresent.empty())
        return;
    answer_ = resolveBands(codec, resolver);
}

// The header file whole, carriage returns dropped: the three records one
// after the other. A file larger than kMaxHeaderBytes is not read, and one
// shorter than the three records is refused.
bool FASTDataSet::readRecords()
{
    const std::unique_ptr<FormatStreamIo> stream = openFileToRead(headerFile_);
    if (!stream)
        return false;
    const int64_t size = stream->seek(0, SeekableDataStreamInterface::FromEnd);
    if (size < 0 || size > kMaxHeaderBytes)
        return false;
    std::string text(static_cast<size_t>(size), '\0');
    if (readFullyAt(*stream, 0, &text[0], static_cast<int>(size)) != size)
        return false;
    // The records are cut at fixed offsets below, so a carriage return left in would shift
    // everything after it. The upper size limit applies to the raw bytes, the lower one to the
    // cleaned text.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    if (text.size() < size_t(kRecords) * FASTHeader::kRecordBytes)
        return false;
    auto record = [&](int index) {
        return text.substr(size_t(index) * FASTHeader::kRecordBytes, FASTHeader::kRecordBytes);
    };
    return adm_.parse(record(0)) && radio_.parse(record(1)) && geo_.parse(record(2));
}

// A band counts as located when its file is found, and as found when that
// file holds pixels x lines bytes, plus at most one byte a line beyond the
// first (1,024 at most).
int FASTDataSet::resolveBands(const FASTFormatCodec& codec, CompanionFileResolverInterface* resolver)
{
    // Held in 64 bits so that the product of pixels and lines is not computed in int.
    const int64_t pixels = adm_.pixelsPerLine;
    const int64_t lines = adm_.linesPerBand[0];
    const int64_t least = pixels * lines;
    // With 6,600 pixels and 6,000 lines, least is 39,600,000 and most is 39,601,024; with 500
    // lines the allowance is only 499 bytes.
    const int64_t most = least + std::min(lines - 1, kMostExtraBandBytes);
    int located = 0;
    for (const FASTBand& band : adm_.bandsPresent) {
        FileSpecifier file;
        if (!codec.findBandFile(band.fileName, headerFile_, file, resolver))
            continue;
        ++located;
        // A file that cannot be opened gives -1, which is below least: the band stays located but
        // is not found.
        const int64_t size = sizeOfFile(file);
        if (size >= least && size <= most)
            foundBands_.push_back(band);
    }
    if (foundBands_.empty())
        return ImageFormatCodec::NotDecodable;
    // Bands that were not located do not count against the product. Of six listed, five located
    // and five found is Decodable, while five located and four found is DamagedFile.
    return numberOfFoundBands() < located ? ImageFormatCodec::DamagedFile : ImageFormatCodec::Decodable;
}

const FASTBand* FASTDataSet::foundBand(int frame) const
{
    return frame >= 0 && frame < numberOfFoundBands() ? &foundBands_[static_cast<size_t>(frame)] : nullptr;
}

bool FASTDataSet::biasAndGain(int frame, double& bias, double& gain) const
{
    const FASTBand* band = foundBand(frame);
    if (!band)
        return false;
    const size_t present = adm_.bandsPresent.size();
    // The radiometric entries follow the order of the bands listed, not of the frames. If bands 1,
    // 2 and 3 are listed and the file of band 2 is missing, frame 1 is band 3 and takes entry 2.
    for (size_t i = 0; i < present && i < size_t(RadioHeader::kEntries); ++i) {
        if (adm_.bandsPresent[i].code == band->code) {
            bias = radio_.entries[i].bias;
            gain = radio_.entries[i].gain;
            return true;
        }
    }
    return false;
}

int FASTDataSet::datumCode() const
{
    static const struct {
        const char* name;
        int code;
    } kDatums[] = {{"NAD27", Nad27}, {"NAD83", Nad83}, {"WGS72", Wgs72}, {"WGS84", Wgs84},
                   {"OldHawaii", OldHawaiian}, {"PuertoRico", PuertoRico}};
    // Only the first five characters are compared, with letter case: "OldHa" is enough for
    // OldHawaiian, while "NAD" matches nothing.
    const std::string prefix = geo_.datum.substr(0, kDatumPrefix);
    for (const auto& datum : kDatums)
        if (!prefix.empty() && prefix == std::string(datum.name).substr(0, kDatumPrefix))
            return datum.code;
    return UnknownDatum;
}

int FASTDataSet::projectionKind() const
{
    if (geo_.projectionCode == kUtmCode)
        return UtmKind;
    return geo_.projectionCode == kStatePlaneCode ? StatePlaneKind : OtherKind;
}
