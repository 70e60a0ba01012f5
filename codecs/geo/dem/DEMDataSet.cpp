/*
 * Reads an elevation file piece by piece and writes data sets out. The file constructor parses
 * just the header; findNextProfile then walks the profiles in file order, noting offsets and
 * fields without elevations, because a profile's start is known only once the one before it is
 * parsed. withElevations returns to a noted offset for the full data and keeps recent results in a
 * small cache, while computeGrid works from the fields alone. A set without a stream, such as a
 * built one, serves its profiles from memory, and write handles both kinds through profile().
 */
#include "codecs/geo/dem/DEMDataSet.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "codecs/geo/dem/DEMHeader.h"
#include "codecs/geo/dem/DEMProfile.h"
#include "codecs/geo/dem/DemRecord.h"
#include "codecs/geo/dem/DemRecordWriter.h"
#include "imbra/codec/CodecErrors.h"
#include "imbra/codec/DataStream.h"
#include "imbra/codec/FileProbe.h"
#include "imbra/codec/OutputFileGuard.h"

using namespace Imbra;

namespace {

constexpr double kUnknown = 1.7976931348623157e308;
// The tallest grid whose rows of 32-bit samples an iterator can hand out.
constexpr int64_t kLargestGridRows = std::numeric_limits<int>::max() / 4;

// NaN and infinity fail the first test, so later divisions by the resolution stay meaningful.
bool isPositiveNumber(double v) { return std::isfinite(v) && v > 0; }

} // namespace

DEMDataSet::DEMDataSet()
    : valid_(false), fileSize_(0), searchOffset_(0), uses_(0), cursor_(0), gridComputed_(false), gridKnown_(false),
      gridRows_(-1), firstX_(0), lowestY_(0)
{}

DEMDataSet::DEMDataSet(const FileSpecifier& file) : DEMDataSet()
{
    std::unique_ptr<FormatStreamIo> stream = openFileToRead(file);
    if (!stream)
        return;
    std::unique_ptr<DEMHeader> header(new (std::nothrow) DEMHeader());
    const bool parsed = header && resultOr(false, [&] { return header->parse(*stream); });
    if (!parsed)
        return;
    // The header ends here and the profiles begin. Measuring the size moves the stream, so it is
    // put back, and a failed seek leaves the data set invalid.
    const int64_t here = stream->seek(0, SeekableDataStreamInterface::FromCurrent);
    fileSize_ = stream->seek(0, SeekableDataStreamInterface::FromEnd);
    if (here < 0 || fileSize_ < here || stream->seek(here, SeekableDataStreamInterface::FromStart) != here)
        return;
    // The reader refers to the stream object itself; moving the owning pointer into stream_ below
    // does not relocate that object.
    records_.reset(new (std::nothrow) DemRecordReader(*stream, here));
    if (!records_)
        return;
    header_ = std::move(header);
    stream_ = std::move(stream);
    searchOffset_ = here;
    valid_ = true;
}

DEMDataSet::~DEMDataSet() = default;

int64_t DEMDataSet::numberOfProfiles() const { return valid_ && header_ ? header_->numberOfProfiles() : 0; }

bool DEMDataSet::findNextProfile()
{
    if (unreadable_ || !stream_)
        return false;
    try {
        std::unique_ptr<DEMProfile> next(new DEMProfile(*header_));
        records_->moveTo(searchOffset_);
        // The last argument leaves the elevations out; the length limits parsing to what remains
        // of the file.
        const bool parsed = next->parse(*records_, fileSize_ - searchOffset_, false);
        if (!parsed) {
            // Where the next profile would begin is unknown: none after this one is read.
            unreadable_ = std::move(next);
            return false;
        }
        offsets_.push_back(searchOffset_);
        profiles_.push_back(std::move(next));
        searchOffset_ = records_->position();
    } catch (const std::bad_alloc&) {
        // Lack of memory does not set unreadable_, so a later call may try again.
        return false;
    }
    return true;
}

const DEMProfile* DEMDataSet::found(int index)
{
    // Past an unreadable profile, every index yields that same invalid profile. Null means that
    // memory ran out or that a set without a stream has no such profile.
    while (static_cast<int>(profiles_.size()) <= index) {
        if (!findNextProfile())
            return unreadable_.get();
    }
    return profiles_[static_cast<size_t>(index)].get();
}

