/*
 * Writes one image as a DDS file, either row by row from a row iterator or as a block of already
 * encoded data. The frame collects the data model type and the properties; writeFrame reads them
 * back, settles size, format code and data length, and only then opens the output. The header goes
 * out first and the pixel data follows. The output is kept only if each write succeeded.
 */
#include "codecs/picture/dds/DdsWriteFile.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "codecs/picture/dds/DdsFileWriter.h"
#include "codecs/picture/dds/DdsFormatCodec.h"
#include "codecs/picture/dds/DdsReader.h"
#include "imbra/codec/CodecErrors.h"
#include "imbra/codec/OutputFileGuard.h"
#include "imbra/codec/WriteFrameChecks.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/DataModel.h"

using namespace Imbra;

namespace {

constexpr int kCubeFaces = 6;

// Bits a pixel of an uncompressed format code; 0 for the block formats.
int bitsOf(int formatCode)
{
    if (const DDSPixelFormatInfo* entry = DDSReader::uncompressedFormat(formatCode))
        return entry->totalBits;
    // Codes that the table lookup does not find. A result of 0 reduces the row length check in
    // writeFrame to rowBytes being positive.
    switch (formatCode) {
    case 20: case 21: return 64;
    case 22: return 128;
    case 24: return 32;
    default: return 0;
    }
}

// The stream takes its length as an int, so longer data goes out in slices of at most INT_MAX
// bytes. The first failed slice ends the loop, and a length of 0 succeeds without a write.
bool writeAll(DataStreamInterface& stream, const unsigned char* data, size_t length)
{
    while (length > 0) {
        const int slice = static_cast<int>(std::min<size_t>(length, INT_MAX));
        if (!stream.write(slice, data))
            return false;
        data += slice;
        length -= size_t(slice);
    }
    return true;
}

} // namespace

// --- the write file

DDSWriteFile::DDSWriteFile(const DDSFormatCodec* codec) : codec_(codec), written_(false) {}

WriteImageFileFrameInterface* DDSWriteFile::newFrame() { return new DDSWriteFileFrame(); }
const ImageFormatCodec* DDSWriteFile::formatCodec() const { return codec_; }

bool DDSWriteFile::setFileSpecifier(const FileSpecifier& file) { return takeFilePath(file, file_); }

const FileSpecifier& DDSWriteFile::fileSpecifier() const { return file_; }
int DDSWriteFile::numberOfFrames() { return 1; }
FileSpecifier DDSWriteFile::getFileSpecifier(int) { return file_; }

// 0 is also the code of KindRgb5, so the result alone cannot tell an unsupported type. writeFrame
// therefore tests isWritableModel before it calls this.
int DDSWriteFile::formatCodeOf(int dataModelType)
{
    switch (dataModelType) {
    case DataModel::KindRgb: return 15;
    case DataModel::KindGray: return 13;
    case DataModel::KindRgb5: return 0;
    case DataModel::KindRgb16i: return 20;
    case DataModel::KindRgb16f: return 21;
    case DataModel::KindRgb32f: return 22;
    case DataModel::KindGray16i: return 14;
    case DataModel::KindGray16f: return 18;
    case DataModel::KindGray32f: return 24;
    default: return 0;
    }
}

