/*
 * Compresses one frame to a JPEG through libjpeg, onto either a path the write file opens itself
 * or a stream handed in by the caller. The frame object only gathers size, colour and properties;
 * writeFrame then pulls pixel rows from an iterator and drives the compressor. The order follows
 * libjpeg's states: create, set the destination, apply the settings, start, write the comments,
 * write the rows, finish. Each libjpeg call that can fail there runs inside jfifGuarded, and a
 * false result becomes a "Corrupt image file" exception, on which an output file opened here is
 * deleted.
 */
#include "codecs/picture/jfif/JfifWriteFile.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "codecs/picture/jfif/JfifFormatCodec.h"
#include "imbra/codec/CodecErrors.h"
#include "imbra/codec/CompanionFiles.h"
#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/codec/PropertyLookup.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/DataModel.h"
#include "platform/messages/MessageStrings.h"

using namespace Imbra;

namespace {

// Resource ids of the property names that getProperty compares with, through nameIs.
enum MessageId { kDensityName = 7104, kCommentName = 7106, kProgressiveName = 7108, kCompressionName = 7110 };

[[noreturn]] void throwInvalidBits() { throwCodecError("Invalid bits used per pixel", FormatCodecException::InvalidDataModel); }

bool nameIs(int id, const StringBuffer& name)
{
    StringBuffer text;
    loadResourceString(id, text);
    return equalPropertyNames(text, name);
}

// Works only on a compressor whose err was set to the pub member of a JfifErrorManager, as
// writeFrame does, and relies on pub lying at the very start of that class.
JfifErrorManager& errorsOf(j_compress_ptr compressor) { return *reinterpret_cast<JfifErrorManager*>(compressor->err); }

// The compressor of one writeFrame call, destroyed on every way out.
class Compressor {
public:
    Compressor() : created(false) { std::memset(&info, 0, sizeof info); }
    ~Compressor()
    {
        // created stays false when jpeg_create_compress fails, so a structure that was never set
        // up is not handed to libjpeg for destruction.
        if (created)
            jpeg_destroy_compress(&info);
    }
    // A copy would share libjpeg's allocations, and its info.err would still point into the errors
    // of the original.
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    jpeg_compress_struct info;
    JfifErrorManager errors;
    bool created;
};

} // namespace

// --- the write file

JfifWriteFile::JfifWriteFile(const JfifFormatCodec* codec) : codec_(codec), written_(false) {}

JfifWriteFile::JfifWriteFile(const JfifFormatCodec* codec, SeekableDataStreamInterface* stream)
    : codec_(codec), output_(stream), written_(false)
{
}

WriteImageFileFrameInterface* JfifWriteFile::newFrame()
{
    // Templates come from the path, so a frame made before setFileSpecifier, or for a caller's
    // stream, has no correlations to offer.
    std::unique_ptr<CorrelationPropertySetIterator> correlations;
    if (file_.type() == FileSpecifier::FilePath)
        correlations = CorrelationPropertySetIterator::templatesFor(file_);
    return new JfifWriteFileFrame(std::move(correlations));
}

const ImageFormatCodec* JfifWriteFile::formatCodec() const { return codec_; }

// Accepts only paths, and returns false for other kinds or when the file does not open. file_ and
// the new stream are taken over together after a successful open.
bool JfifWriteFile::setFileSpecifier(const FileSpecifier& file)
{
    if (file.type() != FileSpecifier::FilePath)
        return false;
    std::unique_ptr<FormatStreamIo> stream(new FormatStreamIo());
    stream->openFile(file, true);
    // An owned stream from an earlier call is let go before the new one opens, so after a failed
    // open there is no owned output left and writeFrame returns 0. A caller's stream stays in
    // place until it is replaced.
    if (output_.owned())
        output_.reset();
    if (!stream->open(DataStreamInterface::Writing))
        return false;
    output_ = StreamHolder<DataStreamInterface>(std::move(stream));
    file_ = file;
    return true;
}

const FileSpecifier& JfifWriteFile::fileSpecifier() const { return file_; }
int JfifWriteFile::numberOfFrames() { return 1; }
FileSpecifier JfifWriteFile::getFileSpecifier(int) { return file_; }

void JfifWriteFile::discardOwnedOutput()
{
    // A caller's stream is left as it is, since there is no file of ours to remove.
    if (!output_.owned())
        return;
    // The stream is released before its file is unlinked.
    output_.reset();
    ::unlink(utf8Text(file_.path()).c_str());
}

