/*
 * Recognises GIF files by their signature and serves their first image row by row, with palette,
 * transparency and correlation properties. The codec creates a read file holding one stream; the
 * read file creates the frame, and the frame creates row iterators, all borrowing that stream. The
 * frame and each row iterator parse the headers with a decoder of their own, so the frame's
 * decoder answers questions about size and palette while an iterator's decoder produces pixels. An
 * iterator needs firstRow before its rows mean anything, then nextRow and getRow in turn.
 */
#include "codecs/picture/gif/GifFormatCodec.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "codecs/picture/gif/GifProperty.h"
#include "imbra/codec/CodecErrors.h"
#include "imbra/codec/CodecFactories.h"
#include "imbra/codec/FileProbe.h"
#include "imbra/codec/PropertyLookup.h"
#include "imbra/codec/WholeRowRegionIterator.h"
#include "imbra/image/DataModel.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

const char* const GifFormatCodec::versionText = ",6,0,1,1,106,27,GifFormatCodec,IMBRAFORGEBUILD";

// --- the codec

void GifFormatCodec::codecVersion(int& major, int& minor, int& build) const
{
    parseCodecVersion(versionText, major, minor, build);
}

void GifFormatCodec::apiVersion(int& major, int& minor) const { interfaceApiVersion(major, minor); }
int GifFormatCodec::capabilities() const { return ReadsFiles; }
bool GifFormatCodec::canCreateFile(const FileSpecifier&) const { return false; }
bool GifFormatCodec::hasWeakSignature() const { return false; }
bool GifFormatCodec::usesCompanionFiles() const { return false; }
bool GifFormatCodec::reservedQuery() const { return false; }
bool GifFormatCodec::supportsAccess(int kind) const { return kind == 0 || kind == StreamAccess; }

bool GifFormatCodec::supportsProperty(FormatCodecPropertyInterface::PropertyIdentifier id, const StringBuffer*) const
{
    return id == FormatCodecPropertyInterface::CorrelationProperty;
}

int GifFormatCodec::numberOfExtensions() const { return 1; }
// The index is ignored because there is just one extension.
void GifFormatCodec::extension(int, StringBuffer& out) const { loadResourceString(GifExtensionText, out); }
bool GifFormatCodec::formatName(StringBuffer& out) const { return loadResourceString(GifFormatNameText, out); }

bool GifFormatCodec::formatDescription(StringBuffer& out) const
{
    return loadResourceString(GifFormatDescriptionText, out);
}

void GifFormatCodec::formatNotes(StringBuffer& out) const { loadResourceString(GifFormatNotesText, out); }

ImageFormatCodec::FormatDecodability GifFormatCodec::isDecodableFile(const FileSpecifier& file,
                                                                     CompanionFileResolverInterface*) const
{
    // Only the six signature bytes are compared, so a file reported as Decodable can still make
    // newFrame throw when its headers are damaged. A file shorter than six bytes is NotThisFormat.
    return probeFile(file, [](SeekableDataStreamInterface& stream) {
        unsigned char signature[6];
        int got = 0;
        stream.read(sizeof signature, signature, got);
        stream.close();
        if (got != static_cast<int>(sizeof signature))
            return NotThisFormat;
        return std::memcmp(signature, "GIF87a", 6) == 0 || std::memcmp(signature, "GIF89a", 6) == 0 ? Decodable
                                                                                                    : NotThisFormat;
    });
}

bool GifFormatCodec::isCompatibleDataModel(const DataModel&, Size) const { return false; }

ReadImageFileInterface* GifFormatCodec::newReadImageFile(const FileSpecifier& file,
                                                         CompanionFileResolverInterface* resolver) const
{
    return newReadFileWithCompanions<GifReadFile>(this, file, resolver);
}

ReadImageFileInterface* GifFormatCodec::newReadImageFile(const FileSpecifier& file) const
{
    // Forwards with a null resolver so that both overloads open files along one path.
    return newReadImageFile(file, nullptr);
}

WriteImageFileInterface* GifFormatCodec::newWriteImageFile() const { return nullptr; }

ReadImageFileInterface* GifFormatCodec::reopenReadImageFile(const ReadImageFileInterface& file) const
{
    return reopenByPath(*this, file);
}

ReadImageFileInterface* GifFormatCodec::newReadImageFileOnStream(DataStreamInterface* stream) const
{
    return new GifReadFile(this, stream);
}

// --- the read file

GifReadFile::GifReadFile(const GifFormatCodec* codec, const FileSpecifier& file,
                         std::unique_ptr<CorrelationPropertySetIterator> correlations)
    : codec_(codec), file_(file), stream_(std::make_unique<FormatStreamIo>(file, false)),
      correlations_(std::move(correlations))
{
}

// file_ stays default-constructed and correlations_ stays null here, so a read file made from a
// stream has no path to report and its frames carry no correlations.
GifReadFile::GifReadFile(const GifFormatCodec* codec, DataStreamInterface* stream)
    : codec_(codec), stream_(dynamic_cast<SeekableDataStreamInterface*>(stream))
{
    // The cast gives null both for a stream that is not seekable and for a null argument. The
    // decoder must seek, so neither can be accepted.
    if (!stream_)
        throwCannotOpenFile();
}

const ImageFormatCodec* GifReadFile::formatCodec() const { return codec_; }
const FileSpecifier& GifReadFile::fileSpecifier() const { return file_; }
int GifReadFile::numberOfFiles() const { return 1; }
FileSpecifier GifReadFile::getFile(int) const { return file_; }
int GifReadFile::numberOfFrames() const { return 1; }

