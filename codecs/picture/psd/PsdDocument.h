#ifndef CODECS_PICTURE_PSD_PSDDOCUMENT_H
#define CODECS_PICTURE_PSD_PSDDOCUMENT_H

// One layered PSD file: its header and resources, its layer records and the
// file positions of their pixel data, decoded on request into planes of
// bytes; and, for a file being written, the operations that write header,
// resources, layer records, channel data and composite in that order.

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/picture/psd/PsdDocumentInfo.h"
#include "codecs/picture/psd/PsdLayerRecord.h"
#include "imbra/core/FileSpecifier.h"

class InternalFormatStreamIo;
class PsdCompositeRows;
class PsdStreamReader;

class PsdDocument {
public:
    enum Error {
        NoError = 0,
        OutOfMemory = 2,
        CannotOpen = 3,           // the file is not open for reading, or its header is no PSD header
        Damaged = 4,              // a length, count or rectangle the file cannot hold
        BadHeader = 5,
        LayerIndexOutOfRange = 9,
        HeaderWithoutSignature = 10,
        ChannelOutOfRange = 13,
        WriteFailed = 14          // the stream refused a write or a seek
    };

    // For reading, parses everything but the pixel data and answers null
    // for a file that is no PSD file of version 1 or whose structure is
    // damaged. For writing, opens (and truncates) the file and parses
    // nothing. A file that cannot be opened throws the stream's exception.
    static PsdDocument* open(const Imbra::FileSpecifier& file, bool forWriting);
    // Closes the stream and deletes the document; null is accepted.
    static void close(PsdDocument* document);
    // 1 when the file starts with "8BPS" and version 1, else 0.
    static int isPsdFile(const Imbra::FileSpecifier& file);

    ~PsdDocument();
    PsdDocument(const PsdDocument&) = delete;
    PsdDocument& operator=(const PsdDocument&) = delete;

    int error() const { return error_; }
    const PsdDocumentInfo& info() const { return info_; }
    int numberOfLayerRecords() const { return static_cast<int>(layers_.size()); }
    // Null when the index is not below the number of records read.
    const PsdLayerRecord* layer(int index) const;

    // The composite's first `planes` channels row by row, reading through
    // this document's stream; null when the document has no composite of a
    // depth the model decodes.
    std::unique_ptr<PsdCompositeRows> compositeRows(int planes) const;
    // Decodes the composite into buffer, which holds four planes of size / 4
    // bytes each; rows and columns are those of the header. The planes
    // after the channels decoded are 255 (the opaque alpha of a
    // three-channel RGB file). False when the data cannot be decoded whole;
    // the planes keep what was decoded.
    bool readCompositeImage(int rows, int columns, unsigned char* buffer, int64_t size);
    // Decodes the channel at `position` of the layer's channel list into a
    // plane of size bytes (width x height samples of the layer, 1 or 2 bytes
    // each in host order). False when it cannot be decoded whole.
    bool readLayerChannel(int layerIndex, int position, unsigned char* buffer, int64_t size);

    // Writing, in this order: create, addLayer for each layer,
    // writeChannelData for each channel of each layer, writeCompositeImage.
    // Each answers false and sets the error when it fails.
    bool create(const PsdDocumentInfo& info);
    // Stores a copy of the record as layer `index` (replacing a record there,
    // otherwise appending) and writes it unless the record is marked
    // written; the given record is then marked written.
    bool addLayer(PsdLayerRecord& record, int index);
    // One channel's data from a plane of width x height samples in host
    // order, by the channel's compression: 0 raw, 1 PackBits (raw when a row
    // does not fit), 2 zip, 3 zip with prediction. Patches every length that
    // depends on it.
    bool writeChannelData(int layerIndex, int position, const unsigned char* plane);
    // Three planes of columns x rows samples: PackBits for a compression
    // request of 1 to 3, raw otherwise or when a row does not fit.
    bool writeCompositeImage(int columns, int rows, int compression, const unsigned char* const planes[3]);

    // Paints three 8-bit source planes of the rectangle (top, left, bottom,
    // right) onto three destination planes of planeWidth x planeHeight, with
    // the layer opacity (0 to 255), a mask plane of the rectangle's size
    // (null: fully opaque) and a blend mode (PsdBlendMode::Id). The parts of
    // the rectangle outside the destination are left out.
    static void compositeLayer(const unsigned char* const source[3], unsigned char* const destination[3],
                               int planeWidth, int planeHeight, int top, int left, int bottom, int right, int opacity,
                               const unsigned char* mask, int blendId);

private:
    PsdDocument();

    bool readLayerAndMaskSection(PsdStreamReader& reader, int64_t memoryLimit);
    bool readLayers(PsdStreamReader& reader, int64_t layerInfoEnd, int64_t sectionEnd, int64_t memoryLimit);
    bool readGlobalInformation(PsdStreamReader& reader, int64_t sectionEnd, int64_t memoryLimit);
    // The compression word at the position and the length - 2 bytes behind
    // it (fewer where the file ends first).
    bool readCompressedData(int64_t position, int64_t length, int& compression, std::vector<unsigned char>& data);
    // Writes a plane of width x height samples with its compression word;
    // the bytes written.
    int64_t writePlane(int compression, int64_t width, int64_t height, const unsigned char* plane);
    bool writePackBitsRows(const unsigned char* const planes[], int planeCount, int64_t width, int64_t height);
    void growLayerSection(int64_t bytes);
    bool fail(Error error);

    int error_;
    std::unique_ptr<InternalFormatStreamIo> stream_;
    PsdDocumentInfo info_;
    uint32_t layerAndMaskLength_;
    uint32_t layerInfoLength_;
    std::vector<std::unique_ptr<PsdLayerRecord>> layers_;
    int64_t channelDataStart_;
    int64_t channelDataEnd_;
    int64_t globalMaskEnd_;
    int64_t compositePosition_;
    std::vector<unsigned char> globalLayerMask_;
    std::vector<PsdTaggedBlock> blocks_;
    // Writing: the running lengths and where their fields are.
    int64_t sectionLengthWritten_;
    int64_t sectionLengthField_;
    int64_t layerInfoLengthWritten_;
    int64_t layerInfoLengthField_;
};

#endif
