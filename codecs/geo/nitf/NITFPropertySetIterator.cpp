/*
 * Turns the file header and one frame's image header into a set of NITF properties. The entry
 * function checks that both headers exist, then a short-lived Builder runs its steps in a fixed
 * order, from the header fields through pad value and extensions to text segments and
 * correlations. Each step makes property objects locally and hands their addresses to the set,
 * which the Builder owns until build() releases it to the caller. Optional items are left out when
 * the data lacks them, while plain header fields are added even when empty.
 */
#include "codecs/geo/nitf/NITFPropertySetIterator.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codecs/geo/nitf/NITFCorrelation.h"
#include "codecs/geo/nitf/NITFDataSet.h"
#include "codecs/geo/nitf/NITFExtensionProperties.h"
#include "codecs/geo/nitf/NITFFieldText.h"
#include "codecs/geo/nitf/NITFFileHeader.h"
#include "codecs/geo/nitf/NITFImageHeader.h"
#include "codecs/geo/nitf/NITFProperty.h"
#include "codecs/geo/nitf/NITFText.h"
#include "imbra/codec/CodecMemory.h"
#include "imbra/codec/FormatCodecProperty.h"

using namespace Imbra;

namespace {

// Second attributes: 3 for what the file header holds, 1 for the image's.
constexpr int kFileLevel = 3, kImageLevel = 1;
constexpr int kCategoryCount = 30;
// All the members of the category set share this number; they differ by name and position.
constexpr int kCategoryNumber = 37;
// The 30 names are consecutive messages, 24185 to 24214. They share the one description just
// before them, so the rule that a description follows its name does not hold here.
constexpr int kCategoryDescription = 24184, kFirstCategoryName = 24185;
// The image is attached to the segment of this display level.
constexpr int kAttachedToImage = 3;
// Both look-up table colours carry this number, so it cannot tell them apart; their usage and name
// do.
constexpr int kLutColourNumber = 0;

// The number of a property and its name; the description is the next text.
struct Described {
    int number;
    int nameId;
};

// Name ids are even and the description is the odd id after it: the file version has name 24104
// and description 24105. A new entry needs its two messages in that order.
constexpr Described kFileVersion{1, 24104}, kComplexityLevel{2, 24106}, kStation{3, 24108}, kFileDate{4, 24110},
    kBackground{6, 24116}, kOriginatorName{7, 24118}, kOriginatorPhone{8, 24120}, kImageCount{9, 24256},
    kBandRepresentation{10, 24258}, kSegmentIndex{11, 24260}, kImageDate{12, 24122}, kImageIdentifier{13, 24124},
    kImageTitle{14, 24126}, kTarget{15, 24128}, kRepresentation{16, 24130}, kCategory{17, 24132},
    kCommentCount{18, 24134}, kComments{19, 24136}, kImageMode{20, 24158}, kCompression{21, 24160},
    kCompressionRate{22, 24242}, kBlocksPerRow{23, 24138}, kBlocksPerColumn{24, 24140}, kBlockWidth{25, 24142},
    kBlockHeight{26, 24144}, kActualBits{27, 24146}, kBits{28, 24148}, kDisplayLevel{29, 24150},
    kAttachmentLevel{30, 24152}, kLocation{31, 24154}, kMagnification{32, 24156}, kPadValue{39, 24168},
    kSampleFormat{42, 24170}, kTextSegment{44, 24244};
constexpr int kLutBackgroundName = 24162, kLutForegroundName = 24164;

// Collects the properties of one frame. It keeps references to the data set and the headers, so
// these must outlive it. The set sits in a unique_ptr, so an exception in any step frees it.
class Builder {
public:
    Builder(NITFDataSet& dataSet, int frame, const NITFFileHeader& file, const NITFImageHeader& image)
        : dataSet_(dataSet), frame_(frame), file_(file), image_(image), band_(dataSet.frameBand(frame)),
          set_(new NITFPropertySetIterator())
    {}

    // Can run only once per Builder: release() gives the set away and leaves set_ null. The caller
    // must delete the result.
    NITFPropertySetIterator* build()
    {
        addFileHeader();
        addImageHeader();
        addLutColours();
        add<NITFSampleFormat>(kSampleFormat.number, sampleFormat(), kSampleFormat.nameId, kSampleFormat.nameId + 1,
                              true);
        addPadValue();
        addExtensions();
        addTextSegments();
        addCorrelations();
        return set_.release();
    }

private:
    // Constructs the property as a local and passes its address. The object is gone when this
    // returns, so the code relies on the set not keeping the pointer.
    template <class Property, class... Arguments>
    void add(Arguments&&... arguments)
    {
        const Property property(std::forward<Arguments>(arguments)...);
        set_->add(&property);
    }
    // The level becomes the second attribute, which separates file properties from image
    // properties. Optional texts pass false for the first flag.
    void addText(const Described& what, const std::string& value, int level, bool firstFlag = true)
    {
        add<NITFStringProperty>(what.number, value, what.nameId, what.nameId + 1, firstFlag, level);
    }
    void addInteger(const Described& what, int64_t value, int level)
    {
        add<NITFIntProperty>(what.number, static_cast<int>(value), what.nameId, what.nameId + 1, true, level);
    }
    void addDate(const Described& what, const std::string& value, int level)
    {
        add<NITFDateTimeProperty>(what.number, value, what.nameId, what.nameId + 1, true, level);
    }

