/*
 * Reads and writes single-image CALS raster files, which hold a fixed-size text header and then
 * one bitonal image in Group 4 code. When reading, the frame takes the header from the file
 * object's stream and gives its size to a row iterator, which decodes the pixels row by row from
 * that same stream. When writing, the caller fills a frame with dimensions and properties, and
 * writeFrame sends its header and the encoded rows to a new file or to the caller's stream. Frames
 * and iterators borrow the stream, so the file object (or the caller) has to keep it alive while
 * they are in use. Rows run strictly forwards, because Group 4 codes each row against the one
 * before it; going back means starting again with firstRow.
 */
#include "codecs/tiff/CalsFormatCodec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/tiff/CCITTCoder.h"
#include "codecs/tiff/CalsProperty.h"
#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/CodecFactories.h"
#include "imbra/codec/DataStream.h"
#include "imbra/codec/FileProbe.h"
#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/codec/OutputFileGuard.h"
#include "imbra/codec/WholeRowRegionIterator.h"
#include "imbra/codec/WriteFrameChecks.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/DataModel.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

// codecVersion parses its three numbers out of this text, so the comma-separated layout has to
// stay as it is.
const char* const CalsFormatCodec::versionText = ",6,0,1,1,106,27,CalsFormatCodec,IMBRAFORGEBUILD";

namespace {

// The extension strings are not contiguous: five stand together at 1100 to 1104 and the sixth is
// at 1118, after the names and notes. extension() has to bridge that gap.
enum MessageId {
    kFirstExtension = 1100,   // 1100 to 1104
    kFormatName = 1105,
    kCompatibilityName = 1106,
    kFormatDescription = 1116,
    kFormatNotes = 1117,
    kLastExtension = 1118
};

// Sizes of the property sets the frames hand out. A write frame has one slot more, index 8, which
// CalsWriteFileFrame::newPropertySetIterator fills with the compatibility flag.
constexpr int kReadFrameProperties = 8;
constexpr int kWriteFrameProperties = 9;

// Bytes in a packed row, rounded up: 16 columns give 23 / 8 = 2 and 17 give 24 / 8 = 3. The sum is
// made in 64 bits so that adding 7 cannot overflow for a width near the int limit.
int rowBytesOf(int columns) { return static_cast<int>((static_cast<int64_t>(columns) + 7) / 8); }

// Compares without a terminator, so bytes must hold at least as many characters as text. The probe
// meets this by checking for a full record first.
bool startsWith(const unsigned char* bytes, const char* text)
{
    return std::memcmp(bytes, text, std::strlen(text)) == 0;
}

} // namespace

// --- the codec

void CalsFormatCodec::codecVersion(int& major, int& minor, int& build) const
{
    parseCodecVersion(versionText, major, minor, build);
}

void CalsFormatCodec::apiVersion(int& major, int& minor) const { interfaceApiVersion(major, minor); }
int CalsFormatCodec::capabilities() const { return ReadsFiles | WritesFiles; }
bool CalsFormatCodec::canCreateFile(const FileSpecifier& file) const { return FormatStreamIo::canCreateFile(file); }
bool CalsFormatCodec::hasWeakSignature() const { return false; }
bool CalsFormatCodec::usesCompanionFiles() const { return false; }
bool CalsFormatCodec::reservedQuery() const { return false; }
bool CalsFormatCodec::supportsAccess(int kind) const { return kind == 0 || kind == StreamAccess; }

// Density and correlation are supported whatever the name. A codec-specific property is supported
// only when its name, reduced to single bytes, equals the key of one of the named header records.
bool CalsFormatCodec::supportsProperty(FormatCodecPropertyInterface::PropertyIdentifier id,
                                       const StringBuffer* name) const
{
    switch (id) {
    case FormatCodecPropertyInterface::DensityProperty:
    case FormatCodecPropertyInterface::CorrelationProperty:
        return true;
    case FormatCodecPropertyInterface::CodecSpecificProperty: {
        // A null name, or one of two characters or fewer, is turned down before any key is
        // compared.
        if (!name || name->length() <= 2)
            return false;
        const std::string key = calsSingleByteName(*name);
        for (int record = 0; record < CalsHeader::NamedRecords; ++record)
            if (key == CalsHeader::key(record))
                return true;
        return false;
    }
    default:
        return false;
    }
}

int CalsFormatCodec::numberOfExtensions() const { return 6; }

