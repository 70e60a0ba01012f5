/*
 * Connects libjpeg to the library's data streams and turns libjpeg's errors into a jump back to
 * the jfifGuarded call in progress. A caller installs one of the error exits, creates the libjpeg
 * object, attaches the stream and, for decoding, sets the limits before it reads the header. From
 * then on libjpeg pulls or pushes 4096-byte blocks through the callbacks here, which find their
 * stream by casting libjpeg's public struct to the manager that begins with it. Exceptions from
 * stream reads and writes become failure results, because they must not unwind through C code.
 */
#include "codecs/picture/jfif/JfifLibjpeg.h"

#include <cstring>

#include <jerror.h>

#include "imbra/codec/DataStream.h"
#include "imbra/core/DebugLines.h"
#include "imbra/core/IMBRAException.h"

using namespace Imbra;

namespace {

constexpr int kBufferBytes = 4096;
// 536,870,912 bytes for each decompressor, a value that still fits a 32-bit long.
constexpr long kMaximumDecoderMemory = 512L * 1024 * 1024;
constexpr int kMaximumScans = 1000;

// The cast holds because pub is the first member of JfifErrorManager and info->err points to it.
// recovery is set only while jfifGuarded runs, so every libjpeg call that can fail must go through
// it. The jump runs no destructors, so guarded code must not own objects that need them.
[[noreturn]] void leaveLibjpeg(j_common_ptr info, int failure)
{
    JfifErrorManager* errors = reinterpret_cast<JfifErrorManager*>(info->err);
    errors->failure = failure;
    std::longjmp(*errors->recovery, 1);
}

// Sorts libjpeg's message codes for the probe: those listed mean a damaged header, any other one a
// file that cannot be decoded. JERR_NO_SOI, for example, ends as JfifCorruptImage, while
// JERR_NO_IMAGE falls to the default and ends as JfifNotDecodable.
bool makesHeaderCorrupt(int code)
{
    switch (code) {
    case JERR_BAD_BUFFER_MODE:
    case JERR_BAD_DCT_COEF:
    case JERR_BAD_HUFF_TABLE:
    case JERR_BAD_IN_COLORSPACE:
    case JERR_BAD_J_COLORSPACE:
    case JERR_BAD_LENGTH:
    case JERR_BAD_MCU_SIZE:
    case JERR_BAD_SAMPLING:
    case JERR_BUFFER_SIZE:
    case JERR_CONVERSION_NOTIMPL:
    case JERR_EMPTY_IMAGE:
    case JERR_HUFF_CLEN_OVERFLOW:
    case JERR_HUFF_MISSING_CODE:
    case JERR_NO_HUFF_TABLE:
    case JERR_NO_SOI:
    case JERR_SOS_NO_SOF:
    case JERR_WIDTH_OVERFLOW:
        return true;
    default:
        return false;
    }
}

// libjpeg's code after an error assumes the exit does not return, so every
// error leaves; the others only tell the probe that it cannot decode.
void jfifDetectionErrorExit(j_common_ptr info)
{
    leaveLibjpeg(info, makesHeaderCorrupt(info->err->msg_code) ? JfifCorruptImage : JfifNotDecodable);
}

void jfifReadErrorExit(j_common_ptr info) { leaveLibjpeg(info, JfifReadingError); }
void jfifWriteErrorExit(j_common_ptr info) { leaveLibjpeg(info, JfifCorruptImage); }

// libjpeg's warnings ("Premature end of JPEG file", "Corrupt JPEG data:
// ...") are warnings about the data, which the host shows; libjpeg hands
// over the first of each decompressor, so a file read once warns once.
void jfifOutputMessage(j_common_ptr info)
{
    // libjpeg's format_message expects a buffer of this size.
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    writeWarningLine(text);
}

void setErrors(JfifErrorManager& errors, void (*exit)(j_common_ptr))
{
    // jpeg_std_error fills in the whole struct, so the two handlers of our own have to be set
    // after it.
    jpeg_std_error(&errors.pub);
    errors.pub.error_exit = exit;
    errors.pub.output_message = jfifOutputMessage;
    errors.recovery = nullptr;
    errors.failure = JfifNoFailure;
}

// --- the source manager

struct JfifSourceManager {
    // Must stay the first member: sourceOf casts libjpeg's pointer to it back to the whole struct.
    jpeg_source_mgr pub;
    DataStreamInterface* stream;
    JOCTET* buffer;
    bool startOfFile;
};

JfifSourceManager* sourceOf(j_decompress_ptr info) { return reinterpret_cast<JfifSourceManager*>(info->src); }

void initSource(j_decompress_ptr info) { sourceOf(info)->startOfFile = true; }

// A stream that throws counts as one that failed.
int readStream(DataStreamInterface* stream, JOCTET* buffer)
{
    // Preset to a failure, so a read that leaves the count alone is not taken for data.
    int got = -1;
    try {
        stream->read(kBufferBytes, buffer, got);
    } catch (IMBRAException* exception) {
        ExceptionGuard guard(exception);
        got = -1;
    } catch (...) {
        got = -1;
    }
    return got;
}

// Returning TRUE every time means that libjpeg is never suspended for lack of data. An empty or
// unreadable stream is an error at the start of the file. Later the end of the data only warns and
// supplies the two bytes of an end-of-image marker, so libjpeg can complete a truncated picture.
boolean fillInputBuffer(j_decompress_ptr info)
{
    JfifSourceManager* source = sourceOf(info);
    int got = readStream(source->stream, source->buffer);
    if (got <= 0) {
        if (source->startOfFile)
            ERREXIT(info, JERR_INPUT_EMPTY);
        WARNMS(info, JWRN_JPEG_EOF);
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        got = 2;
    }
    source->pub.next_input_byte = source->buffer;
    source->pub.bytes_in_buffer = static_cast<size_t>(got);
    source->startOfFile = false;
    return TRUE;
}

void skipInputData(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    JfifSourceManager* source = sourceOf(info);
    // To skip 10000 bytes with 1000 buffered, the loop leaves 9000, 4904 and then 808 after full
    // refills, and the last buffer is advanced by 808. Past the end each refill still yields two
    // bytes, so the loop ends.
    while (count > static_cast<long>(source->pub.bytes_in_buffer)) {
        count -= static_cast<long>(source->pub.bytes_in_buffer);
        fillInputBuffer(info);
    }
    source->pub.next_input_byte += count;
    source->pub.bytes_in_buffer -= static_cast<size_t>(count);
}

// Nothing to release: the buffer belongs to libjpeg's permanent pool, and the stream stays open
// for its owner.
void termSource(j_decompress_ptr) {}

// --- the destination manager

struct JfifDestinationManager {
    // First member for the same reason as in the source manager: destinationOf casts from it.
    jpeg_destination_mgr pub;
    DataStreamInterface* stream;
    JOCTET* buffer;
};

JfifDestinationManager* destinationOf(j_compress_ptr info)
{
    return reinterpret_cast<JfifDestinationManager*>(info->dest);
}

bool writeStream(DataStreamInterface* stream, const JOCTET* bytes, int count)
{
    try {
        return stream->write(count, bytes);
    } catch (IMBRAException* exception) {
        ExceptionGuard guard(exception);
    } catch (...) {
    }
    return false;
}

void initDestination(j_compress_ptr info)
{
    JfifDestinationManager* destination = destinationOf(info);
    // The image pool is emptied when an image is finished or aborted, so the buffer is allocated
    // anew for each one.
    destination->buffer = static_cast<JOCTET*>(
        (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE, kBufferBytes));
    destination->pub.next_output_byte = destination->buffer;
    destination->pub.free_in_buffer = kBufferBytes;
}

boolean emptyOutputBuffer(j_compress_ptr info)
{
    JfifDestinationManager* destination = destinationOf(info);
    // libjpeg calls this when the buffer is full and expects all of it to be written, whatever the
    // pointer and the free count say at that moment.
    if (!writeStream(destination->stream, destination->buffer, kBufferBytes))
        ERREXIT(info, JERR_FILE_WRITE);
    destination->pub.next_output_byte = destination->buffer;
    destination->pub.free_in_buffer = kBufferBytes;
    return TRUE;
}

void termDestination(j_compress_ptr info)
{
    JfifDestinationManager* destination = destinationOf(info);
    // Only the used part is written: with 1000 bytes free, 3096 go out. A buffer that is wholly
    // free writes nothing.
    const int left = kBufferBytes - static_cast<int>(destination->pub.free_in_buffer);
    if (left > 0 && !writeStream(destination->stream, destination->buffer, left))
        ERREXIT(info, JERR_FILE_WRITE);
    destination->stream->close();
}

// Corrupt progressive files can hold endless scans, each a pass over the
// whole image.
void watchScans(j_common_ptr info)
{
    // Only a decompressor has input_scan_number, so the cast below needs this check.
    if (!info->is_decompressor)
        return;
    j_decompress_ptr decompressor = reinterpret_cast<j_decompress_ptr>(info);
    // Scan 1001 is the first to be stopped. JERR_NOT_COMPILED is not among the codes of
    // makesHeaderCorrupt, so under the detection exit it counts as not decodable.
    if (decompressor->input_scan_number > kMaximumScans) {
        info->err->msg_code = JERR_NOT_COMPILED;
        (*info->err->error_exit)(info);
    }
}

} // namespace