const DEMProfile* DEMDataSet::withElevations(int index)
{
    KeptProfile* slot = nullptr;
    for (KeptProfile& kept : kept_) {
        if (kept.index == index) {
            kept.lastUse = ++uses_;
            return kept.profile.get();
        }
        // After a full pass without a match, slot is the entry unused for longest, the one to
        // replace when the cache is full.
        if (!slot || kept.lastUse < slot->lastUse)
            slot = &kept;
    }
    try {
        std::unique_ptr<DEMProfile> read(new DEMProfile(*header_));
        const int64_t offset = offsets_[static_cast<size_t>(index)];
        records_->moveTo(offset);
        // A profile that no longer reads (the file changed) stays invalid.
        read->parse(*records_, fileSize_ - offset, true);
        if (kept_.size() < size_t(kKeptProfiles)) {
            kept_.emplace_back();
            slot = &kept_.back();
        }
        slot->index = index;
        slot->lastUse = ++uses_;
        // Destroys the profile held in a reused slot, so a pointer handed out for it earlier must
        // no longer be used.
        slot->profile = std::move(read);
        return slot->profile.get();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

const DEMProfile* DEMDataSet::profile(int index)
{
    if (!valid_ || index < 0 || index >= numberOfProfiles())
        return nullptr;
    // Comes first because it also makes sure that the offset withElevations needs has been
    // recorded.
    const DEMProfile* fields = found(index);
    if (!fields || !stream_ || fields == unreadable_.get())
        return fields;
    return withElevations(index);
}

bool DEMDataSet::nextProfile()
{
    // An unreadable profile is not null and so still advances the cursor; callers have to test
    // isValid().
    if (!valid_ || cursor_ >= numberOfProfiles() || !found(cursor_))
        return false;
    ++cursor_;
    return true;
}

bool DEMDataSet::computeGrid()
{
    const DemHeaderFields& f = header_->fields();
    const int64_t count = numberOfProfiles();
    // Every profile takes at least one character of the file.
    if (count < 1 || count > std::numeric_limits<int>::max() || count > fileSize_)
        return false;
    if (!isPositiveNumber(f.xResolution) || !isPositiveNumber(f.yResolution))
        return false;
    // The walk below uses the public cursor, so the caller's position is saved and put back on
    // success and failure alike.
    const int saved = cursor_;
    cursor_ = 0;
    double y0 = 0;
    int64_t lowestOffset = 0, highestTop = 0, elevations = 0;
    bool ok = true;
    for (int64_t i = 0; i < count && ok; ++i) {
        if (!nextProfile()) {
            ok = false;
            break;
        }
        // Takes the fields from found() rather than profile(), which would read every elevation in
        // the file.
        const DEMProfile* p = found(cursor_ - 1);
        const Point2d& at = p->firstPosition();
        if (!p->isValid() || !std::isfinite(at.x) || !std::isfinite(at.y)) {
            ok = false;
            break;
        }
        int64_t offset = 0;
        if (i == 0) {
            y0 = at.y;
            firstX_ = at.x;
            lowestY_ = at.y;
            lowestOffset = highestTop = 0;
        } else {
            // Rows are counted from the first profile's start: with y0 at 1000 and a resolution of
            // 30, a start at 1090 gives 3 and one at 940 gives -2. If each of the three holds 10
            // elevations, the grid reaches from -2 to 13 and has 15 rows.
            const double rows = std::trunc((at.y - y0) / f.yResolution);
            // The negated form also catches NaN, and the bound keeps the cast below within range.
            if (!(std::fabs(rows) <= double(kLargestGridRows))) {
                ok = false;
                break;
            }
            offset = static_cast<int64_t>(rows);
            lowestY_ = std::min(lowestY_, at.y);
        }
        lowestOffset = std::min(lowestOffset, offset);
        highestTop = std::max(highestTop, offset + p->elevationCount());
        elevations += p->elevationCount();
    }
    cursor_ = saved;
    // Every grid row holds an elevation of some profile: a grid taller than
    // all the elevations together has rows that no profile reaches.
    const int64_t rows = highestTop - lowestOffset;
    if (!ok || rows > kLargestGridRows || rows > elevations)
        return false;
    gridRows_ = static_cast<int>(rows);
    return true;
}

void DEMDataSet::gridSize(int& rows, int& columns)
{
    // Both stay -1 when the size cannot be told; groundExtent relies on that.
    rows = columns = -1;
    if (!valid_)
        return;
    if (!gridComputed_) {
        gridKnown_ = computeGrid();
        // An unreadable profile is not remembered: a later call tries again.
        gridComputed_ = gridKnown_;
    }
    if (!gridKnown_)
        return;
    rows = gridRows_;
    // The cast fits because computeGrid has turned down larger counts.
    columns = static_cast<int>(numberOfProfiles());
}

void DEMDataSet::groundExtent(double& xMin, double& yMin, double& xMax, double& yMax)
{
    int rows = 0, columns = 0;
    gridSize(rows, columns);
    if (rows < 0) {
        xMin = yMin = xMax = yMax = kUnknown;
        return;
    }
    const DemHeaderFields& f = header_->fields();
    // Positions are cell centres, so the extent starts half a cell further out: a first x of 105
    // with a resolution of 10 and five columns covers 100 to 150.
    xMin = firstX_ - f.xResolution / 2;
    yMin = lowestY_ - f.yResolution / 2;
    xMax = xMin + columns * f.xResolution;
    yMax = yMin + rows * f.yResolution;
}

bool DEMDataSet::write(const FileSpecifier& target)
{
    if (!valid_ || !header_)
        return false;
    return resultOr(false, [&] {
        OutputFileGuard output(target);
        if (!output.stream().open(DataStreamInterface::Writing) || !writeTo(output.stream()))
            return false;
        // Reached only once every record has been written; all failures return before it.
        output.keep();
        return true;
    });
}

bool DEMDataSet::writeTo(SeekableDataStreamInterface& stream)
{
    DemRecord record;
    formatHeaderRecord(*header_, record);
    if (!stream.write(DemRecord::Length, record.data()))
        return false;
    const int64_t count = numberOfProfiles();
    for (int64_t i = 0; i < count; ++i) {
        // Fetched anew for each step, since a later call may evict this profile from the cache.
        const DEMProfile* p = profile(static_cast<int>(i));
        if (!p || !p->isValid() || !writeProfileRecords(*p, header_->fields().zResolution, stream))
            return false;
    }
    // The accuracy record is optional and comes after the last profile.
    if (header_->fields().accuracy) {
        formatAccuracyRecord(*header_, record);
        if (!stream.write(DemRecord::Length, record.data()))
            return false;
    }
    return true;
}
