#ifndef IMBRA_CODEC_FILEWRITEDESCRIPTOR_H
#define IMBRA_CODEC_FILEWRITEDESCRIPTOR_H

// The library's door to one codec for writing one image: it holds the
// codec's write file, names the target file or stream, creates and
// describes the output frame from a data model and a size, carries
// properties to the frame, and pulls the rows of a row provider into the
// write file. A handle over its implementation.
//
// Usual order: construct, setFileSpecifier or setOutputStream,
// createImageFrame, getProperty / setProperty, writeImageFrame, destroy.

#include <cstddef>
#include <memory>

#include "imbra/codec/FormatCodecProperty.h"
#include "imbra/codec/RowBands.h"
#include "imbra/codec/RowIterator.h"
#include "imbra/codec/WriteImageFile.h"
#include "imbra/core/FileSpecifier.h"
#include "imbra/core/Geometry.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/DataModel.h"
#include "imbra/image/RowProvider.h"

namespace Imbra {

class DataStreamInterface;
class FileReadDescriptor;
class ImageFormatCodec;
class ProgressCallbackInterface;

// The implementation's operations; allocated through the session's object
// allocator.
class FileWriteDescriptorRep {
public:
    virtual ~FileWriteDescriptorRep() = default;
    virtual void construct(const ImageFormatCodec* codec) = 0;
    virtual ImageFormatCodec* formatCodec() const = 0;
    virtual void getFileSpecifier(FileSpecifier& out) const = 0;
    virtual bool setFileSpecifier(const FileSpecifier& file) = 0;
    virtual void setOutputStream(DataStreamInterface* stream) = 0;
    virtual void createImageFrame(const DataModel& model, Size size) = 0;
    virtual bool requiredPropertiesSet() = 0;
    virtual FormatCodecPropertySetIterator* newPropertySetIterator() = 0;
    virtual FormatCodecPropertyInterface* getPropertyByName(const StringBuffer& name) = 0;
    virtual FormatCodecPropertyInterface* getProperty(FormatCodecPropertyInterface::PropertyIdentifier id) = 0;
    virtual bool setProperty(const FormatCodecPropertyInterface* property) = 0;
    virtual bool copyProperties(const FileReadDescriptor& source) = 0;
    virtual int writeImageFrame(RowProviderInterface* rows) = 0;

    static void* operator new(std::size_t bytes);
    static void operator delete(void* memory);
};

class FileWriteDescriptorImp : public FileWriteDescriptorRep {
public:
    FileWriteDescriptorImp();
    ~FileWriteDescriptorImp() override;
    FileWriteDescriptorImp(const FileWriteDescriptorImp&) = delete;
    FileWriteDescriptorImp& operator=(const FileWriteDescriptorImp&) = delete;

    // FileDescriptorException code 4 for a null codec.
    void construct(const ImageFormatCodec* codec) override;
    ImageFormatCodec* formatCodec() const override { return codec_; }
    void getFileSpecifier(FileSpecifier& out) const override;
    bool setFileSpecifier(const FileSpecifier& file) override;
    // FileDescriptorException code 4 when the codec cannot write streams.
    void setOutputStream(DataStreamInterface* stream) override;
    // No frame for a model the codec cannot write; FileDescriptorException
    // code 4 when there is no write file or it gives no frame.
    void createImageFrame(const DataModel& model, Size size) override;
    bool requiredPropertiesSet() override;
    FormatCodecPropertySetIterator* newPropertySetIterator() override;
    FormatCodecPropertyInterface* getPropertyByName(const StringBuffer& name) override;
    FormatCodecPropertyInterface* getProperty(FormatCodecPropertyInterface::PropertyIdentifier id) override;
    bool setProperty(const FormatCodecPropertyInterface* property) override;
    bool copyProperties(const FileReadDescriptor& source) override;
    // Takes the provider in every case; 0 without a write file, a frame or
    // rows.
    int writeImageFrame(RowProviderInterface* rows) override;

    bool isToStream() const { return toStream_; }

private:
    void deleteFrame();

