#ifndef CODECS_GEO_GEOSPOT_SPOTREADFILEFRAME_H
#define CODECS_GEO_GEOSPOT_SPOTREADFILEFRAME_H

// The frames of a GeoSPOT image: the composite frame of an 8-bit image
// (gray, palette or RGB of its bands, through the colour table where it
// serves as lookup tables) and the frame of one band, whose samples are
// delivered as stored. Each opens its own stream on the image file and
// borrows the read file's header; row iterators borrow the frame's stream.

#include <memory>
#include <vector>

#include "imbra/codec/DataStream.h"
#include "imbra/codec/ReadImageFile.h"

class SpotHeader;

// What both frames share: the stream, the size, the model description and
// the properties the frame carries.
class SpotFrame : public Imbra::ReadImageFileFrameInterface {
public:
    SpotFrame(const Imbra::FileSpecifier& image, const SpotHeader& header);
    ~SpotFrame() override;
    SpotFrame(const SpotFrame&) = delete;
    SpotFrame& operator=(const SpotFrame&) = delete;

    // Rows (0) and sub-regions (2).
    bool supportsReadMode(int mode) override;
    void dimensions(int& rows, int& columns) override;
    int dataModelType() override;
    int dataType() override;
    int bitsUsedPerPixel() override;
    int packing() override;
    int orientation() override;
    bool hasSquareTiles(int, int) override;
    Imbra::FormatCodecPropertySetIterator* newPropertySetIterator() override;
    // The correlation (7) and the sample format (14) when the frame carries them.
    Imbra::FormatCodecPropertyInterface*
    getProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id) override;
    using Imbra::ReadImageFileFrameInterface::getProperty;

protected:
    void setModel(int modelType, int dataType, int bitsUsed);
    bool hasModel() const { return hasModel_; }
    // Appends to the properties the frame carries, in order.
    void carry(const Imbra::FormatCodecPropertyInterface& property);
    const Imbra::PropertyClones& carried() const { return properties_; }
    // The correlation, then the sample format of 16- and 32-bit samples.
    void carryGeoReferenceAndSampleFormat();
    Imbra::SeekableDataStreamInterface& stream() { return *stream_; }
    const SpotHeader& header() const { return header_; }

private:
    std::unique_ptr<FormatStreamIo> stream_;
    const SpotHeader& header_;
    bool hasModel_;
    int modelType_, dataType_, bitsUsed_;
    Imbra::PropertyClones properties_;
};

// Frame 0 of an 8-bit image.
class SpotReadFileFrame : public SpotFrame {
public:
    SpotReadFileFrame(const Imbra::FileSpecifier& image, const SpotHeader& header);

    int frameIndex() override;
    int sampleFormat() override;
    int paletteSize() override;
    void getPalette(int count, unsigned char* rgb) override;
    // Null when the frame has no data model.
    Imbra::RowIteratorInterface* newRowIterator() override;
    // The correlation, by the name "Spot correlation".
    Imbra::FormatCodecPropertyInterface* getProperty(const Imbra::StringBuffer& name) override;
    using SpotFrame::getProperty;

private:
    int paletteEntries_;
    std::vector<unsigned char> palette_;
    // Red, green and blue tables of three bands; red alone is the gray table of one.
    std::vector<unsigned char> red_, green_, blue_;
};

// The frame of one band.
class SpotReadDataPlane : public SpotFrame {
public:
    SpotReadDataPlane(const Imbra::FileSpecifier& image, const SpotHeader& header, int frameIndex);

    int frameIndex() override;
    int sampleFormat() override;
    int paletteSize() override;
    void getPalette(int count, unsigned char* rgb) override;
    Imbra::RowIteratorInterface* newRowIterator() override;
    // The correlation, the planar mapping and the table lookup by their names.
    Imbra::FormatCodecPropertyInterface* getProperty(const Imbra::StringBuffer& name) override;
    using SpotFrame::getProperty;

private:
    int frameIndex_;
    int band_;
};

#endif