void setJfifDetectionErrors(JfifErrorManager& errors) { setErrors(errors, jfifDetectionErrorExit); }
void setJfifReadErrors(JfifErrorManager& errors) { setErrors(errors, jfifReadErrorExit); }
void setJfifWriteErrors(JfifErrorManager& errors) { setErrors(errors, jfifWriteErrorExit); }

void JfifDecompressorDeleter::operator()(jpeg_decompress_struct* decompressor) const
{
    // Frees libjpeg's pools, and with them the source manager, its buffer and the scan watcher,
    // before the struct itself goes.
    jpeg_destroy_decompress(decompressor);
    delete decompressor;
}

void setJfifStreamSource(j_decompress_ptr decompressor, DataStreamInterface* stream)
{
    // Allocated once in the permanent pool and reused if another stream is set. The decompressor
    // must already be created, as mem comes from that, and a src already present must be one made
    // here.
    if (!decompressor->src) {
        JfifSourceManager* source = static_cast<JfifSourceManager*>((*decompressor->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(decompressor), JPOOL_PERMANENT, sizeof(JfifSourceManager)));
        source->buffer = static_cast<JOCTET*>((*decompressor->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(decompressor), JPOOL_PERMANENT, kBufferBytes));
        decompressor->src = &source->pub;
    }
    JfifSourceManager* source = sourceOf(decompressor);
    source->pub.init_source = initSource;
    source->pub.fill_input_buffer = fillInputBuffer;
    source->pub.skip_input_data = skipInputData;
    source->pub.resync_to_restart = jpeg_resync_to_restart;
    source->pub.term_source = termSource;
    source->stream = stream;
    source->startOfFile = true;
    source->pub.next_input_byte = nullptr;
    // An empty buffer makes libjpeg call fillInputBuffer for its first byte.
    source->pub.bytes_in_buffer = 0;
}

