/*
 * Opens one NITF file, parses its header and turns each image segment that can be decoded into
 * frames. The frame table is two parallel vectors, segment index and band, so both must always
 * grow together. Lookups go from frame to segment and then into the header's segment list, which
 * owns the parsed image and text objects. The stream must be opened before the header, which is
 * parsed from it.
 */
#include "codecs/geo/nitf/NITFDataSet.h"

#include "codecs/geo/nitf/NITFFileHeader.h"
#include "codecs/geo/nitf/NITFImageHeader.h"
#include "codecs/geo/nitf/NITFJ2K.h"
#include "codecs/geo/nitf/NITFTaggedRecords.h"
#include "codecs/geo/nitf/NITFText.h"
#include "imbra/codec/DataStream.h"
#include "imbra/core/IMBRAException.h"

using namespace Imbra;

namespace {

constexpr int kVQBlockSide = 256;

} // namespace

NITFDataSet::NITFDataSet(const FileSpecifier& file) : file_(file)
{
    try {
        stream_ = std::make_unique<InternalFormatStreamIo>(file_, false);
        header_ = std::make_unique<NITFFileHeader>(*stream_);
    } catch (IMBRAException* exception) {
        ExceptionGuard guard(exception);
        // Without a header, hasValidHeader is false and the frame count stays 0, so the object can
        // still be queried after a failed open.
        header_.reset();
        return;
    }
    if (header_->valid)
        buildFrames();
}

NITFDataSet::~NITFDataSet() = default;

bool NITFDataSet::hasValidHeader() const { return header_ && header_->valid; }

void NITFDataSet::buildFrames()
{
    std::vector<NITFSegmentInfo>& segments = header_->segments;
    for (int i = 0; i < static_cast<int>(segments.size()); ++i) {
        if (segments[static_cast<size_t>(i)].type != NITFImageSegment)
            continue;
        auto image = std::make_unique<NITFImageHeader>(*header_, *stream_, i);
        // The cheap checks come first, because decodable may open a JPEG 2000 code stream.
        if (!image->valid || !image->isSupported() || !decodable(*image))
            continue;
        // A three-colour image in segment 0 and a two-band image in segment 2 give segments 0, 2,
        // 2 and bands -1, 0, 1.
        if (image->isThreeColour()) {
            frameSegments_.push_back(i);
            frameBands_.push_back(-1);
        } else {
            for (int band = 0; band < image->bandCount; ++band) {
                frameSegments_.push_back(i);
                frameBands_.push_back(band);
            }
        }
        // Moved only now, since the band loop above still reads the image.
        segments[static_cast<size_t>(i)].image = std::move(image);
    }
    if (frameSegments_.empty())
        return;
    for (int i = 0; i < static_cast<int>(segments.size()); ++i) {
        // Tried for each segment whatever its type; textSegment checks the type again before it
        // hands a text out.
        auto text = std::make_unique<NITFText>(*header_, *stream_, i);
        if (text->valid)
            segments[static_cast<size_t>(i)].text = std::move(text);
    }
}

// Images the readers can deliver: VQ needs the file's four look-up tables
// and blocks of 256 x 256; JPEG 2000 needs its code stream to open (a
// trial view, closed at once).
bool NITFDataSet::decodable(const NITFImageHeader& header)
{
    switch (header.compressionKind()) {
    case NITFCompression::VectorQuantized:
        return header_->vqTable(0) && header.blockWidth == kVQBlockSide && header.blockHeight == kVQBlockSide;
    case NITFCompression::Jpeg2000:
        // Takes the header itself, as the image has no frame number yet while the table is being
        // built.
        return openJpeg2000(&header) != nullptr;
    default:
        return true;
    }
}

NITFImageHeader* NITFDataSet::imageHeader(int frame) const
{
    const int segment = frameSegment(frame);
    if (segment < 0 || !header_ || segment >= static_cast<int>(header_->segments.size()))
        return nullptr;
    const NITFSegmentInfo& info = header_->segments[static_cast<size_t>(segment)];
    return info.type == NITFImageSegment ? info.image.get() : nullptr;
}

int NITFDataSet::frameBand(int frame) const
{
    // -2 rather than -1, which already stands for a three-colour frame.
    return frame >= 0 && frame < frameCount() ? frameBands_[static_cast<size_t>(frame)] : -2;
}

int NITFDataSet::frameSegment(int frame) const
{
    return frame >= 0 && frame < frameCount() ? frameSegments_[static_cast<size_t>(frame)] : -1;
}

int NITFDataSet::frameOfSegment(int segment) const
{
    for (int frame = 0; frame < frameCount(); ++frame)
        if (frameSegments_[static_cast<size_t>(frame)] == segment)
            return frame;
    // Also the answer for a match at frame 0; comparing frameSegment(0) with the segment tells the
    // two apart.
    return 0;
}

void NITFDataSet::textSegmentIndices(int* out, int max) const
{
    if (!out || !header_)
        return;
    // The count is not returned, and entries of out past the last text segment keep their old
    // values.
    int written = 0;
    for (int i = 0; i < static_cast<int>(header_->segments.size()) && written < max; ++i)
        if (header_->segments[static_cast<size_t>(i)].type == NITFTextSegment)
            out[written++] = i;
}

NITFText* NITFDataSet::textSegment(int segment) const
{
    if (!header_ || segment < 0 || segment >= static_cast<int>(header_->segments.size()))
        return nullptr;
    const NITFSegmentInfo& info = header_->segments[static_cast<size_t>(segment)];
    return info.type == NITFTextSegment ? info.text.get() : nullptr;
}

const unsigned char* NITFDataSet::findExtension(const NITFImageHeader& header, const char* tag, int& length) const
{
    const unsigned char* raw = header.raw.data();
    // The user-defined area is searched first, so its record wins when both areas hold the tag.
    if (const unsigned char* found =
            findTaggedRecord(raw + header.userDefined.start, header.userDefined.length, tag, &length))
        return found;
    return findTaggedRecord(raw + header.extended.start, header.extended.length, tag, &length);
}
