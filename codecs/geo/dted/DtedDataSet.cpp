/*
 * Opens a DTED file, judges it by its header records and serves its elevation profiles. The
 * constructor reads the header first and notes where the stream then stands; every profile offset
 * is computed from that position. Profiles are loaded on demand into slots the data set owns, and
 * the stream is kept only when the data set is valid. Size, extent and the header text come from
 * the parsed header alone.
 */
#include "codecs/geo/dted/DtedDataSet.h"

#include <cstdio>

#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/CodecErrors.h"
#include "imbra/codec/DataStream.h"

using namespace Imbra;

namespace {

constexpr int kRecordPrefixBytes = 8;
constexpr int kRecordSuffixBytes = 4;
constexpr int kDescriptionLine = 80;
constexpr double kNoExtent = 3.4028234663852886e38;

// Two bytes a post plus 12 around them: 1201 points take 2402 + 12 = 2414 bytes. The result is
// 64-bit so that the file offsets multiplied from it in DtedDataSet::profile are too.
int64_t recordBytesOf(int points) { return 2 * int64_t(points) + kRecordPrefixBytes + kRecordSuffixBytes; }

// An elevation in sign and magnitude: bit 15 the sign, bits 0 to 14 the magnitude.
int16_t signAndMagnitude(const unsigned char* p)
{
    // The bytes 80 05 give -5, where two's complement would give -32763. FF FF gives -32767, which
    // is DtedProfile::Void.
    const int magnitude = (p[0] & 0x7F) << 8 | p[1];
    return static_cast<int16_t>(p[0] & 0x80 ? -magnitude : magnitude);
}

// One description line, cut to its limit.
template <class... Values>
void addLine(std::string& out, const char* format, Values... values)
{
    // The extra byte holds the terminator, so at most 80 characters are added, with the line end
    // counted among them.
    char line[kDescriptionLine + 1];
    std::snprintf(line, sizeof line, format, values...);
    out += line;
}

std::string dateText(const DtedDate& date)
{
    char text[40];
    std::snprintf(text, sizeof text, "%d %d %d", date.year, date.month, date.day);
    return text;
}

std::string angleText(const DtedAngle& angle)
{
    char text[48];
    std::snprintf(text, sizeof text, "%d %d' %.4f\"", angle.degrees, angle.minutes, angle.seconds);
    return text;
}

} // namespace

// --- profiles

DtedProfile::DtedProfile(const unsigned char* record, int64_t recordBytes, int points)
    : valid_(false), blockCount_(0), longitudeCount_(0), latitudeCount_(0)
{
    // Tested before any byte of the record is used. A short or failed read thus leaves a profile
    // with zero counts, no elevations and points() of 0.
    if (points < 1 || recordBytes < recordBytesOf(points))
        return;
    // Three bytes, high byte first, after the record's first byte: 00 01 02 gives 258.
    blockCount_ = static_cast<int>(uint32_t(record[1]) << 16 | uint32_t(record[2]) << 8 | record[3]);
    longitudeCount_ = bigEndian16(record + 4);
    latitudeCount_ = bigEndian16(record + 6);
    elevations_.resize(static_cast<size_t>(points));
    for (int i = 0; i < points; ++i)
        elevations_[static_cast<size_t>(i)] = signAndMagnitude(record + kRecordPrefixBytes + 2 * i);
    valid_ = true;
}

int16_t DtedProfile::elevation(int index) const
{
    return valid_ && index >= 0 && index < points() ? elevations_[static_cast<size_t>(index)] : Void;
}

std::string DtedProfile::describe(bool withElevations) const
{
    if (!valid_)
        return "DTED Profile is not valid";
    std::string out;
    addLine(out, "Profile%d : (OriginX = %d, OriginY = %d) \n", blockCount_, longitudeCount_, latitudeCount_);
    if (!withElevations)
        return out;
    out += "Elevations:\n";
    for (int16_t value : elevations_) {
        if (value == Void)
            out += "VOID (no data)  ";
        else
            addLine(out, "%d ", value);
    }
    out += "\n";
    return out;
}

// --- the data set

DtedDataSet::DtedDataSet(const FileSpecifier& file) : valid_(false), header_(new DtedHeader()), firstProfileAt_(0)
{
    stream_ = resultOr(std::unique_ptr<InternalFormatStreamIo>(), [&] {
        return std::unique_ptr<InternalFormatStreamIo>(new InternalFormatStreamIo(file, false));
    });
    // A null stream and a failed open end alike: the data set stays invalid, and header() still
    // refers to a header with its default values.
    if (!stream_ || !stream_->open(DataStreamInterface::Reading)) {
        stream_.reset();
        return;
    }
    header_->read(*stream_);
    // A cell without posts along either axis is not DTED.
    valid_ = header_->valid && header_->latitudeLines >= 1 && header_->longitudeLines >= 1;
    if (!valid_) {
        stream_.reset();
        return;
    }
    // A seek by zero yields the current position, just after the ACC record. It cannot be a
    // constant because the number of leading VOL and HDR records varies, and it must be taken
    // before any profile is read.
    firstProfileAt_ = stream_->seek(0, SeekableDataStreamInterface::FromCurrent);
}

DtedDataSet::~DtedDataSet() = default;

void DtedDataSet::size(int& columns, int& rows) const
{
    columns = valid_ ? header_->latitudeLines : -1;
    rows = valid_ ? header_->longitudeLines : -1;
}

