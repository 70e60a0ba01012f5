/*
 * Reads a JPEG as a file of one frame and delivers its rows at full size or at libjpeg's 1/2, 1/4
 * and 1/8 scalings. The frame parses the header when it is constructed; newRowIterator then gives
 * a region iterator, which picks the scaling and has the frame make a JfifRowIterator for it. That
 * one runs libjpeg in small groups of rows, in the order firstRow, getRow and nextRow, finish.
 * Decoders borrow the frame's errors_ and read from its one stream_, so the frame must outlive
 * them and a new decoder moves the position an older one reads from.
 */
#include "codecs/picture/jfif/JfifReadFile.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "codecs/picture/jfif/JfifBandReader.h"
#include "codecs/picture/jfif/JfifFormatCodec.h"
#include "imbra/codec/ClaimedSize.h"
#include "imbra/codec/CodecErrors.h"
#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/codec/PropertyLookup.h"
#include "imbra/image/DataModel.h"

using namespace Imbra;

namespace {

constexpr int kCommentLimit = 65536;
// Both the most rows asked of libjpeg at once and the height of the row buffer.
constexpr int kBufferedRows = 4;
constexpr int64_t kMostPixelsPerByte = 512;
// libjpeg's scalings: 1/2, 1/4 and 1/8.
constexpr int kLargestDenominator = 8;

// The size libjpeg delivers at 1 / denominator: each side rounded up.
Size scaledJfifSize(const Size& full, int denominator)
{
    // At 1/8 a frame of 1001 x 600 becomes 126 x 75: 1008 / 8 and 607 / 8 in whole numbers.
    return Size((full.width + denominator - 1) / denominator, (full.height + denominator - 1) / denominator);
}

// The largest scaling the frame offers for thumbnails. YCbCr frames take
// their colour transform at a reduced size from JfifReducedColourConverter,
// which matches the full decode. YCCK frames keep libjpeg's transform, whose
// red and blue would move several levels from the full decode's as soon as
// the colour-difference components leave their own 8 x 8 transform; they are
// reduced up to those components' sampling only: 1/2 for chroma sampled
// 2 x 2, none for chroma at full resolution or halved along one side only.
int largestDenominatorOf(const jpeg_decompress_struct& header)
{
    if (header.jpeg_color_space != JCS_YCCK)
        return kLargestDenominator;
    // Components 1 and 2 are read below, so fewer than three leave only the full size.
    if (header.num_components < 3 || !header.comp_info)
        return 1;
    // The largest factors over all components, the black one included, stand for full resolution.
    int maxH = 1, maxV = 1;
    for (int c = 0; c < header.num_components; ++c) {
        maxH = std::max(maxH, header.comp_info[c].h_samp_factor);
        maxV = std::max(maxV, header.comp_info[c].v_samp_factor);
    }
    int sampling = kLargestDenominator;
    for (int c = 1; c < 3; ++c) {
        const jpeg_component_info& chroma = header.comp_info[c];
        // A factor of zero would divide by zero in the next step.
        if (chroma.h_samp_factor < 1 || chroma.v_samp_factor < 1)
            return 1;
        // Luma sampled 2 x 2 with chroma 1 x 1 gives 2. Luma 2 x 1 with chroma 1 x 1 gives min(8,
        // 2, 1) = 1, which allows no reduction.
        sampling = std::min({sampling, maxH / chroma.h_samp_factor, maxV / chroma.v_samp_factor});
    }
    int denominator = 1;
    // Rounds down to a power of two, so a sampling of 3 allows 1/2.
    while (denominator * 2 <= sampling)
        denominator *= 2;
    return denominator;
}

// Correlation unit codes for JFIF's density units.
constexpr int kCorrelationInch = 6;
constexpr int kCorrelationCentimetre = 3;

} // namespace

// --- the read file

JfifReadFile::JfifReadFile(const JfifFormatCodec* codec, const FileSpecifier& file,
                           std::unique_ptr<CorrelationPropertySetIterator> correlations)
    : codec_(codec), file_(file), correlations_(std::move(correlations)), stream_(nullptr), onStream_(false)
{
}

