/*
 * Reads bitonal run-length images: a four-byte size header, then for each row a pair count and
 * that many start and end positions, all big-endian 16-bit, with an optional trailer at the end.
 * Detection walks the run data itself; the trailer shortens that walk and decides between damaged
 * and foreign. The read file turns trailer entries into frames, some of which lie in other files.
 * Frames of a path open streams of their own, while frames of a caller's stream share it and its
 * position. Rows have no index, so decoding runs forward: firstRow, then getRow once per row with
 * nextRow in between.
 */
#include "codecs/tiff/RlcFormatCodec.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "codecs/tiff/Ig4RlcProperty.h"
#include "codecs/tiff/Ig4RlcTrailer.h"
#include "imbra/codec/CodecErrors.h"
#include "imbra/codec/CodecFactories.h"
#include "imbra/codec/CompanionFiles.h"
#include "imbra/codec/FileProbe.h"
#include "imbra/codec/PropertyLookup.h"
#include "imbra/codec/WholeRowRegionIterator.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/DataModel.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;
using namespace BitonalTrailer;

const char* const RlcFormatCodec::versionText = ",6,0,1,0,106,27,RlcFormatCodec,IMBRAFORGEBUILD";

namespace {

enum MessageId { kFormatName = 12100, kFormatDescription = 12101, kFormatNotes = 12102, kExtension = 12103 };

const int kNumberedPropertyNames[] = {12108, 12106, 12110, 12112, 12114, 12116, 12118, 12120};

// Sequential big-endian 16-bit values of a stream.
class ValueReader {
public:
    explicit ValueReader(SeekableDataStreamInterface& stream) : stream_(stream) {}
    // Advances the stream by two bytes. On a short read the value keeps its old content.
    bool next(int& value)
    {
        unsigned char bytes[2];
        if (readFully(stream_, bytes, 2) < 2)
            return false;
        value = bigEndian16(bytes);
        return true;
    }

private:
    SeekableDataStreamInterface& stream_;
};

} // namespace

// --- the codec

void RlcFormatCodec::codecVersion(int& major, int& minor, int& build) const
{
    parseCodecVersion(versionText, major, minor, build);
}

void RlcFormatCodec::apiVersion(int& major, int& minor) const { interfaceApiVersion(major, minor); }
int RlcFormatCodec::capabilities() const { return ReadsFiles; }
bool RlcFormatCodec::canCreateFile(const FileSpecifier&) const { return false; }
bool RlcFormatCodec::hasWeakSignature() const { return false; }
bool RlcFormatCodec::usesCompanionFiles() const { return true; }
bool RlcFormatCodec::reservedQuery() const { return false; }
bool RlcFormatCodec::supportsAccess(int kind) const { return kind == 0 || kind == 4; }

bool RlcFormatCodec::supportsProperty(FormatCodecPropertyInterface::PropertyIdentifier id,
                                      const StringBuffer* name) const
{
    return trailerCodecSupportsProperty(id, name, kNumberedPropertyNames,
                                        static_cast<int>(std::size(kNumberedPropertyNames)));
}

int RlcFormatCodec::numberOfExtensions() const { return 1; }
void RlcFormatCodec::extension(int, StringBuffer& out) const { loadResourceString(kExtension, out); }
bool RlcFormatCodec::formatName(StringBuffer& out) const { return loadResourceString(kFormatName, out); }
bool RlcFormatCodec::formatDescription(StringBuffer& out) const { return loadResourceString(kFormatDescription, out); }
void RlcFormatCodec::formatNotes(StringBuffer& out) const { loadResourceString(kFormatNotes, out); }

