/*
 * Presents a picture file as a read file with one frame, and answers the frame's questions from a
 * decoder. Making the frame parses the file first, then passes the resulting size to the side
 * files. The decoder's output depth decides the data model, data type and bits per pixel together,
 * so these stay consistent with the rows. The frame owns its decoder but shares the correlation
 * set with the read file.
 */
#include "codecs/picture/pict/PictReadFile.h"

#include "codecs/picture/pict/PictDecoder.h"
#include "codecs/picture/pict/PictFormatCodec.h"
#include "codecs/picture/pict/PictRowIterator.h"
#include "imbra/codec/PropertyLookup.h"
#include "imbra/codec/WholeRowRegionIterator.h"
#include "imbra/image/DataModel.h"

using namespace Imbra;

// --- the read file

PictReadFile::PictReadFile(const PictFormatCodec* codec, const FileSpecifier& file,
                           std::unique_ptr<CorrelationPropertySetIterator> correlations)
    : codec_(codec), file_(file), correlations_(std::move(correlations))
{
}

const ImageFormatCodec* PictReadFile::formatCodec() const { return codec_; }
const FileSpecifier& PictReadFile::fileSpecifier() const { return file_; }
int PictReadFile::numberOfFiles() const { return 1; }
FileSpecifier PictReadFile::getFile(int) const { return file_; }
int PictReadFile::numberOfFrames() const { return 1; }

ReadImageFileFrameInterface* PictReadFile::newFrame(int index)
{
    if (index != 0)
        return nullptr;
    std::unique_ptr<PictDecoder> decoder(new PictDecoder());
    // Parsing has to come before the frame is built, because the frame's constructor asks the
    // decoder for its rows and columns.
    decoder->parse(file_);
    return new PictReadFileFrame(std::move(decoder), correlations_.get());
}

// --- the frame

PictReadFileFrame::PictReadFileFrame(std::unique_ptr<PictDecoder> decoder,
                                     CorrelationPropertySetIterator* correlations)
    : decoder_(std::move(decoder)), correlations_(correlations)
{
    // The side files are read once for each frame made, with the size of the picture just parsed.
    if (correlations_)
        correlations_->readCompanionFiles(decoder_->rows(), decoder_->columns());
}

PictReadFileFrame::~PictReadFileFrame() = default;

// The one test behind the pixel format: 8 output bits mean palette indexes, and other depths are
// reported as RGB.
bool PictReadFileFrame::isIndexed() const { return decoder_->outputBits() == 8; }

bool PictReadFileFrame::supportsReadMode(int mode) { return mode == SequentialRows || mode == SubRegionRows; }
int PictReadFileFrame::frameIndex() { return 0; }

void PictReadFileFrame::dimensions(int& rows, int& columns)
{
    rows = decoder_->rows();
    columns = decoder_->columns();
}

int PictReadFileFrame::dataModelType() { return isIndexed() ? DataModel::KindPalette : DataModel::KindRgb; }
int PictReadFileFrame::dataType() { return isIndexed() ? DataModel::EightBit : DataModel::ThirtyTwoBit; }
// The RGB case reports 24 used bits although the data type is 32 bits wide, as the fourth byte of
// a pixel is not colour.
int PictReadFileFrame::bitsUsedPerPixel() { return isIndexed() ? 8 : 24; }
int PictReadFileFrame::sampleFormat() { return DataModel::UnsignedInteger; }
int PictReadFileFrame::packing() { return 0; }
int PictReadFileFrame::orientation() { return TopLeft; }
int PictReadFileFrame::paletteSize() { return decoder_->paletteEntries(); }
void PictReadFileFrame::getPalette(int count, unsigned char* rgb) { decoder_->getPalette(count, rgb); }

RowIteratorInterface* PictReadFileFrame::newRowIterator()
{
    // The lambda makes a fresh row iterator on the frame's own decoder, so iterators of one frame
    // share that decoder while each counts its own rows.
    return newWholeRowRegions(*this, [this] { return new PictRowIterator(decoder_.get()); });
}

bool PictReadFileFrame::hasSquareTiles(int, int) { return false; }

FormatCodecPropertySetIterator* PictReadFileFrame::newPropertySetIterator()
{
    // The set is built new for each call and held by a smart pointer until release hands it to the
    // caller. Without correlations it is returned empty.
    std::unique_ptr<CorrelationPropertySetIterator> set(
        new CorrelationPropertySetIterator(FormatCodecPropertySetIterator()));
    if (correlations_)
        correlations_->addValidTo(*set);
    return set.release();
}

FormatCodecPropertyInterface* PictReadFileFrame::getProperty(const StringBuffer& name)
{
    // This set is destroyed on return, so the result has to be a copy and not a pointer into it.
    const std::unique_ptr<FormatCodecPropertySetIterator> set(newPropertySetIterator());
    return newCopyOfNamed(*set, name);
}

FormatCodecPropertyInterface* PictReadFileFrame::getProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
{
    // Correlation is the one identifier answered here; others give null, as does a frame without
    // side files.
    if (id != FormatCodecPropertyInterface::CorrelationProperty || !correlations_)
        return nullptr;
    return correlations_->newFirstCorrelation(true);
}