// Returns the number of frames written: 0 without an exception when a frame was already written,
// the frame is of another class, or there are no rows or no output.
int JfifWriteFile::writeFrame(WriteImageFileFrameInterface* frameInterface, RowIteratorInterface* rows)
{
    JfifWriteFileFrame* frame = dynamic_cast<JfifWriteFileFrame*>(frameInterface);
    if (written_ || !frame || !rows || !output_)
        return 0;
    try {
        Compressor compressor;
        setJfifWriteErrors(compressor.errors);
        compressor.info.err = &compressor.errors.pub;
        j_compress_ptr info = &compressor.info;
        DataStreamInterface* output = output_.get();
        if (!jfifGuarded(compressor.errors, [&] { jpeg_create_compress(info); }))
            throwCorruptImageFile();
        compressor.created = true;
        if (!jfifGuarded(compressor.errors, [&] { setJfifStreamDestination(info, output); }))
            throwCorruptImageFile();
        frame->applySettings(info);
        if (!jfifGuarded(compressor.errors, [&] { jpeg_start_compress(info, TRUE); }))
            throwCorruptImageFile();
        frame->writeComments(info);

        // Rows shorter than the frame's pixels are padded, never read past.
        const bool rgb = info->input_components == 3;
        const int pixelBytes = rgb ? 4 : 1;
        const int iteratorColumns = std::max(0, rows->numberOfColumns());
        // The largest of three needs: what the iterator says it fills, what libjpeg reads for the
        // frame's width, and what the packing loop touches. An RGB frame of 100 columns fed by 80
        // columns with 320 row bytes gets max(320, 400, 320, 1) = 400. The sums are 64-bit so that
        // the limit check comes before the narrowing to int.
        const int64_t needed =
            std::max<int64_t>({static_cast<int64_t>(rows->rowBytes()), static_cast<int64_t>(frame->columns()) * pixelBytes,
                               static_cast<int64_t>(iteratorColumns) * pixelBytes, 1});
        if (needed > INT32_MAX)
            throwCorruptImageFile();
        DataBuffer row(static_cast<int>(needed));
        std::memset(row.data(), 0, static_cast<size_t>(row.length()));
        rows->firstRow();
        const int count = rows->numberOfRows();
        // getRow runs at least once, even for an iterator that reports no rows. nextRow is called
        // only between rows, so not after the last one.
        for (int r = 0; r < std::max(count, 1); ++r) {
            rows->getRow(row);
            if (r < count - 1)
                rows->nextRow();
            // Surplus rows are still fetched but not compressed. Too few rows are an error that
            // libjpeg raises in jpeg_finish_compress.
            if (info->next_scanline >= info->image_height)
                continue;
            unsigned char* bytes = row.data();
            if (rgb)
                for (int p = 0; p < iteratorColumns; ++p)
                    std::memmove(bytes + p * 3, bytes + p * 4, 3);
            JSAMPROW pointer = bytes;
            if (!jfifGuarded(compressor.errors, [&] { jpeg_write_scanlines(info, &pointer, 1); }))
                throwCorruptImageFile();
        }
        rows->finish();
        if (!jfifGuarded(compressor.errors, [&] { jpeg_finish_compress(info); }))
            throwCorruptImageFile();
        // Closing inside the try block makes an exception from it count as a failed write.
        output_->close();
    } catch (IMBRAException*) {
        // Unwinding has already destroyed the compressor, so it no longer refers to the output
        // released here.
        discardOwnedOutput();
        throw;
    }
    written_ = true;
    return 1;
}

// --- the write frame

JfifWriteFileFrame::JfifWriteFileFrame(std::unique_ptr<CorrelationPropertySetIterator> correlations)
    : columns_(0), rows_(0), colour_(NoColour), correlations_(std::move(correlations)),
      properties_(new JfifPropertySetIterator)
{
}

void JfifWriteFileFrame::setDimensions(int rows, int columns)
{
    rows_ = rows;
    columns_ = columns;
}

// Drops the properties set so far, whatever the kind, so properties must be set after the data
// model. Kinds other than RGB and grey leave the colour unchanged.
void JfifWriteFileFrame::setDataModelType(int dataModelType)
{
    if (dataModelType == DataModel::KindRgb)
        colour_ = Rgb;
    else if (dataModelType == DataModel::KindGray)
        colour_ = Grey;
    clearProperties();
}

