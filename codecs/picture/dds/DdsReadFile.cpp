/*
 * Presents an opened DDS file to the framework as a list of frames, one for each mip level. The
 * read file owns the reader and the correlations; frames, row iterators and property sets borrow
 * the reader, so the read file must outlive them. A frame translates the reader's format code into
 * the framework's data model values and its level sizes into rows and columns. Pixel data is left
 * to the row iterator that the frame creates.
 */
#include "codecs/picture/dds/DdsReadFile.h"

#include <algorithm>
#include <memory>

#include "codecs/picture/dds/DdsFormatCodec.h"
#include "codecs/picture/dds/DdsProperty.h"
#include "codecs/picture/dds/DdsReader.h"
#include "codecs/picture/dds/DdsRowIterator.h"
#include "imbra/codec/CodecErrors.h"
#include "imbra/codec/DataStream.h"
#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/image/DataModel.h"

using namespace Imbra;

// --- the read file

DDSReadFile::DDSReadFile(const DDSFormatCodec* codec, const FileSpecifier& file,
                         std::unique_ptr<CorrelationPropertySetIterator> correlations)
    : codec_(codec), file_(file), correlations_(std::move(correlations)), reader_(new DDSReader())
{
    // A file that cannot be opened at all reports the stream's own exception.
    { InternalFormatStreamIo probe(file_, false); }
    // The probe is destroyed at the end of its block, before the reader opens the file for itself.
    // An unknown pixel format or impossible sizes do not fail here: such a file has frames, but
    // readLevel gives no data when the sizes are not sane.
    if (!reader_->open(file_))
        throwCorruptImageFile();
}

// Defined here because the header only declares DDSReader, and unique_ptr needs the complete type
// to delete it.
DDSReadFile::~DDSReadFile() = default;

const ImageFormatCodec* DDSReadFile::formatCodec() const { return codec_; }
const FileSpecifier& DDSReadFile::fileSpecifier() const { return file_; }
int DDSReadFile::numberOfFiles() const { return 1; }
FileSpecifier DDSReadFile::getFile(int) const { return file_; }
int DDSReadFile::numberOfFrames() const { return reader_->levelCount(); }

ReadImageFileFrameInterface* DDSReadFile::newFrame(int index)
{
    if (index < 0 || index >= reader_->levelCount())
        return nullptr;
    return new DDSReadFileFrame(*reader_, index, correlations_.get());
}

// --- the frame

DDSReadFileFrame::DDSReadFileFrame(DDSReader& reader, int level, CorrelationPropertySetIterator* correlations)
    : reader_(reader), level_(level)
{
    if (!correlations)
        return;
    int rows = 0, columns = 0;
    // The correlations get the stacked row count, the same one that the frame reports to its
    // callers.
    dimensions(rows, columns);
    correlations->readCompanionFiles(rows, columns);
}

bool DDSReadFileFrame::supportsReadMode(int mode) { return mode == SequentialRows || mode == SubSampledRows; }
int DDSReadFileFrame::frameIndex() { return level_; }

void DDSReadFileFrame::dimensions(int& rows, int& columns)
{
    // Multiplied in 64 bits, as height times faces can exceed an int. A cube map with 256 by 256
    // faces gives 1536 rows and 256 columns at level 0, and 768 rows and 128 columns at level 1.
    const int64_t stacked = int64_t(reader_.levelHeight(level_)) * reader_.faceCount();
    rows = static_cast<int>(std::min<int64_t>(stacked, 0x7FFFFFFF));
    columns = reader_.levelWidth(level_);
}