// A stream has no path and no companion files: file_ and correlations_ keep their defaults, and
// onStream_ tells newFrame which source to use.
JfifReadFile::JfifReadFile(const JfifFormatCodec* codec, SeekableDataStreamInterface* stream)
    : codec_(codec), stream_(stream), onStream_(true)
{
}

const ImageFormatCodec* JfifReadFile::formatCodec() const { return codec_; }
const FileSpecifier& JfifReadFile::fileSpecifier() const { return file_; }
int JfifReadFile::numberOfFiles() const { return 1; }
FileSpecifier JfifReadFile::getFile(int) const { return file_; }
int JfifReadFile::numberOfFrames() const { return 1; }

// Any index but 0 gives null. A frame of a file makes its own stream from the path but only
// borrows the correlations, so this object must outlive it.
ReadImageFileFrameInterface* JfifReadFile::newFrame(int index)
{
    if (index != 0)
        return nullptr;
    if (onStream_)
        return new JfifReadFileFrame(stream_);
    return new JfifReadFileFrame(file_.path(), correlations_.get());
}

// --- the frame

JfifReadFileFrame::JfifReadFileFrame(const StringBuffer& path, CorrelationPropertySetIterator* correlations)
    : path_(path), correlations_(correlations), rows_(-1), columns_(-1), dataModelType_(0), dataType_(0), bitsUsed_(0),
      largestDenominator_(1),
      stream_(std::make_unique<FormatStreamIo>(FileSpecifier(path, FileSpecifier::FilePath), false))
{
    setJfifReadErrors(errors_);
    // If the file does not open, the frame still exists with rows_ at -1, which makes
    // newRowIterator and newDecoder return null.
    if (!stream_->open(DataStreamInterface::Reading))
        return;
    decompressor_ = newDecompressor();
    takeHeader(decompressor_.get());
}

JfifReadFileFrame::JfifReadFileFrame(SeekableDataStreamInterface* stream)
    : correlations_(nullptr), rows_(-1), columns_(-1), dataModelType_(0), dataType_(0), bitsUsed_(0),
      largestDenominator_(1), stream_(stream)
{
    setJfifReadErrors(errors_);
    decompressor_ = newDecompressor();
    takeHeader(decompressor_.get());
}

// Makes a decompressor that has read the header from the stream's current position and awaits its
// output settings. The first one gives takeHeader the frame's facts; later ones serve newDecoder
// after a rewind. Any libjpeg failure on the way ends as the corrupt-image exception, thrown
// outside the guarded calls.
JfifDecompressor JfifReadFileFrame::newDecompressor()
{
    // Held by a plain owner first, because the JfifDecompressor deleter may only run on a struct
    // that libjpeg has set up.
    std::unique_ptr<jpeg_decompress_struct> created(new jpeg_decompress_struct());
    setJfifReadErrors(errors_);
    created->err = &errors_.pub;
    if (!jfifGuarded(errors_, [&] { jpeg_create_decompress(created.get()); }))
        throwCorruptImageFile();
    JfifDecompressor decompressor(created.release());
    // The guarded code works on raw pointers, so a jump out of libjpeg skips no destructor of an
    // owner.
    SeekableDataStreamInterface* stream = stream_.get();
    jpeg_decompress_struct* info = decompressor.get();
    if (!jfifGuarded(errors_, [&] {
            setJfifStreamSource(info, stream);
            limitJfifDecompressor(info);
            // Must come before jpeg_read_header, as libjpeg discards comments it was not told to
            // save.
            jpeg_save_markers(info, JPEG_COM, kCommentLimit);
            jpeg_read_header(info, TRUE);
        }))
        throwCorruptImageFile();
    return decompressor;
}