// Only checks the value; nothing is stored. RGB rows arrive as 32-bit pixels, and before a data
// model is chosen either size passes.
void JfifWriteFileFrame::setBitsPerPixel(int bits)
{
    const bool valid = colour_ == Grey ? bits == 8 : colour_ == Rgb ? bits == 32 : (bits == 8 || bits == 32);
    if (!valid)
        throwInvalidBits();
}

void JfifWriteFileFrame::setBitsUsedPerPixel(int bits)
{
    // RGB may count its fourth byte or not, as writeFrame drops it either way.
    const bool valid = colour_ == Grey  ? bits == 8
                       : colour_ == Rgb ? (bits == 24 || bits == 32)
                                        : (bits == 8 || bits == 24 || bits == 32);
    if (!valid)
        throwInvalidBits();
}

void JfifWriteFileFrame::setPaletteSize(int) { throwCodecError("Invalid parameter", FormatCodecException::InvalidParameter); }
void JfifWriteFileFrame::setPalette(const unsigned char*) { throwCodecError("Invalid parameter", FormatCodecException::InvalidParameter); }

// Lists what the frame can take, with default values; what setProperty stored is not included.
FormatCodecPropertySetIterator* JfifWriteFileFrame::newPropertySetIterator()
{
    JfifPropertySetIterator* set = new JfifPropertySetIterator;
    const JfifDensity density;
    const JfifCompression compression;
    const JfifComment comment(JfifComment::WriterMaximumLength);
    const JfifProgressiveOutput progressive;
    set->add(&density);
    set->add(&compression);
    set->add(&comment);
    set->add(&progressive);
    if (correlations_)
        correlations_->addAllTo(*set);
    return set;
}

// Builds a new default property on a match, not the one stored by setProperty, and returns null
// for an unknown name.
FormatCodecPropertyInterface* JfifWriteFileFrame::getProperty(const StringBuffer& name)
{
    if (nameIs(kDensityName, name))
        return new JfifDensity;
    if (nameIs(kCommentName, name))
        return new JfifComment(JfifComment::WriterMaximumLength);
    if (nameIs(kProgressiveName, name))
        return new JfifProgressiveOutput;
    if (nameIs(kCompressionName, name))
        return new JfifCompression;
    return nullptr;
}

FormatCodecPropertyInterface* JfifWriteFileFrame::newProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
{
    switch (id) {
    case FormatCodecPropertyInterface::CompressionProperty:
        return new JfifCompression;
    case FormatCodecPropertyInterface::DensityProperty:
        return new JfifDensity;
    case FormatCodecPropertyInterface::CorrelationProperty:
        return correlations_ ? correlations_->newFirstCorrelation(false) : nullptr;
    default:
        return nullptr;
    }
}

bool JfifWriteFileFrame::setProperty(const FormatCodecPropertyInterface* property)
{
    if (!property)
        return false;
    bool accepted = false;
    switch (property->identifier()) {
    case FormatCodecPropertyInterface::DensityProperty:
    case FormatCodecPropertyInterface::CompressionProperty:
        accepted = true;
        break;
    case FormatCodecPropertyInterface::CorrelationProperty:
        // A correlation has to pass the validity check; density and compression are taken on their
        // identifier alone, and applySettings skips those of a foreign class.
        accepted = CorrelationPropertySetIterator::asValidCorrelation(property) != nullptr;
        break;
    default:
        accepted = dynamic_cast<const JfifProperty*>(property) != nullptr;
        break;
    }
    if (accepted)
        properties_->add(property);
    return accepted;
}

void JfifWriteFileFrame::clearProperties()
{
    properties_.reset(new JfifPropertySetIterator);
}

bool JfifWriteFileFrame::requiredPropertiesSet() { return colour_ != NoColour && columns_ > 0 && rows_ > 0; }