DDSReadFileFrame::ModelValues DDSReadFileFrame::modelValues() const
{
    // imageType gives 15 for everything the reader converts, so DXT and packed formats all land on
    // the 32-bit RGB case. The other cases are formats delivered as stored.
    switch (reader_.imageType()) {
    case 13: return {DataModel::KindGray, DataModel::EightBit, 8, DataModel::UnsignedInteger};
    case 14: return {DataModel::KindGray16i, DataModel::SixteenBit, 16, DataModel::UnsignedInteger};
    case 15: return {DataModel::KindRgb, DataModel::ThirtyTwoBit, 32, DataModel::UnsignedInteger};
    case 18: return {DataModel::KindGray16f, DataModel::SixteenBit, 16, DataModel::HalfFloat};
    case 20: return {DataModel::KindRgb16i, DataModel::SixtyFourBit, 64, DataModel::UnsignedInteger};
    case 21: return {DataModel::KindRgb16f, DataModel::SixtyFourBit, 64, DataModel::HalfFloat};
    case 22: return {DataModel::KindRgb32f, DataModel::OneTwentyEightBit, 128, DataModel::Float};
    case 24: return {DataModel::KindGray32f, DataModel::ThirtyTwoBit, 32, DataModel::Float};
    default: break;
    }
    // Packed 10-bit colour and two-channel float formats have no model of
    // their own; their samples are still described.
    const int code = reader_.formatCode();
    if (code == 16 || code == 17)
        return {DataModel::KindGeneric, DataModel::ThirtyTwoBit, 32, DataModel::UnsignedInteger};
    if (code == 23)
        return {DataModel::KindGeneric, DataModel::SixtyFourBit, 64, DataModel::Float};
    // All zeros stand for a format without a description here, such as code 28 or an unrecognised
    // one.
    return {0, 0, 0, 0};
}

int DDSReadFileFrame::dataModelType() { return modelValues().model; }
int DDSReadFileFrame::dataType() { return modelValues().dataType; }
int DDSReadFileFrame::bitsUsedPerPixel() { return modelValues().bits; }
int DDSReadFileFrame::sampleFormat() { return modelValues().sampleFormat; }
int DDSReadFileFrame::packing() { return 0; }
int DDSReadFileFrame::orientation() { return TopLeft; }
int DDSReadFileFrame::paletteSize() { return 0; }
void DDSReadFileFrame::getPalette(int, unsigned char*) {}

RowIteratorInterface* DDSReadFileFrame::newRowIterator()
{
    int rows = 0, columns = 0;
    dimensions(rows, columns);
    return new DDSRowIterator(reader_, level_, rows, columns);
}

bool DDSReadFileFrame::hasSquareTiles(int, int) { return false; }
FormatCodecPropertySetIterator* DDSReadFileFrame::newPropertySetIterator()
{
    return new DDSFormatCodecPropertySetIterator(reader_);
}
// Lookup by name or identifier finds nothing; the DDS properties are reached only through the
// property set iterator.
FormatCodecPropertyInterface* DDSReadFileFrame::getProperty(const StringBuffer&) { return nullptr; }
FormatCodecPropertyInterface* DDSReadFileFrame::getProperty(FormatCodecPropertyInterface::PropertyIdentifier)
{
    return nullptr;
}

bool DDSReadFileFrame::selectSubSampling(const Size& full, const Size& wanted, Size& exact, Size& nearest)
{
    exact = full;
    nearest = full;
    const int levels = reader_.levelCount();
    // Besides sparing the divisions below a zero, this keeps the full size unless the wanted one
    // is smaller in both directions: 1024 by 1024 wanted as 1024 by 200 stays at 1024 by 1024.
    if (wanted.width <= 0 || wanted.height <= 0 || wanted.width >= full.width || wanted.height >= full.height
        || levels <= 1)
        return true;
    // The smaller ratio rules, so the side that needs less reduction sets the level. For 1024 by
    // 1024 wanted as 300 by 300 the factor is about 3.41.
    const double factor = std::min(double(full.width) / wanted.width, double(full.height) / wanted.height);
    auto sizeOf = [this](int level) { return Size(reader_.levelWidth(level), reader_.levelHeight(level)); };
    int exactLevel = levels - 1, nearestLevel = levels - 1;
    // The first level that reduces at least by the factor: with 3.41 that is level 2, 256 by 256.
    // If the file has too few levels, the last one stays chosen.
    for (int level = 0; level < levels && level < 31; ++level)
        if (double(int64_t(1) << level) >= factor) {
            exactLevel = level;
            break;
        }
    // The last level that does not reduce beyond the factor: with 3.41 that is level 1, 512 by
    // 512. Level 0 qualifies in any case, since the factor is above 1 here.
    for (int level = 0; level < levels && level < 31; ++level)
        if (double(int64_t(1) << level) <= factor)
            nearestLevel = level;
    exact = sizeOf(exactLevel);
    nearest = sizeOf(nearestLevel);
    return true;
}