// Checks the size header against the stream size, then walks the runs of the rows from the top.
// The first value that does not fit ends the walk with false.
bool RlcFormatCodec::runDataPasses(SeekableDataStreamInterface& stream, int64_t size, bool hasTrailer)
{
    // The trailer was read before this call and left the stream near its end, so the walk has to
    // go back to the start.
    if (stream.seek(0, SeekableDataStreamInterface::FromStart) != 0)
        return false;
    ValueReader values(stream);
    int rowValue = 0, columnValue = 0;
    if (!values.next(rowValue) || !values.next(columnValue))
        return false;
    // The sizes are compared as signed 16-bit values.
    const int rows = static_cast<int16_t>(rowValue);
    const int columns = static_cast<int16_t>(columnValue);
    // A row takes at least the two bytes of its count, so 100 rows need 200 bytes or more. Header
    // values from 32768 up turn negative in the signed comparison and fail here too.
    if (rows < 1 || size < 2 * int64_t(rows))
        return false;
    // The upper bound allows each row its count plus as many 16-bit values as there are columns.
    // For 100 rows of 200 columns that is 100 * 201 * 2 = 40200 bytes.
    if (columns < 1 || size > int64_t(rows) * (columns + 1) * 2)
        return false;
    // A valid trailer is already strong evidence, so a quarter of the rows is enough, but at least
    // 100 where the image has them: 1000 rows check 250, 200 rows check 100, 60 rows check 60.
    // Without a trailer the run data is the sole evidence and every row is walked.
    const int lines = hasTrailer ? std::min(rows, std::max(rows / 4, 100)) : rows;
    for (int line = 0; line < lines; ++line) {
        int pairs = 0;
        if (!values.next(pairs))
            return false;
        // Just one-row images get here with a single line. If that row has no runs, nothing in the
        // file has been tested, so it is turned down.
        if (pairs == 0 && lines == 1)
            return false;
        int previousEnd = 0;
        for (int k = 0; k < pairs; ++k) {
            int start = 0, end = 0;
            if (!values.next(start) || !values.next(end))
                return false;
            // Runs must go upwards and stay within the row. They may touch or be empty: with 100
            // columns, (0,10) and (10,20) pass, while (0,10) and (5,20) overlap and fail.
            if (start < previousEnd || start > columns || end < start || end > columns)
                return false;
            previousEnd = end;
        }
    }
    return true;
}

ImageFormatCodec::FormatDecodability RlcFormatCodec::isDecodableFile(const FileSpecifier& file,
                                                                     CompanionFileResolverInterface*) const
{
    return probeFile(file, [](SeekableDataStreamInterface& stream) {
        const int64_t size = streamSize(stream);
        // Four bytes are the size header alone, without any row. A size of -1, for a stream whose
        // length cannot be told, ends here as well.
        if (size <= 4)
            return NotThisFormat;
        Trailer trailer;
        const bool hasTrailer = readTrailer(stream, RlcFormat, trailer);
        if (runDataPasses(stream, size, hasTrailer))
            return Decodable;
        // Bad run data counts as damage when the trailer proves the format; without a trailer the
        // file is taken for something else.
        return hasTrailer ? DamagedFile : NotThisFormat;
    });
}

bool RlcFormatCodec::isCompatibleDataModel(const DataModel&, Size) const { return false; }

ReadImageFileInterface* RlcFormatCodec::newReadImageFile(const FileSpecifier& file,
                                                         CompanionFileResolverInterface* resolver) const
{
    // The resolver is passed twice: once for the helper's own use, and once more as the last
    // constructor argument, with which the read file looks up images named by trailer entries.
    return newReadFileWithCompanions<RlcReadFile>(this, file, resolver, resolver);
}

ReadImageFileInterface* RlcFormatCodec::newReadImageFile(const FileSpecifier& file) const
{
    return newReadImageFile(file, nullptr);
}

WriteImageFileInterface* RlcFormatCodec::newWriteImageFile() const { return nullptr; }

ReadImageFileInterface* RlcFormatCodec::reopenReadImageFile(const ReadImageFileInterface& file) const
{
    return reopenByPath(*this, file);
}

ReadImageFileInterface* RlcFormatCodec::newReadImageFile(DataStreamInterface* stream) const
{
    return newOnStream<RlcReadFile>(this, stream);
}

WriteImageFileInterface* RlcFormatCodec::newWriteImageFile(DataStreamInterface*) const { return nullptr; }

// --- the read file

RlcReadFile::RlcReadFile(const RlcFormatCodec* codec, const FileSpecifier& file,
                         std::unique_ptr<CorrelationPropertySetIterator> correlations,
                         CompanionFileResolverInterface* resolver)
    : codec_(codec), resolver_(resolver), file_(file), correlations_(std::move(correlations)), stream_(nullptr)
{
    // This stream serves just to build the frame list. stream_ stays null, which is how newFrame
    // later knows that it must open the path again.
    if (file.type() == FileSpecifier::FilePath) {
        FormatStreamIo stream(file, false);
        if (stream.open(DataStreamInterface::Reading))
            buildFrameList(stream);
    }
}

RlcReadFile::RlcReadFile(const RlcFormatCodec* codec, DataStreamInterface* stream)
    : codec_(codec), resolver_(nullptr), stream_(dynamic_cast<SeekableDataStreamInterface*>(stream))
{
    // A stream that cannot seek becomes null in the cast and leaves the frame list empty.
    if (stream_ && stream_->open(DataStreamInterface::Reading))
        buildFrameList(*stream_);
}