    void addFileHeader()
    {
        const StringList& metadata = file_.metadata;
        addText(kFileVersion, file_.version, kFileLevel);
        addInteger(kComplexityLevel, fieldNumber(listFetchValue(metadata, "NITF_CLEVEL").c_str()), kFileLevel);
        addText(kStation, listFetchValue(metadata, "NITF_OSTAID"), kFileLevel);
        addDate(kFileDate, listFetchValue(metadata, "NITF_FDT"), kFileLevel);
        // NITF 2.0 headers have no background colour: it reads black.
        int red = 0, green = 0, blue = 0;
        // sscanf stops at the first mismatch and leaves the remaining variables alone, which is
        // why they start at 0. "000,128,255" gives 0, 128, 255, and an empty text leaves black.
        std::sscanf(listFetchValue(metadata, "NITF_FBKGC").c_str(), "%3d,%3d,%3d", &red, &green, &blue);
        add<NITFFileColorProperty>(kBackground.number, red, green, blue, FormatCodecColorProperty::BackgroundColor,
                                   kBackground.nameId, kBackground.nameId + 1, true, kFileLevel);
        addText(kOriginatorName, listFetchValue(metadata, "NITF_ONAME"), kFileLevel);
        addText(kOriginatorPhone, listFetchValue(metadata, "NITF_OPHONE"), kFileLevel);
        addInteger(kImageCount, file_.segmentCount(NITFImageSegment), kFileLevel);
    }

    void addImageHeader()
    {
        const StringList& metadata = image_.metadata;
        // A frame tied to one band reports that band's representation, other frames that of the
        // whole image. The sign test also keeps a negative band from becoming a huge index.
        addText(kBandRepresentation,
                band_ >= 0 ? image_.bands[size_t(band_)].representation : image_.representationText, kImageLevel);
        addInteger(kSegmentIndex, image_.segmentIndex, kImageLevel);
        addDate(kImageDate, listFetchValue(metadata, "NITF_IDATIM"), kImageLevel);
        addText(kImageIdentifier, listFetchValue(metadata, "NITF_IID1"), kImageLevel);
        addText(kImageTitle, listFetchValue(metadata, "NITF_IID2"), kImageLevel);
        addText(kTarget, listFetchValue(metadata, "NITF_TGTID"), kImageLevel);
        addText(kRepresentation, image_.representationText, kImageLevel);
        addCategory();
        addInteger(kCommentCount, image_.commentCount, kImageLevel);
        // The count above is added even when it is 0, so a reader can tell "no comments" from the
        // count alone; the text property then does not exist.
        if (image_.commentCount > 0)
            addText(kComments, image_.comments, kImageLevel, false);
        addText(kCompression, image_.compression, kImageLevel);
        // Present only when the header gives a rate, hence the false first flag.
        if (!image_.compressionRate.empty())
            addText(kCompressionRate, image_.compressionRate, kImageLevel, false);
        addInteger(kBlocksPerRow, image_.blocksPerRow, kImageLevel);
        addInteger(kBlocksPerColumn, image_.blocksPerColumn, kImageLevel);
        addInteger(kBlockWidth, image_.blockWidth, kImageLevel);
        addInteger(kBlockHeight, image_.blockHeight, kImageLevel);
        addInteger(kActualBits, image_.actualBitsPerPixel, kImageLevel);
        addInteger(kBits, image_.bitsPerPixel, kImageLevel);
        addInteger(kDisplayLevel, image_.displayLevel, kImageLevel);
        add<NITFAttachmentLevel>(kAttachmentLevel.number, kAttachedToImage, attachedFrame(), kAttachmentLevel.nameId,
                                 kAttachmentLevel.nameId + 1, true, kImageLevel);
        // Column first, then row, to match the x and y of the point.
        add<NITFPointProperty>(kLocation.number, double(image_.locationColumn), double(image_.locationRow),
                               kLocation.nameId, kLocation.nameId + 1, true, kImageLevel);
        add<NITFDoubleProperty>(kMagnification.number, image_.magnification, kMagnification.nameId,
                                kMagnification.nameId + 1, true, kImageLevel);
        addText(kImageMode, std::string(1, image_.imageModeCharacter), kImageLevel);
    }