void DtedDataSet::extent(double& west, double& south, double& east, double& north) const
{
    if (!valid_) {
        west = south = east = north = kNoExtent;
        return;
    }
    const DtedHeader& h = *header_;
    west = h.originLongitude() - h.longitudeInterval / 2;
    south = h.originLatitude() - h.latitudeInterval / 2;
    east = west + h.longitudeLines * h.longitudeInterval;
    north = south + h.latitudeLines * h.latitudeInterval;
}

const DtedProfile* DtedDataSet::profile(int index)
{
    if (!valid_ || index < 0 || index >= header_->longitudeLines)
        return nullptr;
    // Sized once, at the first valid request, with a null slot for each longitude line; a null
    // slot means not read yet.
    if (profiles_.empty())
        profiles_.resize(static_cast<size_t>(header_->longitudeLines));
    const int points = header_->latitudeLines;
    const int64_t recordBytes = recordBytesOf(points);
    std::vector<unsigned char> record;
    // Starts at the first profile to keep the reads in file order and passes over filled slots. A
    // first call for index 5 reads six records, and a later call for 6 reads one more.
    for (int k = 0; k <= index; ++k) {
        std::unique_ptr<DtedProfile>& slot = profiles_[static_cast<size_t>(k)];
        if (slot)
            continue;
        record.resize(static_cast<size_t>(recordBytes));
        const int got =
            readFullyAt(*stream_, firstProfileAt_ + k * recordBytes, record.data(), static_cast<int>(recordBytes));
        // A short read fills the slot too, with an invalid profile, so that record is not tried
        // again. Callers get a non-null pointer and must ask isValid(). The data set keeps
        // ownership, and the pointer lasts as long as it does.
        slot.reset(new DtedProfile(record.data(), got, points));
    }
    return profiles_[static_cast<size_t>(index)].get();
}

std::string DtedDataSet::describeHeader() const
{
    if (!valid_)
        return "DTED Header is not valid";
    const DtedHeader& h = *header_;
    std::string out;
    addLine(out, "Security Code = %s \n", h.securityCode.c_str());
    addLine(out, "Product Level = %s \n", h.productLevel.c_str());
    addLine(out, "Data Edition Number = %s \n", h.dataEditionNumber.c_str());
    addLine(out, "Match/Merge Version = %s \n", h.matchMergeVersion.c_str());
    // The temporary string lives until the end of the whole statement, so its characters are still
    // there while addLine formats them. Storing the c_str() in a variable first would leave it
    // dangling.
    addLine(out, "Maintenance Date = %s \n", dateText(h.maintenanceDate).c_str());
    addLine(out, "Match/Merge Date = %s \n", dateText(h.matchMergeDate).c_str());
    addLine(out, "Maintanence Description Code = %s \n", h.maintenanceDescription.c_str());
    addLine(out, "Producer Code = %s \n", h.producerCode.c_str());
    addLine(out, "Product Specification = %s \n", h.productSpecification.c_str());
    addLine(out, "Amendment Number = %s \n", h.amendmentNumber.c_str());
    addLine(out, "Date of Product Specification = %s \n", dateText(h.productSpecificationDate).c_str());
    addLine(out, "Vertical Datum = %s \n", h.verticalDatum.c_str());
    addLine(out, "Horizontal Datum = %s \n", h.horizontalDatum.c_str());
    addLine(out, "Compilation Date = %s \n", dateText(h.compilationDate).c_str());
    addLine(out, "Origin of data = (%s, %s) \n", angleText(h.latitudeOrigin).c_str(),
            angleText(h.longitudeOrigin).c_str());
    static const char* const kCorners[4] = {"South-West = (%s, %s) \n", "North-West = (%s, %s) \n",
                                            "North-Eest = (%s, %s) \n", "South-Eest = (%s, %s) \n"};
    // The titles follow the order of the header's corner arrays: south-west, north-west,
    // north-east, south-east.
    for (int corner = 0; corner < 4; ++corner)
        addLine(out, kCorners[corner], angleText(h.cornerLatitudes[corner]).c_str(),
                angleText(h.cornerLongitudes[corner]).c_str());
    addLine(out, "Rotation Angle = %f \n", h.orientation);
    addLine(out, "Longitude data interval = %f \n", h.longitudeInterval);
    addLine(out, "Latitude data interval = %f \n", h.latitudeInterval);
    addLine(out, "Number of Latitude lines = %d \n", h.latitudeLines);
    addLine(out, "Number of Longitude lines = %d \n", h.longitudeLines);
    // Each accuracy line appears only when its field held a number, so the number of lines differs
    // between files.
    if (h.hasAbsoluteHorizontalAccuracy)
        addLine(out, "Absolute Hori Accuracy = %d \n", h.absoluteHorizontalAccuracy);
    if (h.hasAbsoluteVerticalAccuracy)
        addLine(out, "Absolute Vert Accuracy = %d \n", h.absoluteVerticalAccuracy);
    if (h.hasRelativeHorizontalAccuracy)
        addLine(out, "Relative Hori Accuracy = %d \n", h.relativeHorizontalAccuracy);
    if (h.hasRelativeVerticalAccuracy)
        addLine(out, "Relative Vert Accuracy = %d \n", h.relativeVerticalAccuracy);
    addLine(out, "Number Of SubRegions = %d \n", h.subregions);
    return out;
}