bool RlcReadFile::resolveNamedFile(const FileSpecifier& image, const std::string& name, FileSpecifier& out)
{
    // Only the base name counts, whatever folder the record names: the file
    // must lie beside the image.
    const size_t slash = name.find_last_of("/\\");
    // Both kinds of slash separate folders, so a recorded name such as ..\plans\sheet2.rlc gives
    // sheet2.rlc on every platform.
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    // A name that ends in a slash leaves an empty base, and the two dot names would stand for
    // folders.
    if (base.empty() || base == "." || base == "..")
        return false;
    // An image path of /data/main.rlc and the base sheet2.rlc give /data/sheet2.rlc. If the image
    // path has no slash, the base alone is used, relative to the current directory.
    const std::string imagePath = utf8Text(image.path());
    const size_t folderEnd = imagePath.find_last_of('/');
    const std::string path = (folderEnd == std::string::npos ? std::string() : imagePath.substr(0, folderEnd + 1)) + base;
    // stat follows symbolic links, so a link to a regular file is accepted; folders and devices
    // are not. The output is set on success alone.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    out.set(utf16Buffer(path), FileSpecifier::FilePath);
    return true;
}

void RlcReadFile::buildFrameList(SeekableDataStreamInterface& stream)
{
    const int64_t size = streamSize(stream);
    if (size < 0)
        return;
    // A file no longer than the trailer cannot hold a size header as well, so it is one plain
    // image.
    if (size <= TrailerBytes) {
        frames_.push_back({file_, 0});
        return;
    }
    unsigned char bytes[TrailerBytes];
    // A short read leaves the list empty, whereas a trailer that is merely invalid, as in a file
    // without one, still gives one frame.
    if (readFullyAt(stream, size - TrailerBytes, bytes, TrailerBytes) != TrailerBytes)
        return;
    if (!isValidTrailer(bytes, RlcFormat)) {
        frames_.push_back({file_, 0});
        return;
    }
    const Trailer trailer = parseTrailer(bytes);
    // The position in the trailer is kept with the frame, since other kinds of entry lie in
    // between. Entries of kinds 5, 2 and 4 give frame 0 from entry 1 and, if its file is found,
    // frame 1 from entry 2.
    for (size_t j = 0; j < trailer.entries.size(); ++j) {
        const Entry& entry = trailer.entries[j];
        if (entry.kind == ImageRecordV2) {
            frames_.push_back({file_, static_cast<int>(j)});
        } else if (entry.kind == ImageRecordV4 && file_.type() == FileSpecifier::FilePath) {
            // The file beside the image comes first and has to pass detection. Detection does not
            // build a frame list, so two files that name each other cause no endless recursion.
            const ImageRecord record = readImageRecordV4(stream, entry.offset);
            FileSpecifier named;
            if (resolveNamedFile(file_, record.fileName, named)
                && codec_->isDecodableFile(named, nullptr) == ImageFormatCodec::Decodable) {
                frames_.push_back({named, static_cast<int>(j)});
            } else if (resolver_) {
                // The resolver gets the name as recorded, folders included. If it finds nothing
                // either, the entry gives no frame and later ones move up.
                const FileSpecifier candidate(AsciiStringBuffer(record.fileName.c_str()), FileSpecifier::FilePath);
                FileSpecifier resolved;
                if (resolver_->resolveByName(codec_, file_, candidate, resolved))
                    frames_.push_back({resolved, static_cast<int>(j)});
            }
        }
    }
}

const ImageFormatCodec* RlcReadFile::formatCodec() const { return codec_; }
const FileSpecifier& RlcReadFile::fileSpecifier() const { return file_; }
// Counts one file per frame, so a file with several image records of its own is listed several
// times.
int RlcReadFile::numberOfFiles() const { return static_cast<int>(frames_.size()); }

FileSpecifier RlcReadFile::getFile(int index) const
{
    return index >= 0 && index < static_cast<int>(frames_.size()) ? frames_[static_cast<size_t>(index)].file
                                                                    : FileSpecifier();
}

int RlcReadFile::numberOfFrames() const { return static_cast<int>(frames_.size()); }