void JfifReadFileFrame::takeHeader(jpeg_decompress_struct* decompressor)
{
    rows_ = static_cast<int>(decompressor->image_height);
    columns_ = static_cast<int>(decompressor->image_width);
    // One bit of a scan makes at most an 8 x 8 block of 64 pixels (a
    // progressive file's first DC scan), so an image of more than 512 pixels
    // a byte of the file is damage: libjpeg would make up every missing row.
    const int64_t position = stream_->seek(0, SeekableDataStreamInterface::FromCurrent);
    const int64_t fileBytes = stream_->seek(0, SeekableDataStreamInterface::FromEnd);
    // libjpeg has buffered only the first blocks and will go on reading from this position. Left
    // at the end, the stream would make the rest of the image look cut off.
    stream_->seek(position, SeekableDataStreamInterface::FromStart);
    // The product is formed in 64 bits: libjpeg accepts sides up to 65500, and 65500 x 65500 =
    // 4,290,250,000 is more than an int holds.
    if (!claimFitsData(int64_t(rows_) * columns_, fileBytes, kMostPixelsPerByte))
        throwCorruptImageFile();
    largestDenominator_ = largestDenominatorOf(*decompressor);
    // Bands of RGB or grey from a file; a progressive or multi-scan file
    // keeps its whole image of coefficients, which no band budget holds.
    const bool sequential = !decompressor->progressive_mode && jpeg_has_multiple_scans(decompressor) == FALSE;
    // A band reader opens the file by its path, so a frame on a stream offers no bands. Neither do
    // CMYK and YCCK frames, whose rows need convertRows.
    if (!path_.isEmpty() && sequential) {
        if (decompressor->jpeg_color_space == JCS_GRAYSCALE && decompressor->num_components == 1)
            bandComponents_ = 1;
        else if ((decompressor->jpeg_color_space == JCS_YCbCr || decompressor->jpeg_color_space == JCS_RGB) &&
                 decompressor->num_components == 3)
            bandComponents_ = 3;
    }
    if (bandComponents_ > 0) {
        // Lines of every component for each row of blocks, twice for the
        // upsampling's context, and the colour-converted lines.
        int tallest = 1;
        for (int c = 0; c < decompressor->num_components; ++c)
            tallest = std::max(tallest, decompressor->comp_info[c].v_samp_factor);
        // For 4000 columns, three components and a tallest sampling factor of 2, this is 4000 * 3
        // * 2 * 8 * 3 = 576,000 bytes.
        decoderBytes_ = int64_t(columns_) * decompressor->num_components * tallest * DCTSIZE * 3;
    }

    // Still libjpeg's default choice from the header; JfifRowIterator changes it later. Every
    // colour image is reported as 32-bit pixels with 24 bits used, since the fourth byte is only
    // filler.
    switch (decompressor->out_color_space) {
    case JCS_GRAYSCALE:
        dataModelType_ = DataModel::KindGray;
        dataType_ = DataModel::EightBit;
        bitsUsed_ = 8;
        break;
    case JCS_RGB:
    case JCS_YCbCr:
    case JCS_CMYK:
    case JCS_YCCK:
        dataModelType_ = DataModel::KindRgb;
        dataType_ = DataModel::ThirtyTwoBit;
        bitsUsed_ = 24;
        break;
    // An unknown colour space keeps model and type at 0, and newRowIterator then assumes 8 bits a
    // pixel.
    default:
        break;
    }

    int densityUnit = 0, correlationUnit = 0;
    // The codes cross over: JFIF's 1, dots per inch, becomes density unit 2, and its 2, dots per
    // centimetre, becomes density unit 1. Anything else stays 0, without a unit.
    if (decompressor->density_unit == 1) {
        densityUnit = 2;
        correlationUnit = kCorrelationInch;
    } else if (decompressor->density_unit == 2) {
        densityUnit = 1;
        correlationUnit = kCorrelationCentimetre;
    }
    const int x = decompressor->X_density, y = decompressor->Y_density;
    // 1 x 1 without a unit is also what libjpeg reports for a file that has no JFIF header, so it
    // is not passed on as a density. 2 x 1 without a unit is, as a true aspect ratio.
    const bool aspectOnly = decompressor->density_unit == 0 && x == 1 && y == 1;
    if (!aspectOnly && x != 0 && y != 0) {
        JfifDensity density;
        density.setUnit(densityUnit);
        density.setDensity(x, y);
        properties_.add(&density);
    }

    for (jpeg_saved_marker_ptr marker = decompressor->marker_list; marker; marker = marker->next) {
        if (marker->marker != JPEG_COM)
            continue;
        // Each comment marker gives a property of its own, in file order, and an empty marker
        // gives one with an empty value. The data has no terminating zero, so its length goes
        // along.
        JfifComment comment(JfifComment::ReaderMaximumLength);
        if (marker->data_length > 0)
            comment.setValue(StringBuffer(static_cast<int>(marker->data_length), marker->data, StringBuffer::AnsiText));
        properties_.add(&comment);
    }

    if (!correlations_)
        return;
    // Takes the density as the header has it, even where no density property was added above.
    correlations_->readCompanionFiles(rows_, columns_, Vector2d(x, y), correlationUnit);
}