void JfifWriteFileFrame::applySettings(j_compress_ptr compressor)
{
    // Negative sizes become 0 instead of wrapping to huge unsigned values; libjpeg refuses an
    // empty image when compression starts. Size and colour space come before jpeg_set_defaults,
    // which derives its defaults from in_color_space.
    compressor->image_width = static_cast<JDIMENSION>(std::max(0, columns_));
    compressor->image_height = static_cast<JDIMENSION>(std::max(0, rows_));
    compressor->input_components = colour_ == Grey ? 1 : 3;
    compressor->in_color_space = colour_ == Grey ? JCS_GRAYSCALE : colour_ == Rgb ? JCS_RGB : JCS_UNKNOWN;
    JfifErrorManager& errors = errorsOf(compressor);
    if (!jfifGuarded(errors, [&] { jpeg_set_defaults(compressor); }))
        throwCorruptImageFile();
    // Set after jpeg_set_defaults, which would otherwise put its own choice back; the same holds
    // for every setting in the loop below.
    compressor->dct_method = JDCT_FLOAT;

    for (properties_->start(); !properties_->isDone(); properties_->next()) {
        FormatCodecPropertyInterface* property = properties_->current();
        const JfifProperty* own = dynamic_cast<const JfifProperty*>(property);
        if (own && own->propertyKind() == JfifProperty::OwnKind) {
            const JfifProgressiveOutput* progressive = dynamic_cast<const JfifProgressiveOutput*>(property);
            bool value = false;
            if (progressive)
                progressive->getValue(value);
            // A progressive file needs a progressive scan script.
            if (value && !jfifGuarded(errors, [&] { jpeg_simple_progression(compressor); }))
                throwCorruptImageFile();
            // Comments wait for writeComments, since libjpeg takes markers only once compression
            // has started.
            continue;
        }
        const FormatCodecPropertyInterface::PropertyIdentifier id = property->identifier();
        if (id == FormatCodecPropertyInterface::DensityProperty) {
            const JfifDensity* density = dynamic_cast<const JfifDensity*>(property);
            if (!density)
                continue;
            int unit = 0;
            double x = 0, y = 0;
            density->getUnit(unit);
            density->getDensity(x, y);
            // Both values must fit the 16-bit header fields, otherwise unit and density keep
            // libjpeg's defaults. Fractions are cut, so 299.7 is stored as 299.
            if (x > 0 && x < 65536 && y > 0 && y < 65536) {
                // libjpeg uses 1 for dots per inch and 2 for dots per centimetre; the property
                // numbers them the other way round. Any other unit becomes 0, which leaves only an
                // aspect ratio.
                compressor->density_unit = unit == 1 ? 2 : unit == 2 ? 1 : 0;
                compressor->X_density = static_cast<UINT16>(x);
                compressor->Y_density = static_cast<UINT16>(y);
            }
        } else if (id == FormatCodecPropertyInterface::CompressionProperty) {
            const JfifCompression* compression = dynamic_cast<const JfifCompression*>(property);
            if (!compression)
                continue;
            const int quality = compression->value();
            // A quality outside 0 to 100 leaves the default tables. TRUE limits the quantisation
            // values to 255, as baseline JPEG needs.
            if (quality >= 0 && quality <= 100 && !jfifGuarded(errors, [&] { jpeg_set_quality(compressor, quality, TRUE); }))
                throwCorruptImageFile();
        } else if (id == FormatCodecPropertyInterface::CorrelationProperty) {
            FormatCodecExternalCorrelation* external = dynamic_cast<FormatCodecExternalCorrelation*>(property);
            if (!external || !external->isValid())
                continue;
            // The correlation gets the frame's size before it is written, and this happens before
            // libjpeg starts compressing.
            external->setImageSize(rows_, columns_);
            external->setBitsPerPixel(8);
            external->write();
        }
    }
}

// Must run after jpeg_start_compress and before the first row, the only stretch in which libjpeg
// accepts extra markers. Comments go out in the order of the property set.
void JfifWriteFileFrame::writeComments(j_compress_ptr compressor)
{
    JfifErrorManager& errors = errorsOf(compressor);
    for (properties_->start(); !properties_->isDone(); properties_->next()) {
        const JfifComment* comment = dynamic_cast<const JfifComment*>(properties_->current());
        if (!comment)
            continue;
        StringBuffer value;
        comment->getValue(value);
        const JOCTET* bytes = value.data();
        // A value without data still produces a comment marker, of length 0.
        const unsigned int length = value.data() ? static_cast<unsigned int>(value.length()) : 0;
        if (!jfifGuarded(errors, [&] { jpeg_write_marker(compressor, JPEG_COM, bytes, length); }))
            throwCorruptImageFile();
    }
}