// Index 0 gives 1100, 1 to 4 give 1101 to 1104, and 5 jumps to 1118. An index outside 0 to 5 falls
// back to the first extension instead of failing.
void CalsFormatCodec::extension(int index, StringBuffer& out) const
{
    int id = kFirstExtension;
    if (index >= 1 && index <= 4)
        id = kFirstExtension + index;
    else if (index == 5)
        id = kLastExtension;
    loadResourceString(id, out);
}

bool CalsFormatCodec::formatName(StringBuffer& out) const { return loadResourceString(kFormatName, out); }
bool CalsFormatCodec::formatDescription(StringBuffer& out) const { return loadResourceString(kFormatDescription, out); }
void CalsFormatCodec::formatNotes(StringBuffer& out) const { loadResourceString(kFormatNotes, out); }

// Tests the keys of a few header records and never looks at the pixels. A file too short for a
// record it needs is reported as not this format.
ImageFormatCodec::FormatDecodability CalsFormatCodec::isDecodableFile(const FileSpecifier& file,
                                                                      CompanionFileResolverInterface*) const
{
    return probeFile(file, [](SeekableDataStreamInterface& stream) -> FormatDecodability {
        unsigned char record[CalsHeader::RecordBytes];
        if (readFully(stream, record, sizeof record) < CalsHeader::RecordBytes)
            return NotThisFormat;
        // One of the first two records has to carry its expected key. When the first does not
        // start with the source document key, the next is read, and a destination document key
        // there is accepted instead.
        if (!startsWith(record, CalsHeader::key(CalsHeader::SourceDocumentId))) {
            if (readFully(stream, record, sizeof record) < CalsHeader::RecordBytes
                || !startsWith(record, CalsHeader::key(CalsHeader::DestinationDocumentId)))
                return NotThisFormat;
        }
        // Records have a fixed size, so the raster type record is found by multiplication. It is
        // read by absolute position because the test above may have consumed one record or two.
        const int64_t typeRecord = int64_t(CalsHeader::RasterType) * CalsHeader::RecordBytes;
        if (readFullyAt(stream, typeRecord, record, sizeof record) < CalsHeader::RecordBytes
            || !startsWith(record, CalsHeader::key(CalsHeader::RasterType)))
            return NotThisFormat;
        // The type number follows the key directly.
        CalsHeader header;
        // The record goes into a scratch header at its usual offset, so that the header's own
        // parser extracts the number.
        std::memcpy(header.data() + typeRecord, record, sizeof record);
        // Any type but 1 is still recognised as this format, but reported as one that cannot be
        // decoded.
        return header.rasterType() == 1 ? Decodable : NotDecodable;
    });
}

bool CalsFormatCodec::isCompatibleDataModel(const DataModel& model, Size) const
{
    return model.dataType() == DataModel::OneBit;
}

ReadImageFileInterface* CalsFormatCodec::newReadImageFile(const FileSpecifier& file,
                                                          CompanionFileResolverInterface* resolver) const
{
    return newReadFileWithCompanions<CalsReadFile>(this, file, resolver);
}

ReadImageFileInterface* CalsFormatCodec::newReadImageFile(const FileSpecifier& file) const
{
    return newReadImageFile(file, nullptr);
}

WriteImageFileInterface* CalsFormatCodec::newWriteImageFile() const { return new CalsWriteFile(this); }

ReadImageFileInterface* CalsFormatCodec::reopenReadImageFile(const ReadImageFileInterface& file) const
{
    return reopenByPath(*this, file);
}

ReadImageFileInterface* CalsFormatCodec::newReadImageFile(DataStreamInterface* stream) const
{
    return newOnStream<CalsReadFile>(this, stream);
}

WriteImageFileInterface* CalsFormatCodec::newWriteImageFile(DataStreamInterface* stream) const
{
    return newOnStream<CalsWriteFile>(this, stream);
}

// --- reading

CalsReadFile::CalsReadFile(const CalsFormatCodec* codec, const FileSpecifier& file,
                           std::unique_ptr<CorrelationPropertySetIterator> correlations)
    : codec_(codec), file_(file), stream_(std::make_unique<FormatStreamIo>(file, false)),
      correlations_(std::move(correlations))
{
}

// Leaves the correlations null and the file specifier at its default, so frames read from a stream
// offer no correlation properties.
CalsReadFile::CalsReadFile(const CalsFormatCodec* codec, DataStreamInterface* stream)
    : codec_(codec), stream_(stream)
{
}