bool JfifReadFileFrame::supportsReadMode(int mode)
{
    return mode == SequentialRows || mode == SubRegionRows || mode == SubSampledRows;
}
int JfifReadFileFrame::frameIndex() { return 0; }

void JfifReadFileFrame::dimensions(int& rows, int& columns)
{
    rows = rows_;
    columns = columns_;
}

int JfifReadFileFrame::dataModelType() { return dataModelType_; }
int JfifReadFileFrame::dataType() { return dataType_; }
int JfifReadFileFrame::bitsUsedPerPixel() { return bitsUsed_; }
int JfifReadFileFrame::sampleFormat() { return 3; }
int JfifReadFileFrame::packing() { return 0; }
int JfifReadFileFrame::orientation() { return TopLeft; }
int JfifReadFileFrame::paletteSize() { return 0; }
void JfifReadFileFrame::getPalette(int, unsigned char*) {}

// The iterator keeps a reference to this frame and comes back to newDecoder for its rows, so the
// frame must outlive it.
RowIteratorInterface* JfifReadFileFrame::newRowIterator()
{
    if (rows_ < 0 || !stream_)
        return nullptr;
    const int bits = dataType_ == DataModel::ThirtyTwoBit ? 32 : 8;
    return new JfifRegionRowIterator(*this, rows_, columns_, bits);
}

JfifRowIterator* JfifReadFileFrame::newDecoder(int denominator)
{
    if (rows_ < 0 || !stream_)
        return nullptr;
    // The first decoder takes over the decompressor that read the header in the constructor, which
    // saves parsing it twice. Each later call finds none left, rewinds the stream and reads the
    // header again.
    JfifDecompressor decompressor = std::move(decompressor_);
    if (!decompressor) {
        stream_->rewind();
        decompressor = newDecompressor();
    }
    return new JfifRowIterator(std::move(decompressor), &errors_, denominator);
}

// The whole height is one unit, because libjpeg decodes from the top only and a reader of lower
// rows has to pass all those above. 0 means that no bands are offered, under the same conditions
// as a null newBandReader.
int JfifReadFileFrame::bandUnitRows() { return bandComponents_ > 0 && rows_ > 0 ? rows_ : 0; }

int64_t JfifReadFileFrame::bandReaderBytes()
{
    return bandComponents_ > 0 ? decoderBytes_ + JfifBandReader::workingBytes(columns_, bandComponents_) : 0;
}

RowBandReaderInterface* JfifReadFileFrame::newBandReader()
{
    if (bandComponents_ == 0 || rows_ <= 0)
        return nullptr;
    // Works on the path with a stream and decompressor of its own, so it leaves this frame's
    // stream_ where it is.
    return new JfifBandReader(path_, rows_, columns_, bandComponents_);
}

