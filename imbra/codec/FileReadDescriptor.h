#ifndef IMBRA_CODEC_FILEREADDESCRIPTOR_H
#define IMBRA_CODEC_FILEREADDESCRIPTOR_H

// The library's door to one image file for reading: finds the codec that
// decodes it, opens the codec's read file and one frame, builds the frame's
// data model, and hands out row providers, properties and facts about the
// frame. The read file and frame are opened lazily and can be closed again;
// every query reopens them on demand. A handle over its implementation.

#include <memory>
#include <cstddef>

#include "imbra/codec/FormatCodecProperty.h"
#include "imbra/codec/ImageFormatCodec.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/core/FileSpecifier.h"
#include "imbra/core/Geometry.h"
#include "imbra/image/DataModel.h"
#include "imbra/image/RowProvider.h"

namespace Imbra {

class CompanionFileResolverInterface;
class DataStreamInterface;

// The implementation's operations; allocated through the session's object
// allocator.
class FileReadDescriptorRep {
public:
    // What accessKind answers.
    enum AccessKind { RowsOnly = 0, DirectTileAccess = 1, SubSamplingAccess = 2, StreamAccess = 5 };
    // The modes of the implementation's supportsReadMode.
    enum ReadMode { AllRows = 0, DirectTileReads = 1, ReducedResolutions = 2, SubRegions = 3, Associations = 4 };

    virtual ~FileReadDescriptorRep() = default;
    virtual void constructCopy(const FileReadDescriptorRep& other) = 0;
    virtual void constructFromStream(DataStreamInterface* stream, ImageFormatCodec* codec) = 0;
    virtual void constructWithCodec(const FileSpecifier& file, ImageFormatCodec* codec,
                                    CompanionFileResolverInterface* resolver) = 0;
    virtual void construct(const FileSpecifier& file, CompanionFileResolverInterface* resolver) = 0;
    virtual void openFrame() = 0;
    virtual void close() = 0;
    virtual void getFileSpecifier(FileSpecifier& out) const = 0;
    virtual void storedSize(Size& out) = 0;
    virtual int orientation() = 0;
    virtual void size(Size& out) = 0;
    virtual const DataModel* dataModel() const = 0;
    virtual const ImageFormatCodec* formatCodec() const = 0;
    virtual int numberOfFrames() = 0;
    virtual int frameIndex() const = 0;
    virtual bool selectFrame(int index) = 0;
    virtual int accessKind() = 0;
    virtual FormatCodecPropertySetIterator* newPropertySetIterator() = 0;
    virtual FormatCodecPropertyInterface* getProperty(const StringBuffer& name) = 0;
    virtual FormatCodecPropertyInterface* getProperty(FormatCodecPropertyInterface::PropertyIdentifier id) = 0;
    virtual RowProviderInterface* newRowProvider() = 0;
    virtual RowProviderInterface* newScaledRowProvider(const double& scale, int kernel) = 0;
    virtual int numberOfFiles() = 0;
    virtual FileSpecifier getFile(int index) = 0;

    static void* operator new(std::size_t bytes);
    static void operator delete(void* memory);
};

class FileReadDescriptorImp : public FileReadDescriptorRep {
public:
    FileReadDescriptorImp();
    ~FileReadDescriptorImp() override;
    FileReadDescriptorImp(const FileReadDescriptorImp&) = delete;
    FileReadDescriptorImp& operator=(const FileReadDescriptorImp&) = delete;

    void constructCopy(const FileReadDescriptorRep& other) override;
    void constructFromStream(DataStreamInterface* stream, ImageFormatCodec* codec) override;
    void constructWithCodec(const FileSpecifier& file, ImageFormatCodec* codec,
                            CompanionFileResolverInterface* resolver) override;
    void construct(const FileSpecifier& file, CompanionFileResolverInterface* resolver) override;
    void openFrame() override;
    void close() override;
    void getFileSpecifier(FileSpecifier& out) const override;
    void storedSize(Size& out) override;
    int orientation() override;
    void size(Size& out) override;
    const DataModel* dataModel() const override { return dataModel_.get(); }
    const ImageFormatCodec* formatCodec() const override { return codec_; }
    int numberOfFrames() override;
    int frameIndex() const override { return frameIndex_; }
    bool selectFrame(int index) override;
    int accessKind() override;
    FormatCodecPropertySetIterator* newPropertySetIterator() override;
    FormatCodecPropertyInterface* getProperty(const StringBuffer& name) override;
    FormatCodecPropertyInterface* getProperty(FormatCodecPropertyInterface::PropertyIdentifier id) override;
    RowProviderInterface* newRowProvider() override;
    // Rows at scale x the stored size (at least 1 x 1) in displayed
    // orientation, from a reduced resolution of the frame where one helps;
    // kernel 0 scales by nearest pixel, 1 to 6 resample with that kernel.
    RowProviderInterface* newScaledRowProvider(const double& scale, int kernel) override;
    int numberOfFiles() override;
    FileSpecifier getFile(int index) override;