ReadImageFileFrameInterface* RlcReadFile::newFrame(int index)
{
    if (index < 0)
        return nullptr;
    // An index past the list is not turned down yet: index 0 of a path may still be opened with an
    // empty list, and it then uses trailer entry 0.
    const int entry = index < static_cast<int>(frames_.size()) ? frames_[static_cast<size_t>(index)].trailerEntry : 0;
    std::unique_ptr<RlcReadFileFrame> frame;
    if (stream_) {
        if (index >= static_cast<int>(frames_.size()))
            return nullptr;
        // The frames here share the caller's stream, so reading from one moves the position of the
        // others. The list holds just this file, because entries naming other files are skipped
        // for streams.
        frame.reset(new RlcReadFileFrame(index, file_, entry, StreamHolder<SeekableDataStreamInterface>(stream_),
                                         nullptr));
    } else {
        if (file_.type() != FileSpecifier::FilePath)
            return nullptr;
        if (index >= 1 && index >= static_cast<int>(frames_.size()))
            return nullptr;
        // Index 0 reads the file itself without asking the list; higher indexes read the file
        // found for their entry.
        const FileSpecifier& source = index == 0 ? file_ : frames_[static_cast<size_t>(index)].file;
        StreamHolder<SeekableDataStreamInterface> stream(std::make_unique<FormatStreamIo>(source, false));
        // The frame keeps file_ as its image even when the pixels come from another file, because
        // the trailer entry number refers to this file's trailer. Companion correlations go to
        // frame 0 alone.
        frame.reset(new RlcReadFileFrame(index, file_, entry, std::move(stream),
                                         index == 0 ? correlations_.get() : nullptr));
    }
    // A frame without a usable size header is reported by an exception, not by null; the
    // unique_ptr frees the frame on the way out.
    if (!frame->hasPixels())
        throwCorruptImageFile();
    return frame.release();
}

// --- the frame

RlcReadFileFrame::RlcReadFileFrame(int index, const FileSpecifier& image, int trailerEntry,
                                   StreamHolder<SeekableDataStreamInterface> stream,
                                   CorrelationPropertySetIterator* correlations)
    : index_(index), image_(image), trailerEntry_(trailerEntry), stream_(std::move(stream)),
      correlations_(correlations), rows_(0), columns_(0)
{
    if (!readSizeHeader(*stream_, rows_, columns_) || !hasPixels()) {
        rows_ = columns_ = 0;
        return;
    }
    if (correlations_)
        correlations_->readCompanionFiles(rows_, columns_);
}

bool RlcReadFileFrame::supportsReadMode(int mode) { return mode == SequentialRows || mode == SubRegionRows; }
int RlcReadFileFrame::frameIndex() { return index_; }

void RlcReadFileFrame::dimensions(int& rows, int& columns)
{
    rows = rows_;
    columns = columns_;
}

int RlcReadFileFrame::dataModelType() { return DataModel::KindBitonal; }
int RlcReadFileFrame::dataType() { return DataModel::OneBit; }
int RlcReadFileFrame::bitsUsedPerPixel() { return 1; }
int RlcReadFileFrame::sampleFormat() { return 3; }
int RlcReadFileFrame::packing() { return 0; }
// Top left is right although the stored runs count from the right edge, since getRow converts them
// to columns from the left.
int RlcReadFileFrame::orientation() { return TopLeft; }
int RlcReadFileFrame::paletteSize() { return 0; }
void RlcReadFileFrame::getPalette(int, unsigned char*) {}

RowIteratorInterface* RlcReadFileFrame::newRowIterator()
{
    if (!hasPixels())
        return nullptr;
    // The lambda keeps this, and its iterators read through the frame's single stream. The frame
    // must outlive them, and two iterators used in turns would disturb each other's position.
    return newWholeRowRegions(*this, [this] { return new RlcRowIteratorUC_1_1(stream_.get(), rows_, columns_); });
}

bool RlcReadFileFrame::hasSquareTiles(int, int) { return false; }

FormatCodecPropertySetIterator* RlcReadFileFrame::newPropertySetIterator()
{
    RlcPropertySetIterator* set = new RlcPropertySetIterator(image_, trailerEntry_, index_ == 0);
    if (correlations_)
        correlations_->addValidTo(*set);
    return set;
}

FormatCodecPropertyInterface* RlcReadFileFrame::getProperty(const StringBuffer& name)
{
    std::unique_ptr<FormatCodecPropertySetIterator> set(newPropertySetIterator());
    return copyOfMember(*set, name);
}

FormatCodecPropertyInterface* RlcReadFileFrame::getProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
{
    std::unique_ptr<FormatCodecPropertySetIterator> set(newPropertySetIterator());
    return newCopyOf(*set, id);
}

// --- the row iterator

RlcRowIteratorUC_1_1::RlcRowIteratorUC_1_1(SeekableDataStreamInterface* stream, int rows, int columns)
    : stream_(stream), rows_(rows), columns_(columns), row_(0), rowBytes_((columns + 7) / 8),
      maximumPairs_((columns + 1) / 2), runs_(static_cast<size_t>(columns + 2) * 2), nextCount_(0), dataEnded_(false)
{
}