// exact becomes the scaling that equals the wanted size, or stays the full size if none does.
// larger ends as the smallest scaling that still covers it. For 1000 x 800 and a wanted 200 x 150
// the loop sees 500 x 400, 250 x 200 and 125 x 100, so larger is 250 x 200 and exact stays 1000 x
// 800.
bool JfifReadFileFrame::selectSubSampling(const Size& full, const Size& wanted, Size& exact, Size& larger)
{
    exact = larger = full;
    for (int denominator = 2; denominator <= largestDenominator_; denominator *= 2) {
        const Size scaled = scaledJfifSize(full, denominator);
        if (scaled.width == wanted.width && scaled.height == wanted.height)
            exact = scaled;
        if (scaled.width >= wanted.width && scaled.height >= wanted.height)
            larger = scaled;
    }
    return true;
}

bool JfifReadFileFrame::hasSquareTiles(int, int) { return false; }

FormatCodecPropertySetIterator* JfifReadFileFrame::newPropertySetIterator()
{
    // A new set for each call: the properties found in the header, then the correlations when the
    // frame came from a file.
    JfifPropertySetIterator* set = new JfifPropertySetIterator;
    for (properties_.start(); !properties_.isDone(); properties_.next())
        set->add(properties_.current());
    if (correlations_)
        correlations_->addValidTo(*set);
    return set;
}

FormatCodecPropertyInterface* JfifReadFileFrame::getProperty(const StringBuffer& name)
{
    return newCopyOfNamed(properties_, name);
}

// Only density and correlation can be had by identifier; a comment is found through the overload
// that takes a name.
FormatCodecPropertyInterface* JfifReadFileFrame::getProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
{
    if (id == FormatCodecPropertyInterface::DensityProperty)
        return newCopyOf(properties_, id);
    if (id != FormatCodecPropertyInterface::CorrelationProperty || !correlations_)
        return nullptr;
    return correlations_->newFirstCorrelation(true);
}

// --- the region iterator

JfifRegionRowIterator::JfifRegionRowIterator(JfifReadFileFrame& frame, int rows, int columns, int bitsPerPixel)
    : ReducedRegionRowIterator(rows, columns), frame_(frame), rows_(rows), columns_(columns),
      bitsPerPixel_(bitsPerPixel), denominator_(0)
{
    // denominator_ starts at 0, which no scaling uses, so this call is not taken for a repeat and
    // does create scaled_.
    useDenominator(1);
}

void JfifRegionRowIterator::useDenominator(int denominator)
{
    // An unchanged scaling keeps the present iterator; replacing it would mean decoding from the
    // top again.
    if (denominator == denominator_)
        return;
    denominator_ = denominator;
    const Size scaled = scaledJfifSize(Size(columns_, rows_), denominator);
    scaled_.reset(new WholeRowRegionIterator([this, denominator] { return frame_.newDecoder(denominator); },
                                             scaled.height, scaled.width, bitsPerPixel_,
                                             WholeRowRegionIterator::SkipByAdvancing));
    // The new iterator knows nothing of the region chosen so far.
    applyRegion();
}

// Maps the full-size region onto the reduced rows and columns that touch it: the start is rounded
// down and the inclusive end up. At 1/4, rows 5 to 10 become 5 / 4 = 1 and 14 / 4 - 1 = 2, and
// reduced rows 1 and 2 stand for full rows 4 to 11. At full size both ends stay as they are.
void JfifRegionRowIterator::applyRegion()
{
    int row = 0, column = 0, lastRow = 0, lastColumn = 0;
    region().getStart(row, column);
    region().getEnd(lastRow, lastColumn);
    const int d = denominator_;
    scaled_->resetRegion();
    scaled_->setRegionStart(row / d, column / d);
    scaled_->setRegionEnd((lastRow + d) / d - 1, (lastColumn + d) / d - 1);
}

void JfifRegionRowIterator::setOutputSize(const Size& size)
{
    const Size full(columns_, rows_);
    // Goes from full size downwards, so where a tiny image has the same size at several scalings
    // the least reduced one is used. A size that fits no scaling falls back to full size.
    for (int denominator = 1; denominator <= kLargestDenominator; denominator *= 2) {
        const Size scaled = scaledJfifSize(full, denominator);
        if (scaled.width == size.width && scaled.height == size.height) {
            useDenominator(denominator);
            return;
        }
    }
    useDenominator(1);
}