void setJfifStreamDestination(j_compress_ptr compressor, DataStreamInterface* stream)
{
    if (!compressor->dest) {
        JfifDestinationManager* destination = static_cast<JfifDestinationManager*>((*compressor->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(compressor), JPOOL_PERMANENT, sizeof(JfifDestinationManager)));
        // initDestination supplies the buffer when an image starts.
        destination->buffer = nullptr;
        compressor->dest = &destination->pub;
    }
    JfifDestinationManager* destination = destinationOf(compressor);
    destination->pub.init_destination = initDestination;
    destination->pub.empty_output_buffer = emptyOutputBuffer;
    destination->pub.term_destination = termDestination;
    destination->stream = stream;
}

void limitJfifDecompressor(j_decompress_ptr decompressor)
{
    decompressor->mem->max_memory_to_use = kMaximumDecoderMemory;
    // A second call keeps the first watcher and only sets the memory limit again.
    if (!decompressor->progress) {
        jpeg_progress_mgr* watcher = static_cast<jpeg_progress_mgr*>((*decompressor->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(decompressor), JPOOL_PERMANENT, sizeof(jpeg_progress_mgr)));
        std::memset(watcher, 0, sizeof *watcher);
        watcher->progress_monitor = watchScans;
        decompressor->progress = watcher;
    }
}