int DDSWriteFile::writeFrame(WriteImageFileFrameInterface* frameInterface, RowIteratorInterface* rows)
{
    DDSWriteFileFrame& frame = frameToWrite<DDSWriteFileFrame>(frameInterface, rows);
    if (!frame.requiredPropertiesSet())
        throwCodecError("Required Properties Not Set", FormatCodecException::RequiredPropertiesNotSet);
    // Also applies when encoded data is written, although the size then comes from the property
    // and no row is fetched.
    if (rows->numberOfRows() < 1 || rows->numberOfColumns() < 1)
        throwCodecError("Invalid RowIterator dimensions", FormatCodecException::InvalidRowIteratorDimensions);
    checkSingleFrame(written_, "DDS");
    checkParametersAgree(DDSFormatCodec::isWritableModel(frame.dataModelType()));

    const int textureType = frame.textureType();
    int rowBytes = rows->rowBytes(), height = rows->numberOfRows(), width = rows->numberOfColumns(), depth = 1;
    int formatCode = formatCodeOf(frame.dataModelType());
    // Encoded data is looked up only for the generic model; with any other model such a property
    // is ignored and the rows are written.
    DDSEncodedDataProperty* encoded = frame.dataModelType() == DataModel::KindGeneric ? frame.encodedData() : nullptr;
    const std::vector<unsigned char>* blocks = nullptr;
    int64_t dataSize = 0;
    if (encoded) {
        width = encoded->width();
        height = encoded->height();
        depth = encoded->depth();
        formatCode = encoded->formatCode();
        rowBytes = 0;
        // Points into the property held by the frame, so the frame has to outlive the write. Only
        // level 0 is passed on, in line with the single level given to buildHeader.
        blocks = &encoded->levelData(0);
        dataSize = int64_t(blocks->size());
        if (blocks->empty())
            return 0;
    } else {
        // Generic rows have no pixel format to be written in.
        checkParametersAgree(frame.dataModelType() != DataModel::KindGeneric);
        // A cube map arrives as its six faces stacked from top to bottom.
        if (textureType == DDSReader::CubeMap) {
            if (height % kCubeFaces != 0)
                throwCodecError("Invalid RowIterator dimensions", FormatCodecException::InvalidRowIteratorDimensions);
            // The header describes one face: 1536 stacked rows become a height of 256. The data
            // size below still counts all the rows.
            height /= kCubeFaces;
        }
        // Rows may be longer than the pixels need but not shorter: 100 columns at 64 bits need 800
        // bytes. The product is formed in 64 bits so that a large width cannot overflow an int.
        checkParametersAgree(rowBytes > 0 && int64_t(rowBytes) >= int64_t(width) * bitsOf(formatCode) / 8);
        dataSize = int64_t(rowBytes) * rows->numberOfRows();
    }

    DDSFileWriter writer;
    writer.buildHeader(textureType, formatCode, width, height, depth, 1, dataSize, rowBytes);
    // Opened after the argument checks, so a rejected call does not touch the target path.
    OutputFileGuard output(file_);
    // Set once the output is open: a path that fails to open does not use up the single frame,
    // while a write that fails later does.
    written_ = true;
    bool ok = writer.writeHead(output.stream());
    if (blocks) {
        ok = ok && writeAll(output.stream(), blocks->data(), blocks->size());
    } else {
        DataBuffer row(rowBytes);
        rows->firstRow();
        for (int r = 0; ok && r < rows->numberOfRows(); ++r) {
            // An iterator may fill less than the whole row, as DDSRowIterator::getRow does at the
            // end of its data; clearing keeps bytes of the previous row out of the file.
            std::memset(row.data(), 0, size_t(rowBytes));
            rows->getRow(row);
            ok = writeAll(output.stream(), row.data(), size_t(rowBytes));
            rows->nextRow();
        }
        rows->finish();
    }
    // Leaving without keep() hands the partial file to the guard for removal.
    if (!ok)
        return 0;
    output.keep();
    return 1;
}

// --- the write frame

DDSWriteFileFrame::DDSWriteFileFrame() : dataModelType_(DataModel::KindGeneric) {}

void DDSWriteFileFrame::setDimensions(int, int) {}
void DDSWriteFileFrame::setDataModelType(int dataModelType) { dataModelType_ = dataModelType; }
void DDSWriteFileFrame::setBitsPerPixel(int) {}
void DDSWriteFileFrame::setBitsUsedPerPixel(int) {}
void DDSWriteFileFrame::setPaletteSize(int) {}
void DDSWriteFileFrame::setPalette(const unsigned char*) {}

FormatCodecPropertySetIterator* DDSWriteFileFrame::newPropertySetIterator()
{
    return new FormatCodecPropertySetIterator(properties_);
}

FormatCodecPropertyInterface* DDSWriteFileFrame::getProperty(const StringBuffer&) { return nullptr; }
FormatCodecPropertyInterface* DDSWriteFileFrame::newProperty(FormatCodecPropertyInterface::PropertyIdentifier)
{
    return nullptr;
}

bool DDSWriteFileFrame::setProperty(const FormatCodecPropertyInterface* property)
{
    if (!property)
        return false;
    const DDSEncodedDataProperty* encoded = dynamic_cast<const DDSEncodedDataProperty*>(property);
    if (encoded) {
        // The clone supplies a non-const object to call detachedCopy on. Both temporaries are
        // destroyed at the end of this block, so the set has to hold its own copy of what add
        // receives.
        std::unique_ptr<DDSEncodedDataProperty> source(static_cast<DDSEncodedDataProperty*>(encoded->clone()));
        std::unique_ptr<DDSEncodedDataProperty> detached(source->detachedCopy());
        properties_.add(detached.get());
    } else {
        properties_.add(property);
    }
    return true;
}

void DDSWriteFileFrame::clearProperties() {}
bool DDSWriteFileFrame::requiredPropertiesSet() { return true; }

int DDSWriteFileFrame::textureType() const
{
    // The type set last counts.
    int textureType = DDSReader::Plain;
    // The set carries its own cursor, which this loop moves despite the const method. textureType
    // and encodedData share that cursor, so neither may be called from inside a loop over
    // properties_.
    DDSFormatCodecPropertySetIterator& set = const_cast<DDSFormatCodecPropertySetIterator&>(properties_);
    for (set.start(); !set.isDone(); set.next())
        if (const DDSImageTypeProperty* type = dynamic_cast<const DDSImageTypeProperty*>(set.current()))
            textureType = type->textureType();
    return textureType;
}

DDSEncodedDataProperty* DDSWriteFileFrame::encodedData() const
{
    DDSFormatCodecPropertySetIterator& set = const_cast<DDSFormatCodecPropertySetIterator&>(properties_);
    // Stops at the first match, unlike textureType: an encoded-data property added later does not
    // replace an earlier one.
    for (set.start(); !set.isDone(); set.next())
        if (DDSEncodedDataProperty* encoded = dynamic_cast<DDSEncodedDataProperty*>(set.current()))
            return encoded;
    return nullptr;
}