void JfifRegionRowIterator::clearOutputSize() { useDenominator(1); }

// --- the row iterator

JfifRowIterator::JfifRowIterator(JfifDecompressor decompressor, JfifErrorManager* errors, int denominator)
    : columns_(static_cast<int>((decompressor->image_width + denominator - 1) / denominator)),
      rows_(static_cast<int>((decompressor->image_height + denominator - 1) / denominator)), row_(0), rowBytes_(0), decodedStride_(0), index_(0), buffered_(0), decompressor_(std::move(decompressor)),
      errors_(errors), singleRow_(false), started_(false), finished_(false)
{
    // RGB comes from libjpeg as the library's rows: red, green, blue and an
    // opaque fourth byte.
    switch (decompressor_->jpeg_color_space) {
    case JCS_RGB:
        decompressor_->out_color_space = JCS_EXT_RGBA;
        break;
    case JCS_YCbCr:
        // At a reduced size the rows keep YCbCr and are converted here.
        decompressor_->out_color_space =
            denominator > 1 && decompressor_->num_components == 3 ? JCS_YCbCr : JCS_EXT_RGBA;
        break;
    // libjpeg turns YCCK into CMYK but neither into RGB, so convertRows does the last step. These
    // rows are read one at a time.
    case JCS_CMYK:
    case JCS_YCCK:
        decompressor_->out_color_space = JCS_CMYK;
        singleRow_ = true;
        break;
    default:
        break;
    }
    // The fast integer transform trades some accuracy for speed. This and the scale must be set
    // before firstRow calls jpeg_start_decompress.
    decompressor_->dct_method = JDCT_IFAST;
    decompressor_->scale_num = 1;
    decompressor_->scale_denom = static_cast<unsigned int>(denominator);
    // decodedStride_ is the length of a row as libjpeg writes it, rowBytes_ its length as getRow
    // delivers it. They differ only for reduced YCbCr: 100 columns are 300 bytes decoded and 400
    // delivered.
    if (decompressor_->out_color_space == JCS_EXT_RGBA || decompressor_->out_color_space == JCS_CMYK) {
        rowBytes_ = decodedStride_ = columns_ * 4;
    } else if (decompressor_->out_color_space == JCS_YCbCr) {
        rowBytes_ = columns_ * 4;
        decodedStride_ = columns_ * 3;
    } else {
        // Rows of colour spaces without a pixel model keep every component.
        const int components = std::max(1, decompressor_->num_components);
        decodedStride_ = decompressor_->out_color_space == JCS_GRAYSCALE ? columns_ : columns_ * components;
        rowBytes_ = decodedStride_;
    }
    // Sized by the longer of the two, since reduced colour rows grow in place from three bytes a
    // pixel to four.
    buffer_.resize(std::max(rowBytes_, decodedStride_) * kBufferedRows);
    if (buffer_.data())
        std::memset(buffer_.data(), 0, static_cast<size_t>(buffer_.length()));
}

int JfifRowIterator::rowBytes() { return rowBytes_; }
int JfifRowIterator::numberOfRows() { return rows_; }
int JfifRowIterator::numberOfColumns() { return columns_; }

// Starts libjpeg and fills the first group. A repeated call does nothing; in particular it does
// not go back to the top.
void JfifRowIterator::firstRow()
{
    if (started_)
        return;
    row_ = 0;
    jpeg_decompress_struct* decompressor = decompressor_.get();
    if (!jfifGuarded(*errors_, [&] { jpeg_start_decompress(decompressor); }))
        throwCorruptImageFile();
    // Only reduced YCbCr frames keep this output space, so for all others reducedColour_ stays
    // null and convertRows passes it by.
    if (decompressor->out_color_space == JCS_YCbCr)
        reducedColour_ = std::make_unique<JfifReducedColourConverter>(*decompressor);
    started_ = true;
    index_ = 0;
    buffered_ = 0;
    fillRows();
}