    // Read modes: 0 rows, 1 direct square tiles, 2 reduced resolutions,
    // 3 sub-regions, 4 associated frames.
    bool supportsReadMode(int mode);
    // Rows of a region of the frame, in stored orientation; null when the
    // frame has no sub-region iterator.
    RowProviderInterface* newSubRegionRowProvider(const Size& region, const Offset& start);
    // The same reduced to output; null without a sub-sampling iterator.
    RowProviderInterface* newSubSampledRowProvider(const Size& region, const Offset& start, const Size& output);
    bool selectSubSampling(const Size& full, const Size& wanted, Size& exact, Size& larger);
    // Maps requests 0 .. 4 to square sides and the frame's answer back.
    bool directTileSize(DataModel::TileSize request, DataModel::TileSize& out);
    // The frame, opened if needed; null when it cannot be opened.
    ReadImageFileFrameInterface* frame();
    bool isFromStream() const { return fromStream_; }

private:
    // The file to hand to the codec, and the frame a one-component storage
    // description names.
    void resolveForOpening(FileSpecifier& out, int& frameToSelect) const;
    bool ensureFrame();

    std::unique_ptr<FileSpecifier> file_;
    ImageFormatCodec* codec_;
    std::unique_ptr<ReadImageFileInterface> readFile_;
    // Declared after the read file: a frame belongs to its read file and goes first.
    std::unique_ptr<ReadImageFileFrameInterface> frame_;
    std::unique_ptr<DataModel> dataModel_;
    int frameIndex_;
    bool fromStream_;
};

class FileReadDescriptor {
public:
    explicit FileReadDescriptor(const FileSpecifier& file);
    FileReadDescriptor(const FileSpecifier& file, CompanionFileResolverInterface* resolver);
    FileReadDescriptor(const FileSpecifier& file, ImageFormatCodec* codec);
    FileReadDescriptor(const FileSpecifier& file, ImageFormatCodec* codec, CompanionFileResolverInterface* resolver);
    // The descriptor does not own the stream.
    FileReadDescriptor(DataStreamInterface* stream, ImageFormatCodec* codec);
    // FileDescriptorException code 3 for a stream descriptor.
    FileReadDescriptor(const FileReadDescriptor& other);
    FileReadDescriptor& operator=(const FileReadDescriptor&) = delete;
    ~FileReadDescriptor();

    // With a codec: that codec's answer; without one (null): whether any
    // registered codec decodes the file.
    static ImageFormatCodec::FormatDecodability isDecodableFile(const FileSpecifier& file,
                                                                const ImageFormatCodec* const& codec);
    // The answer and the codec of format detection; 2 for an empty path.
    static ImageFormatCodec::FormatDecodability isDecodableFile(const FileSpecifier& file,
                                                                const ImageFormatCodec*& codecFound);

    void openFrame() { imp_->openFrame(); }
    void close() { imp_->close(); }
    void getFileSpecifier(FileSpecifier& out) const { imp_->getFileSpecifier(out); }
    void storedSize(Size& out) { imp_->storedSize(out); }
    int orientation() { return imp_->orientation(); }
    void size(Size& out) { imp_->size(out); }
    const DataModel* dataModel() const { return imp_->dataModel(); }
    const ImageFormatCodec* formatCodec() const { return imp_->formatCodec(); }
    int numberOfFrames() { return imp_->numberOfFrames(); }
    int frameIndex() const { return imp_->frameIndex(); }
    bool selectFrame(int index) { return imp_->selectFrame(index); }
    int accessKind() { return imp_->accessKind(); }
    FormatCodecPropertySetIterator* newPropertySetIterator() { return imp_->newPropertySetIterator(); }
    FormatCodecPropertyInterface* getProperty(const StringBuffer& name) { return imp_->getProperty(name); }
    FormatCodecPropertyInterface* getProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
    {
        return imp_->getProperty(id);
    }
    RowProviderInterface* newRowProvider() { return imp_->newRowProvider(); }
    RowProviderInterface* newScaledRowProvider(const double& scale, int kernel)
    {
        return imp_->newScaledRowProvider(scale, kernel);
    }
    int numberOfFiles() { return imp_->numberOfFiles(); }
    FileSpecifier getFile(int index) { return imp_->getFile(index); }

    FileReadDescriptorRep* imp() const { return imp_.get(); }

private:
    std::unique_ptr<FileReadDescriptorRep> imp_;
};

} // namespace Imbra

#endif