    void addCategory()
    {
        NITFExclusivePropertySet category(kCategory.number, kCategory.nameId, kCategory.nameId + 1, true, kImageLevel);
        // Position in the set stands for the category code, because image_.category goes to
        // choose() unchanged. Inserting or reordering names would make existing codes select the
        // wrong member.
        for (int k = 0; k < kCategoryCount; ++k) {
            const NITFVoidProperty member(kCategoryNumber, kFirstCategoryName + k, kCategoryDescription, true,
                                          kImageLevel);
            category.addMember(&member);
        }
        category.choose(image_.category);
        set_->add(&category);
    }

    // IALVL is the display level of the segment the image is attached to:
    // the first frame of the image of that display level, 0 when none.
    int attachedFrame() const
    {
        // A level below 1 means there is no attachment. The result is then 0, the same as for an
        // image attached to frame 0, so callers cannot tell the two apart.
        if (image_.attachmentLevel < 1)
            return 0;
        // Several frames can belong to one image, and the lowest wins. If frames 0 and 1 have
        // display level 1 and frames 2 and 3 have level 2, attachment level 2 gives frame 2.
        for (int frame = 0; frame < dataSet_.frameCount(); ++frame) {
            const NITFImageHeader* header = dataSet_.imageHeader(frame);
            if (header && header->displayLevel == image_.attachmentLevel)
                return frame;
        }
        return 0;
    }

    // The two colours of a 1-bit band's look-up table of two entries.
    void addLutColours()
    {
        // The band test comes before the index below, which needs a band that is not negative.
        if (image_.bitsPerPixel != 1 || image_.representation != NITFRgbLut || band_ < 0)
            return;
        const NITFBandInfo& band = image_.bands[size_t(band_)];
        if (band.lutEntries != 2 || band.lut.empty())
            return;
        // The table is stored plane by plane, and a plane takes kLutEntries bytes however many
        // entries are in use. The green value of entry 1 is therefore at kLutEntries + 1, not at
        // lutEntries + 1.
        auto entry = [&](int index, int plane) {
            return int(band.lut[size_t(plane * NITFBandInfo::kLutEntries + index)]);
        };
        // Entry 0, the colour of pixel value 0, is the background; entry 1 is the foreground.
        add<NITFColorProperty>(kLutColourNumber, entry(0, 0), entry(0, 1), entry(0, 2),
                               FormatCodecColorProperty::BackgroundColor, kLutBackgroundName, kLutBackgroundName + 1,
                               false, kImageLevel);
        add<NITFColorProperty>(kLutColourNumber, entry(1, 0), entry(1, 1), entry(1, 2),
                               FormatCodecColorProperty::ForegroundColor, kLutForegroundName, kLutForegroundName + 1,
                               false, kImageLevel);
    }

    // Pixel types other than signed and real, plain integers among them, are reported as unsigned.
    int sampleFormat() const
    {
        switch (image_.pixelValueType) {
        case NITFSignedPixels: return FormatCodecSampleFormatProperty::SignedInteger;
        case NITFRealPixels: return FormatCodecSampleFormatProperty::FloatingPoint;
        default: return FormatCodecSampleFormatProperty::UnsignedInteger;
        }
    }

    // The pad value of the block mask with the type its size and the pixel
    // type give; pixel types without one give no property.
    void addPadValue()
    {
        // No pad bits means the image has no pad value, so no property is added.
        if (image_.padPixelBits <= 0)
            return;
        // Rounds up to whole bytes: 1 bit gives 1 byte and 12 bits give 2.
        const int bytes = (image_.padPixelBits + 7) / 8;
        const bool integer = image_.pixelValueType == NITFIntegerPixels || image_.pixelValueType == NITFSignedPixels;
        const bool real = image_.pixelValueType == NITFRealPixels;
        const uint64_t value = image_.padPixelValue;
        NITFVoidData pad(kPadValue.number, kPadValue.nameId, kPadValue.nameId + 1, false);
        // One-byte and two-byte pads share the 16-bit type, so an 8-bit pad of 200 stays 200.
        // Pixels that are not integers have no type of this size and get no property.
        if (bytes <= 2) {
            if (!integer)
                return;
            pad.setValueType(FormatCodecVoidDataProperty::Int16Value);
            pad.setInt16Value(static_cast<short>(value & 0xFFFF));
        } else if (bytes <= 4) {
            if (integer) {
                pad.setValueType(FormatCodecVoidDataProperty::Int32Value);
                pad.setInt32Value(static_cast<int>(static_cast<uint32_t>(value)));
            } else if (real) {
                // The pad value holds the raw bits of the float, so they are copied and not
                // converted: 0x3F800000 becomes 1.0, where a cast would give 1065353216. memcpy
                // does this without breaking the aliasing rules.
                const uint32_t bits = static_cast<uint32_t>(value);
                float single = 0;
                std::memcpy(&single, &bits, sizeof single);
                pad.setValueType(FormatCodecVoidDataProperty::FloatValue);
                pad.setFloatValue(single);
            } else {
                return;
            }
        } else if (bytes <= 8) {
            // Integers are converted by value, exact up to 2 to the 53rd in magnitude. For real
            // pixels the copy below replaces that number with the 64 bits read as a double.
            double number = static_cast<double>(static_cast<int64_t>(value));
            if (real)
                std::memcpy(&number, &value, sizeof number);
            pad.setValueType(FormatCodecVoidDataProperty::DoubleValueType);
            pad.setDoubleValue(number);
        }
        set_->add(&pad);
    }