// row_ counts rows of the image and index_ rows of the buffer. The next group is decoded only when
// the buffered rows are used up, and past the last row nothing more is read.
bool JfifRowIterator::nextRow()
{
    ++row_;
    ++index_;
    if (started_ && row_ < rows_ && index_ >= buffered_)
        fillRows();
    return true;
}

// Rows past the end of the image come out as zeros. The copy stops at the shorter of the row and
// the caller's buffer.
void JfifRowIterator::getRow(DataBuffer& row)
{
    if (!row.data())
        return;
    if (row_ < rows_ && buffer_.data()) {
        // The clamp keeps the offset within the buffer's four rows.
        const int offset = std::min(index_, kBufferedRows - 1) * rowBytes_;
        std::memcpy(row.data(), buffer_.data() + offset, static_cast<size_t>(std::min(rowBytes_, row.length())));
        return;
    }
    std::memset(row.data(), 0, static_cast<size_t>(row.length()));
}

void JfifRowIterator::finish()
{
    if (!started_ || finished_)
        return;
    // Set before libjpeg is called, so a failure that throws is not followed by a second attempt.
    finished_ = true;
    jpeg_decompress_struct* decompressor = decompressor_.get();
    // Rows nobody reads are not decoded (a writer that took the image from
    // band readers leaves them all): the decompressor is just stopped. Once
    // every row is decoded, the end of the data is checked.
    if (decompressor->output_scanline < decompressor->output_height) {
        // jpeg_finish_decompress would raise an error while rows are left, so an early stop aborts
        // instead. Its outcome is ignored because no more rows are wanted.
        jfifGuarded(*errors_, [&] { jpeg_abort_decompress(decompressor); });
        return;
    }
    if (!jfifGuarded(*errors_, [&] { jpeg_finish_decompress(decompressor); }))
        throwCorruptImageFile();
}

void JfifRowIterator::fillRows()
{
    if (!buffer_.data())
        return;
    JSAMPROW pointers[kBufferedRows];
    // Rows lie at decodedStride_ without gaps, because the colour converter runs over all their
    // pixels as one sequence.
    for (int i = 0; i < kBufferedRows; ++i)
        pointers[i] = buffer_.data() + static_cast<size_t>(i) * decodedStride_;
    // The last group may be shorter: with 10 rows in all and row_ at 8, two are asked for.
    const int wanted = singleRow_ ? 1 : std::min(kBufferedRows, rows_ - row_);
    jpeg_decompress_struct* decompressor = decompressor_.get();
    JDIMENSION got = 0;
    if (jfifGuarded(*errors_, [&] { got = jpeg_read_scanlines(decompressor, pointers, static_cast<JDIMENSION>(wanted)); })) {
        // libjpeg may deliver fewer rows than asked for, so the count it returns decides when
        // nextRow refills.
        buffered_ = static_cast<int>(got);
    } else if (wanted > 1) {
        // A failing group is read again row by row; a failure now reaches the caller.
        singleRow_ = true;
        if (!jfifGuarded(*errors_, [&] { got = jpeg_read_scanlines(decompressor, pointers, 1); }))
            throwCorruptImageFile();
        buffered_ = static_cast<int>(got);
    }
    // Once for each fill and no more, because the conversion overwrites the decoded bytes.
    convertRows();
    index_ = 0;
}

void JfifRowIterator::convertRows()
{
    unsigned char* bytes = buffer_.data();
    const int64_t pixels = static_cast<int64_t>(buffered_) * columns_;
    if (reducedColour_) {
        reducedColour_->convert(bytes, pixels);
    } else if (decompressor_->out_color_space == JCS_CMYK) {
        // libjpeg delivers Adobe's inverted CMYK.
        for (int64_t p = 0; p < pixels; ++p) {
            unsigned char* pixel = bytes + p * 4;
            // Saved first, as the fourth byte scales the other three and is then replaced by the
            // opaque 255.
            const int k = pixel[3];
            for (int c = 0; c < 3; ++c)
                pixel[c] = static_cast<unsigned char>((pixel[c] * k + 127) / 255);
            pixel[3] = 255;
        }
    }
}