const ImageFormatCodec* CalsReadFile::formatCodec() const { return codec_; }
const FileSpecifier& CalsReadFile::fileSpecifier() const { return file_; }
int CalsReadFile::numberOfFiles() const { return 1; }
FileSpecifier CalsReadFile::getFile(int) const { return file_; }
int CalsReadFile::numberOfFrames() const { return 1; }

// Index 0 is the only frame; any other gives null. The caller receives the frame, which keeps
// plain pointers to this object's stream and correlations and so must not outlive it.
ReadImageFileFrameInterface* CalsReadFile::newFrame(int index)
{
    if (index != 0 || !stream_)
        return nullptr;
    // Held in a unique_ptr so that the frame is freed when the size check throws.
    std::unique_ptr<CalsReadFileFrame> frame(new CalsReadFileFrame(stream_.get(), correlations_.get()));
    if (!frame->hasPlausibleSize())
        throwCorruptImageFile();
    return frame.release();
}

CalsReadFileFrame::CalsReadFileFrame(DataStreamInterface* stream, CorrelationPropertySetIterator* correlations)
    : stream_(stream), correlations_(correlations), rows_(0), columns_(0), rowBytes_(0)
{
    // A short read leaves the rest of the header at its construction values.
    std::vector<unsigned char> bytes(CalsHeader::HeaderBytes);
    const int got = readFully(*stream_, bytes.data(), CalsHeader::HeaderBytes);
    std::memcpy(header_.data(), bytes.data(), static_cast<size_t>(got));
    // The header takes columns before rows, the reverse of dimensions() and setDimensions().
    header_.pelCount(columns_, rows_);
    // The constructor does not throw on bad counts. It stops before the row size is computed or
    // companion files are read, and newFrame turns the state into an exception.
    if (!hasPlausibleSize())
        return;
    rowBytes_ = rowBytesOf(columns_);
    // The companion files are read here, not when the file is opened, because they need the image
    // size from the header.
    if (correlations_)
        correlations_->readCompanionFiles(rows_, columns_);
}

bool CalsReadFileFrame::hasPlausibleSize() const
{
    return rows_ >= 1 && rows_ <= CalsHeader::MaximumPelCount && columns_ >= 1
           && columns_ <= CalsHeader::MaximumPelCount;
}

// Sequential reading works on any stream. Sub-regions need a seekable one, since a region above
// the last has to restart decoding at the first row.
bool CalsReadFileFrame::supportsReadMode(int mode)
{
    return mode == SequentialRows || (mode == SubRegionRows && pixelsAreSeekable());
}

// Regions above the last one read start the decoder again at the pixels.
bool CalsReadFileFrame::pixelsAreSeekable() const
{
    return dynamic_cast<SeekableDataStreamInterface*>(stream_) != nullptr;
}
int CalsReadFileFrame::frameIndex() { return 0; }

void CalsReadFileFrame::dimensions(int& rows, int& columns)
{
    rows = rows_;
    columns = columns_;
}

int CalsReadFileFrame::dataModelType() { return DataModel::KindBitonal; }
int CalsReadFileFrame::dataType() { return DataModel::OneBit; }
int CalsReadFileFrame::bitsUsedPerPixel() { return 1; }
int CalsReadFileFrame::sampleFormat() { return 3; }
int CalsReadFileFrame::packing() { return 0; }

// Only a line progression of 90 is told apart; 270 and every other value take the second choice.
// For example, path 0 with 270 gives TopLeft and path 0 with 90 gives BottomLeft. A path that is
// not a multiple of 90 from 0 to 270 gives TopLeft.
int CalsReadFileFrame::orientationOf(int pelPath, int lineProgression)
{
    const bool ninety = lineProgression == 90;
    switch (pelPath) {
    case 0: return ninety ? BottomLeft : TopLeft;
    case 90: return ninety ? LeftTop : LeftBottom;
    case 180: return ninety ? TopRight : BottomRight;
    case 270: return ninety ? RightBottom : RightTop;
    default: return TopLeft;
    }
}

int CalsReadFileFrame::orientation()
{
    // Both start at 0, which maps to TopLeft, so there is a defined result even if the header sets
    // neither.
    int pelPath = 0, lineProgression = 0;
    header_.orientation(pelPath, lineProgression);
    return orientationOf(pelPath, lineProgression);
}

int CalsReadFileFrame::paletteSize() { return 0; }
void CalsReadFileFrame::getPalette(int, unsigned char*) {}

