#ifndef CODECS_GEO_FAST_FASTREADFILE_H
#define CODECS_GEO_FAST_FASTREADFILE_H

// Reading a Fast-L7A product: the read file owns the parsed product and
// shows one 8-bit grey frame per found band, each reading its own band file.

#include <memory>

#include "imbra/codec/DataStream.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/core/FileSpecifier.h"

namespace Imbra {
class CompanionFileResolverInterface;
}
class FASTDataSet;
class FASTFormatCodec;
struct FASTBand;

class FASTReadFile : public Imbra::ReadImageFileInterface {
public:
    // Finds the header from the file's name (through the resolver, which
    // may be null) and reads the product. Throws IMBRAException "This frame
    // can't be opened." unless the product is readable (detection answer 0).
    FASTReadFile(const FASTFormatCodec* codec, const Imbra::FileSpecifier& file,
                 Imbra::CompanionFileResolverInterface* resolver);
    ~FASTReadFile() override;
    FASTReadFile(const FASTReadFile&) = delete;
    FASTReadFile& operator=(const FASTReadFile&) = delete;

    const Imbra::ImageFormatCodec* formatCodec() const override;
    const Imbra::FileSpecifier& fileSpecifier() const override;
    // The header file and one band file a frame.
    int numberOfFiles() const override;
    // 0 the header file; 1 to the number of frames the band file of frame
    // index - 1; an empty path otherwise.
    Imbra::FileSpecifier getFile(int index) const override;
    int numberOfFrames() const override;
    // Null outside the frames and when the band file no longer opens. The
    // frame borrows the product: it must not outlive the read file.
    Imbra::ReadImageFileFrameInterface* newFrame(int index) override;

    const FASTDataSet& dataSet() const { return *dataSet_; }

private:
    bool bandFile(int frame, Imbra::FileSpecifier& out) const;

    const FASTFormatCodec* codec_;
    Imbra::FileSpecifier file_;
    std::unique_ptr<FASTDataSet> dataSet_;
};

class FASTReadFileFrame : public Imbra::ReadImageFileFrameInterface {
public:
    // Opens the band file; throws IMBRAException "This frame can't be
    // opened." when it does not open.
    FASTReadFileFrame(const Imbra::FileSpecifier& bandFile, const FASTDataSet& dataSet, const FASTBand& band,
                      int index);

    bool supportsReadMode(int mode) override;
    int frameIndex() override;
    void dimensions(int& rows, int& columns) override;
    int dataModelType() override;
    int dataType() override;
    int bitsUsedPerPixel() override;
    int sampleFormat() override;
    int packing() override;
    int orientation() override;
    int paletteSize() override;
    void getPalette(int count, unsigned char* rgb) override;
    // The iterator borrows the frame's band stream: it must not outlive the frame.
    Imbra::RowIteratorInterface* newRowIterator() override;
    bool hasSquareTiles(int, int) override;
    Imbra::FormatCodecPropertySetIterator* newPropertySetIterator() override;
    Imbra::FormatCodecPropertyInterface* getProperty(const Imbra::StringBuffer& name) override;
    Imbra::FormatCodecPropertyInterface*
    getProperty(Imbra::FormatCodecPropertyInterface::PropertyIdentifier id) override;

private:
    Imbra::FileSpecifier bandFile_;
    std::unique_ptr<FormatStreamIo> stream_;
    const FASTDataSet& dataSet_;
    const FASTBand& band_;
    int index_;
    int rows_;
    int columns_;
};

#endif