ReadImageFileFrameInterface* GifReadFile::newFrame(int index)
{
    // Each call parses the headers afresh. The frame keeps plain pointers to the stream and
    // correlations held here, so it must not outlive this read file.
    return index == 0 ? new GifReadFileFrame(stream_.get(), correlations_.get()) : nullptr;
}

// --- the frame

GifReadFileFrame::GifReadFileFrame(SeekableDataStreamInterface* stream, CorrelationPropertySetIterator* correlations)
    : decoder_(stream), stream_(stream), correlations_(correlations)
{
    // decoder_ has already parsed the headers in the initializer list, so the size is known by
    // now. Height is passed before width.
    if (correlations_)
        correlations_->readCompanionFiles(decoder_.height(), decoder_.width());
}

bool GifReadFileFrame::supportsReadMode(int mode) { return mode == SequentialRows || mode == SubRegionRows; }
int GifReadFileFrame::frameIndex() { return 1; }

void GifReadFileFrame::dimensions(int& rows, int& columns)
{
    rows = decoder_.height();
    columns = decoder_.width();
}

int GifReadFileFrame::dataModelType() { return DataModel::KindPalette; }
int GifReadFileFrame::dataType() { return DataModel::EightBit; }
// A pixel takes a whole byte even when the palette has only 2 entries, which is why rowBytes
// equals the column count.
int GifReadFileFrame::bitsUsedPerPixel() { return 8; }
int GifReadFileFrame::sampleFormat() { return DataModel::UnsignedInteger; }
int GifReadFileFrame::packing() { return 0; }
int GifReadFileFrame::orientation() { return TopLeft; }
int GifReadFileFrame::paletteSize() { return decoder_.paletteSize(); }

void GifReadFileFrame::getPalette(int count, unsigned char* rgb)
{
    // Clamps to the palette's own size: a request for 256 entries from a 16-entry palette copies
    // 48 bytes and leaves the rest of rgb untouched. A count of zero or less copies nothing.
    const int entries = std::min(count, decoder_.paletteSize());
    if (rgb && entries > 0)
        std::memcpy(rgb, decoder_.palette(), static_cast<size_t>(3 * entries));
}

RowIteratorInterface* GifReadFileFrame::newRowIterator()
{
    // The lambda captures this to reach stream_, so the frame must stay alive while the iterator
    // may still call it. Iterators can share the stream because each decoder seeks back to its own
    // position before reading a data block.
    return newWholeRowRegions(*this, [this] { return new GifRowIterator(stream_); });
}
bool GifReadFileFrame::hasSquareTiles(int, int) { return false; }

FormatCodecPropertySetIterator* GifReadFileFrame::newPropertySetIterator()
{
    GifPropertySetIterator* set = new GifPropertySetIterator();
    // The decoder reports -1 when there is no transparent entry; index 0 is a valid one.
    if (decoder_.transparentIndex() >= 0) {
        const GifTransparency transparency(decoder_.transparentIndex());
        set->add(&transparency);
    }
    if (correlations_)
        correlations_->addValidTo(*set);
    return set;
}

FormatCodecPropertyInterface* GifReadFileFrame::getProperty(const StringBuffer& name)
{
    // Transparency is the one property found by name, compared with its resource string. The
    // lookup by identifier then still gives null when the image has no transparent entry.
    StringBuffer transparencyName;
    loadResourceString(GifTransparencyNameText, transparencyName);
    return equalPropertyNames(name, transparencyName) ? getProperty(FormatCodecPropertyInterface::TransparencyProperty)
                                                      : nullptr;
}

FormatCodecPropertyInterface* GifReadFileFrame::getProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
{
    if (id == FormatCodecPropertyInterface::CorrelationProperty)
        return correlations_ ? correlations_->newFirstCorrelation(true) : nullptr;
    if (id == FormatCodecPropertyInterface::TransparencyProperty && decoder_.transparentIndex() >= 0)
        return new GifTransparency(decoder_.transparentIndex());
    return nullptr;
}

// --- the row iterator

GifRowIterator::GifRowIterator(SeekableDataStreamInterface* stream)
    : decoder_(stream), rows_(decoder_.height()), columns_(decoder_.width()), row_(0), buffer_(decoder_.width())
{
    // Until firstRow runs, getRow yields 255, the value the decoder also gives for pixels missing
    // from the data.
    std::memset(buffer_.data(), 255, static_cast<size_t>(buffer_.length()));
}

int GifRowIterator::rowBytes() { return columns_; }

void GifRowIterator::getRow(DataBuffer& row)
{
    // The smaller length protects both buffers; a longer destination keeps its old bytes past the
    // last column.
    if (row.data())
        std::memcpy(row.data(), buffer_.data(), static_cast<size_t>(std::min(columns_, row.length())));
}

bool GifRowIterator::nextRow()
{
    // Past the end nothing is decoded and the buffer keeps the last row: with 3 rows, the calls
    // after firstRow decode rows 1 and 2, and a third leaves row 2 in place.
    ++row_;
    if (row_ < rows_)
        decoder_.decodeRow(row_, buffer_.data());
    return true;
}

int GifRowIterator::numberOfRows() { return rows_; }
int GifRowIterator::numberOfColumns() { return columns_; }

void GifRowIterator::firstRow()
{
    row_ = 0;
    // reset must come before decodeRow, since it sets up the code tables and returns the stream to
    // the first data block. It also makes a second pass over the image possible.
    decoder_.reset();
    decoder_.decodeRow(0, buffer_.data());
}

// Matters for interlaced images, which are buffered whole. Asking for another row afterwards
// decodes the entire image again.
void GifRowIterator::finish() { decoder_.releaseImage(); }