RowIteratorInterface* CalsReadFileFrame::newRowIterator()
{
    if (!hasPlausibleSize())
        return nullptr;
    if (!pixelsAreSeekable())
        return new CalsRowIterator(stream_, rows_, columns_);
    // The lambda makes a fresh iterator and reads the frame's members through this, so the frame
    // has to be alive whenever it runs.
    return newWholeRowRegions(*this, [this] { return new CalsRowIterator(stream_, rows_, columns_); });
}

bool CalsReadFileFrame::hasSquareTiles(int, int) { return false; }

// The header's properties come first, then the valid correlations when the file was opened with
// any.
FormatCodecPropertySetIterator* CalsReadFileFrame::newPropertySetIterator()
{
    CalsPropertySetIterator* set = new CalsPropertySetIterator(header_, kReadFrameProperties);
    if (correlations_)
        correlations_->addValidTo(*set);
    return set;
}

FormatCodecPropertyInterface* CalsReadFileFrame::getProperty(const StringBuffer& name)
{
    return newCalsPropertyByName(header_, name);
}

FormatCodecPropertyInterface* CalsReadFileFrame::getProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
{
    // Correlations live outside the header, so this one identifier is answered from the companion
    // data, or with null when there is none.
    if (id != FormatCodecPropertyInterface::CorrelationProperty)
        return newCalsPropertyById(header_, id);
    return correlations_ ? correlations_->newFirstCorrelation(true) : nullptr;
}

CalsRowIterator::CalsRowIterator(DataStreamInterface* stream, int rows, int columns)
    : stream_(stream), rows_(rows), columns_(columns), row_(0), rowBytes_(rowBytesOf(columns))
{
}

int CalsRowIterator::rowBytes() { return rowBytes_; }
int CalsRowIterator::numberOfRows() { return rows_; }
int CalsRowIterator::numberOfColumns() { return columns_; }

// Fills buffer_ with the next row from the decoder. Without a buffer or decoder, that is before
// firstRow or after finish, it returns false.
bool CalsRowIterator::decodeCurrentRow()
{
    if (!buffer_ || !decoder_)
        return false;
    const bool decoded = resultOr(false, [&] {
        // The result of decodeRow is ignored on purpose of the return value below: data that ends
        // early has its rows completed with white and counts as decoded. Only an exception for a
        // bad code word makes this false.
        decoder_->decodeRow(reinterpret_cast<char*>(buffer_.get()), rowBytes_);
        return true;
    });
    // A bad code may leave the row half filled, so it is cleared to white before anyone can copy
    // it.
    if (!decoded)
        std::memset(buffer_.get(), 0, static_cast<size_t>(rowBytes_));
    return decoded;
}

// Restarts from the top with a new buffer and decoder and leaves row 0 decoded, ready for getRow.
// It has to be called before getRow or nextRow gives anything.
void CalsRowIterator::firstRow()
{
    finish();
    row_ = 0;
    buffer_.reset(new unsigned char[static_cast<size_t>(rowBytes_)]());
    decoder_.reset(newCCITTDecoder());
    if (!decoder_)
        return;
    // The pixels follow the header; a stream that cannot seek stands there
    // only before its first read.
    if (auto* seekable = dynamic_cast<SeekableDataStreamInterface*>(stream_))
        seekable->seek(CalsHeader::HeaderBytes, SeekableDataStreamInterface::FromStart);
    decoder_->setup(CCITTGroup4, true, 0, columns_);
    // The decoder begins wherever the stream stands and with a white reference row, so this has to
    // follow both the seek and the setup.
    decoder_->start(stream_);
    decodeCurrentRow();
}

bool CalsRowIterator::nextRow()
{
    ++row_;
    // Nothing is decoded past the last row.
    if (row_ >= rows_)
        return true;
    return decodeCurrentRow();
}

// Copies the smaller of the two lengths, so a longer destination keeps its remaining bytes as they
// were. Without a decoded row or a destination nothing is copied.
void CalsRowIterator::getRow(DataBuffer& row)
{
    if (!buffer_ || !row.data())
        return;
    std::memcpy(row.data(), buffer_.get(), static_cast<size_t>(std::min(rowBytes_, row.length())));
}

void CalsRowIterator::finish()
{
    buffer_.reset();
    decoder_.reset();
}

// --- writing

CalsWriteFile::CalsWriteFile(const CalsFormatCodec* codec)
    : codec_(codec), stream_(nullptr), frameWritten_(false), streamMode_(false)
{
}