int RlcRowIteratorUC_1_1::rowBytes() { return rowBytes_; }
int RlcRowIteratorUC_1_1::numberOfRows() { return rows_; }
int RlcRowIteratorUC_1_1::numberOfColumns() { return columns_; }

void RlcRowIteratorUC_1_1::firstRow()
{
    row_ = 0;
    // Offset 4 is the pair count of the first row, just after the size header. If the seek fails,
    // every row comes out blank. Calling this again restarts the decoding.
    dataEnded_ = stream_->seek(4, SeekableDataStreamInterface::FromStart) != 4;
}

// Just the row number moves; the stream is advanced by getRow. Skipping getRow for a row would
// make the next call decode the wrong data.
bool RlcRowIteratorUC_1_1::nextRow()
{
    ++row_;
    return true;
}

void RlcRowIteratorUC_1_1::finish() {}

// Reads count 16-bit values into the run buffer (count at most its size).
bool RlcRowIteratorUC_1_1::readValues(int count)
{
    const int bytes = 2 * count;
    int total = 0;
    // A stream may deliver fewer bytes than asked for, so reading goes on until the count is
    // complete or nothing more comes.
    while (total < bytes) {
        int got = 0;
        stream_->read(bytes - total, runs_.data() + total, got);
        if (got <= 0)
            return false;
        total += got;
    }
    return true;
}

// Each call uses up the pairs of its row and the count of the row after it, so a row cannot be
// fetched twice without starting again at firstRow.
void RlcRowIteratorUC_1_1::getRow(DataBuffer& row)
{
    if (!row.data() || row_ < 0 || row_ >= rows_)
        return;
    unsigned char* out = row.data();
    const int outBytes = std::min(rowBytes_, row.length());
    // Zero is the background; runs set bits. Clearing first means that the early returns below
    // hand out a blank row.
    std::memset(out, 0, static_cast<size_t>(outBytes));
    if (dataEnded_)
        return;
    // The count was read ahead at the end of the previous getRow; row 0 has no predecessor and
    // reads its own.
    int pairs = nextCount_;
    if (row_ == 0) {
        if (!readValues(1)) {
            dataEnded_ = true;
            return;
        }
        pairs = bigEndian16(runs_.data());
    }
    const bool last = row_ + 1 >= rows_;
    // The pairs go through the run buffer in chunks, so that a count larger
    // than a row can hold still leaves the stream at the next row.
    const int chunkPairs = std::max(1, static_cast<int>(runs_.size() / 4) - 1);
    int kept = 0;
    // Runs are collected first and drawn after all pairs have arrived, so a row cut short is not
    // half drawn.
    std::vector<std::pair<int, int>> runs;
    // For 100 columns the buffer has 204 bytes and a chunk 50 pairs, so a count of 120 is read as
    // 50, 50 and 20. The lower limit of one pair matters for a single column, where the division
    // gives 0 and the loop would not advance.
    for (int done = 0; done < pairs;) {
        const int now = std::min(chunkPairs, pairs - done);
        if (!readValues(2 * now)) {
            dataEnded_ = true;
            return;   // a short read leaves the row blank
        }
        // Pairs beyond the most a row can hold are read but not kept. Empty pairs count towards
        // that limit too.
        for (int k = 0; k < now && kept < maximumPairs_; ++k, ++kept) {
            // Both ends are cut to the row width, which keeps the column numbers computed below
            // from going negative.
            const int start = std::min<int>(bigEndian16(runs_.data() + 4 * k), columns_);
            const int end = std::min<int>(bigEndian16(runs_.data() + 4 * k + 2), columns_);
            if (end > start)
                runs.push_back({start, end});
        }
        done += now;
    }
    // After the last row no count follows, and the next bytes may belong to the trailer. For other
    // rows a missing count leaves this row intact and blanks the later ones.
    if (!last) {
        if (readValues(1))
            nextCount_ = bigEndian16(runs_.data());
        else
            dataEnded_ = true;
    }
    // Positions count from the right edge: (start, end) sets the columns
    // columns - end to columns - start - 1.
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
        // With 100 columns the run (0,10) sets columns 90 to 99. Stored runs go from right to
        // left, so the reverse loop draws them from left to right.
        const int first = columns_ - it->second;
        const int lastColumn = columns_ - it->first - 1;
        // The leftmost pixel is the highest bit: column 90 is byte 11, mask 0x20. The byte test
        // stops the run at the end of a buffer shorter than the row.
        for (int c = first; c <= lastColumn && c / 8 < outBytes; ++c)
            out[c / 8] |= static_cast<unsigned char>(0x80 >> (c % 8));
    }
}