    ImageFormatCodec* codec_;
    FileSpecifier target_;
    DataStreamInterface* stream_;
    std::unique_ptr<WriteImageFileInterface> writeFile_;
    // Declared after the write file: a frame belongs to its write file and goes first.
    std::unique_ptr<WriteImageFileFrameInterface> frame_;
    bool toStream_;
};

class FileWriteDescriptor {
public:
    explicit FileWriteDescriptor(const ImageFormatCodec* codec);
    FileWriteDescriptor(const FileWriteDescriptor&) = delete;
    FileWriteDescriptor& operator=(const FileWriteDescriptor&) = delete;
    virtual ~FileWriteDescriptor();

    ImageFormatCodec* formatCodec() const { return imp_->formatCodec(); }
    void getFileSpecifier(FileSpecifier& out) const { imp_->getFileSpecifier(out); }
    bool setFileSpecifier(const FileSpecifier& file) { return imp_->setFileSpecifier(file); }
    void setOutputStream(DataStreamInterface* stream) { imp_->setOutputStream(stream); }
    void createImageFrame(const DataModel& model, Size size) { imp_->createImageFrame(model, size); }
    bool requiredPropertiesSet() { return imp_->requiredPropertiesSet(); }
    // The caller owns the set.
    FormatCodecPropertySetIterator* newPropertySetIterator() { return imp_->newPropertySetIterator(); }
    FormatCodecPropertyInterface* getPropertyByName(const StringBuffer& name) { return imp_->getPropertyByName(name); }
    // A new property of that kind with the frame's value; the caller owns it.
    FormatCodecPropertyInterface* getProperty(FormatCodecPropertyInterface::PropertyIdentifier id)
    {
        return imp_->getProperty(id);
    }
    bool setProperty(const FormatCodecPropertyInterface* property) { return imp_->setProperty(property); }
    bool copyProperties(const FileReadDescriptor& source) { return imp_->copyProperties(source); }
    // The descriptor takes ownership of the provider.
    int writeImageFrame(RowProviderInterface* rows) { return imp_->writeImageFrame(rows); }

    FileWriteDescriptorRep* imp() const { return imp_.get(); }

private:
    std::unique_ptr<FileWriteDescriptorRep> imp_;
};

// Rows of a provider offered to a write file as a row iterator; reports
// progress to the session's progress callback. Owns the provider. A
// provider's offer of band readers is passed on; rows a writer takes from
// them count as pulled.
class RowProviderToRowIterator : public RowIteratorInterface, public RowBandSourceInterface {
public:
    explicit RowProviderToRowIterator(RowProviderInterface* provider);
    RowProviderToRowIterator(const RowProviderToRowIterator&) = delete;
    RowProviderToRowIterator& operator=(const RowProviderToRowIterator&) = delete;

    int rowBytes() override { return rowBytes_; }
    void getRow(DataBuffer& row) override;
    // False once the callback asked to stop, until it is asked again. Past
    // the last row nothing more is pulled from the provider.
    bool nextRow() override;
    int numberOfRows() override { return rows_; }
    int numberOfColumns() override { return columns_; }
    void firstRow() override;
    void finish() override;

    int bandUnitRows() override;
    std::int64_t bandReaderBytes() override;
    int bandUnitColumns() override;
    std::int64_t bandWindowReaderBytes(int columns) override;
    RowBandReaderInterface* newBandReader() override;
    bool rowsTaken(int count) override;

    int rowsDone() const { return rowsDone_; }
    int progressInterval() const { return interval_; }

private:
    void pullRow();
    RowBandSourceInterface* bands() const;
    // Counts rows done and asks the callback at its interval.
    bool countRows(int count);

    std::unique_ptr<RowProviderInterface> provider_;
    DataBuffer row_;
    int rowBytes_;
    int rows_;
    int columns_;
    int rowsDone_;
    ProgressCallbackInterface* callback_;
    int interval_;
    int counter_;
    bool lastAnswer_;
};

} // namespace Imbra

#endif