// In stream mode setFileSpecifier is refused, and writeFrame writes no companion files.
CalsWriteFile::CalsWriteFile(const CalsFormatCodec* codec, DataStreamInterface* stream)
    : codec_(codec), stream_(stream), frameWritten_(false), streamMode_(true)
{
}

// The correlation templates depend on the file path, so the path should be set before the frame is
// made.
WriteImageFileFrameInterface* CalsWriteFile::newFrame()
{
    return new CalsWriteFileFrame(CorrelationPropertySetIterator::templatesFor(file_));
}

const ImageFormatCodec* CalsWriteFile::formatCodec() const { return codec_; }

bool CalsWriteFile::setFileSpecifier(const FileSpecifier& file)
{
    return !streamMode_ && takeFilePath(file, file_);
}

const FileSpecifier& CalsWriteFile::fileSpecifier() const { return file_; }
int CalsWriteFile::numberOfFrames() { return 1; }
FileSpecifier CalsWriteFile::getFileSpecifier(int) { return file_; }

// All checks come before the output file is opened, so a rejected frame creates no file.
int CalsWriteFile::writeFrame(WriteImageFileFrameInterface* frameInterface, RowIteratorInterface* rows)
{
    CalsWriteFileFrame& frame = frameToWrite<CalsWriteFileFrame>(frameInterface, rows);
    checkRowsForFrame(frame.requiredPropertiesSet(), *rows, frame.rows(), frame.columns());
    // Larger images do not fit the header's pel-count record.
    if (frame.columns() > CalsHeader::MaximumPelCount || frame.rows() > CalsHeader::MaximumPelCount)
        throwCodecError("Invalid Frame Attributes", FormatCodecException::InvalidFrameAttributes);
    checkSingleFrame(frameWritten_, "Cals");
    // Set before the write begins, so a failed attempt also uses up the single frame.
    frameWritten_ = true;

    if (streamMode_)
        return writeImage(stream_, frame, rows) ? 1 : 0;

    OutputFileGuard output(file_);
    if (!writeImage(&output.stream(), frame, rows))
        return 0;
    // Until this call the guard removes the file it created, which covers both a failed write and
    // an exception from writeImage. From here on the image stays, even if writing the companion
    // files throws.
    output.keep();
    FormatCodecPropertySetIterator toWrite(frame.correlationsToWrite());
    CorrelationPropertySetIterator::writeCompanionFiles(toWrite, frame.rows(), frame.columns(), 1,
                                                        CorrelationPropertySetIterator::WriteFailure::Throws);
    return 1;
}

// Writes the header, then the encoded rows. The stream is closed on every return and before the
// overflow exception, and that includes a caller's own stream.
bool CalsWriteFile::writeImage(DataStreamInterface* stream, const CalsWriteFileFrame& frame, RowIteratorInterface* rows)
{
    if (!stream->write(CalsHeader::HeaderBytes, frame.header().data())) {
        stream->close();
        return false;
    }

    const int columns = frame.columns();
    std::unique_ptr<CCITTEncoder> encoder(newCCITTEncoder());
    if (!encoder) {
        stream->close();
        return false;
    }
    encoder->setup(CCITTGroup4, true, 0, columns);
    // Twice the width, and room for a row of a narrow image and the end code.
    const int outputSize = std::max(2 * columns, 64);
    std::vector<uchar> output(static_cast<size_t>(outputSize), 0);
    encoder->begin(output.data(), outputSize);

    const int rowBytes = rowBytesOf(std::max(columns, rows->numberOfColumns()));
    std::vector<uchar> row(static_cast<size_t>(rowBytes), 0);
    // The iterator may pad its rows, so the buffer fits the larger of the two sizes. With 20
    // columns rowBytes is 3; if the iterator reports 4, the buffer holds 4 bytes and the first 3
    // are encoded. It starts zeroed, so bytes the iterator does not fill are white.
    DataBuffer rowData(std::max(rowBytes, rows->rowBytes()));
    std::memset(rowData.data(), 0, static_cast<size_t>(rowData.length()));

    // Encoded rows gather in the output buffer and are written once more than half the width in
    // bytes is pending. For 1728 columns the buffer has 3456 bytes and the threshold is 864, so at
    // least 2592 bytes are free before each row is encoded.
    const int flushAt = columns / 2;
    int counted = 0;
    bool ok = true;
    rows->firstRow();
    const int rowCount = rows->numberOfRows();
    for (int r = 0; r < rowCount && ok; ++r) {
        rows->getRow(rowData);
        std::memcpy(row.data(), rowData.data(), row.size());
        // The iterator is not moved past its last row.
        if (r + 1 < rowCount)
            rows->nextRow();
        int written = 0;
        if (!encoder->encodeRow(row.data(), rowBytes, written)) {
            // The throw skips the cleanup after the loop, so the iterator and the stream are
            // closed here first.
            rows->finish();
            stream->close();
            throwCodecError("buffer overflow in writing cals", FormatCodecException::MultipleFramesNotSupported);
        }
        counted += written;
        if (counted > flushAt) {
            ok = stream->write(counted, output.data());
            // The encoder appends to the same buffer, so it is sent back to the start only after
            // the pending bytes were passed to the stream.
            encoder->resetOutput();
            counted = 0;
        }
    }
    rows->finish();
    // The rows still below the threshold and the encoder's closing bytes go out in one write. This
    // is skipped after a failed write, and having nothing pending counts as success.
    if (ok) {
        int written = 0;
        encoder->finish(written);
        counted += written;
        ok = counted == 0 || stream->write(counted, output.data());
    }
    stream->close();
    return ok;
}