    // Looks up each extension for this frame; one that is absent simply adds nothing.
    void addExtensions()
    {
        if (std::optional<StringList> use00a = dataSet_.getUSE00A(frame_))
            add<NITFUSE00AProperty>(*use00a);
        if (std::optional<StringList> stdidc = dataSet_.getSTDIDC(frame_))
            add<NITFSTDIDCProperty>(*stdidc);
        NITFICHIPB chip;
        if (dataSet_.getICHIPB(frame_, chip))
            add<NITFICHIPBProperty>(chip);
    }

    // TEXTID, CR LF, TXTITL, CR LF and the data of every text segment; a
    // text too large for the memory budget keeps its identifier and title.
    void addTextSegments()
    {
        const int count = file_.segmentCount(NITFTextSegment);
        // Slots start at -1, so one that is not filled in does not pass for segment 0. Indices for
        // which textSegment() gives null are skipped in the loop.
        std::vector<int> indices(static_cast<size_t>(count), -1);
        dataSet_.textSegmentIndices(indices.data(), count);
        for (int index : indices) {
            const NITFText* text = dataSet_.textSegment(index);
            if (!text)
                continue;
            // Identifier "T1" and title "Note" give T1, CR LF, Note, CR LF. The two line ends are
            // there even when both fields are empty, so value[0] below exists.
            std::string value = text->identifier + "\r\n" + text->title + "\r\n";
            // Both limits are tested before the buffer is allocated: the lower one keeps a
            // negative length out of the size_t cast, the upper one bounds the memory.
            if (text->dataLength > 0 && text->dataLength <= codecMemoryLimitBytes()) {
                std::vector<char> data(static_cast<size_t>(text->dataLength));
                // Zero means success. After a failed read the property still carries the
                // identifier and title, without partial data.
                if (dataSet_.readTextData(text, data.data()) == 0)
                    value.append(data.begin(), data.end());
            }
            if (value[0] != '\0')
                add<NITFStringProperty>(kTextSegment.number, value, kTextSegment.nameId, kTextSegment.nameId + 1, false,
                                        kFileLevel, true);
        }
    }

    void addCorrelations()
    {
        NITFRPC00B model;
        // Both tests are needed: the model has to be found and also marked as successful.
        if (dataSet_.getRPC00B(frame_, model) && model.success == 1)
            add<NITFRPC00BProperty>(model);
        // The two correlations are freed when this function returns, so here too the set must not
        // keep the raw pointers.
        const std::unique_ptr<NITFCorrelation> rpc = newRpcCorrelation(dataSet_, frame_);
        const std::unique_ptr<NITFCorrelation> corner = newCornerCorrelation(dataSet_, frame_);
        if (rpc)
            set_->add(rpc.get());
        // With both present, the RPC correlation is added alone and then again, with the corner
        // one, inside a combined set. The corner correlation stands by itself only when there is
        // no RPC one. The RPC member comes first in the combined set.
        if (corner && rpc) {
            NITFCorrelationSet both;
            both.addMember(rpc.get());
            both.addMember(corner.get());
            set_->add(&both);
        } else if (corner) {
            set_->add(corner.get());
        }
    }

    NITFDataSet& dataSet_;
    int frame_;
    const NITFFileHeader& file_;
    const NITFImageHeader& image_;
    // Negative when the frame is not tied to a single band; test it before indexing image_.bands.
    int band_;
    std::unique_ptr<NITFPropertySetIterator> set_;
};

} // namespace

// Returns null for a null data set, a missing file header or a frame without an image header.
// Otherwise the caller owns the new set.
NITFPropertySetIterator* newNITFPropertySetIterator(NITFDataSet* dataSet, int frame)
{
    if (!dataSet || !dataSet->fileHeader())
        return nullptr;
    const NITFImageHeader* image = dataSet->imageHeader(frame);
    if (!image)
        return nullptr;
    // The temporary Builder lives until the end of this statement, long enough for build() to hand
    // over the set.
    return Builder(*dataSet, frame, *dataSet->fileHeader(), *image).build();
}