CalsWriteFileFrame::CalsWriteFileFrame(std::unique_ptr<CorrelationPropertySetIterator> templates)
    : rows_(0), columns_(0), templates_(std::move(templates)), compatibility_(false)
{
}

// The size is kept twice: the header's record is what gets written, while rows_ and columns_ serve
// the checks and the encoder.
void CalsWriteFileFrame::setDimensions(int rows, int columns)
{
    rows_ = rows;
    columns_ = columns;
    header_.setPelCount(columns, rows);
}

void CalsWriteFileFrame::setDataModelType(int dataModelType)
{
    if (dataModelType != DataModel::KindBitonal)
        throwCodecError("Invalid Color Model", FormatCodecException::InvalidParameter);
}

void CalsWriteFileFrame::setBitsPerPixel(int bits)
{
    if (bits != 1)
        throwCodecError("Invalid Bits Per Pixel", FormatCodecException::InvalidDataModel);
}

void CalsWriteFileFrame::setBitsUsedPerPixel(int bits) { setBitsPerPixel(bits); }
// Palette calls are accepted and ignored, since a bitonal image has none.
void CalsWriteFileFrame::setPaletteSize(int) {}
void CalsWriteFileFrame::setPalette(const unsigned char*) {}

FormatCodecPropertySetIterator* CalsWriteFileFrame::newPropertySetIterator()
{
    CalsPropertySetIterator* set = new CalsPropertySetIterator(header_, kWriteFrameProperties);
    CalsCompatabilityProperty flag(compatibility_);
    set->setAt(8, &flag);
    if (templates_)
        templates_->addAllTo(*set);
    return set;
}

// The compatibility flag has no header record to look up, so its name, loaded from the resources,
// is compared first.
FormatCodecPropertyInterface* CalsWriteFileFrame::getProperty(const StringBuffer& name)
{
    StringBuffer compatibilityName;
    loadResourceString(kCompatibilityName, compatibilityName);
    if (name == compatibilityName)
        return new CalsCompatabilityProperty(compatibility_);
    return newCalsPropertyByName(header_, name);
}

FormatCodecPropertyInterface* CalsWriteFileFrame::newProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
{
    return newCalsPropertyById(header_, id);
}

// The property's dynamic type decides where it goes: strings and densities into the header, the
// flag into this frame, and valid correlations into the set that writeFrame saves as companion
// files. Null and anything else return false.
bool CalsWriteFileFrame::setProperty(const FormatCodecPropertyInterface* property)
{
    if (!property)
        return false;
    if (dynamic_cast<const CalsStringProperty*>(property) || dynamic_cast<const CalsDensityProperty*>(property))
        return setCalsHeaderProperty(header_, property);
    if (const CalsCompatabilityProperty* flag = dynamic_cast<const CalsCompatabilityProperty*>(property)) {
        flag->getValue(compatibility_);
        return true;
    }
    if (const FormatCodecCorrelation* correlation = CorrelationPropertySetIterator::asValidCorrelation(property)) {
        toWrite_.add(correlation);
        return true;
    }
    return false;
}

void CalsWriteFileFrame::clearProperties() { header_.reset(); }
// No property is mandatory, because the header already has its construction values.
bool CalsWriteFileFrame::requiredPropertiesSet() { return true; }
