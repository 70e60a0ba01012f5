#ifndef IMBRA_IMAGE_ROWPROVIDER_H
#define IMBRA_IMAGE_ROWPROVIDER_H

// The pull interface for rows. A consumer sizes one buffer with rowBytes()
// and, while rowsRemaining() is above 0, calls getNextRow() with it. A
// provider delivers exactly height rows once, top to bottom.

#include <memory>

#include "imbra/codec/RowIterator.h"
#include "imbra/core/Geometry.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/DataModel.h"

namespace Imbra {

class RowProviderInterface {
public:
    // A provider deletes the providers it owns.
    virtual ~RowProviderInterface() = default;
    // Writes the next row at the start of the buffer (at least rowBytes() bytes).
    virtual void getNextRow(DataBuffer& row) = 0;
    virtual int rowsRemaining() = 0;
    // Width (pixels per row) and height (rows).
    virtual Size size() = 0;
    virtual const DataModel& dataModel() = 0;
    // Whether rows carry spans (runs of meaningful pixels).
    virtual bool hasRowSpans() = 0;
    virtual bool nextRowSpan(int& first, int& count) = 0;
    virtual void resetRowSpans() = 0;
    virtual int rowSpanCount() = 0;
    virtual int rowBytes() = 0;
    virtual bool isValid() = 0;
};

// Rows of a codec row iterator, which the provider owns. The iterator is
// positioned on its first row at construction (a first row that fails throws
// and leaves nothing behind) and is not advanced past the last row. It is
// finished right after the last row is delivered, so that a decoder that fails
// at its end reaches the caller of that getNextRow.
class ReadRowProviderImp : public RowProviderInterface {
public:
    ReadRowProviderImp(std::unique_ptr<RowIteratorInterface> iterator, const DataModel& model);
    ReadRowProviderImp(const ReadRowProviderImp&) = delete;
    ReadRowProviderImp& operator=(const ReadRowProviderImp&) = delete;
    // Finishes an iterator left before its last row; a failure then goes to the
    // debug output, since no caller can hear it.
    ~ReadRowProviderImp() override;

    void getNextRow(DataBuffer& row) override;
    int rowsRemaining() override;
    Size size() override;
    const DataModel& dataModel() override;
    bool hasRowSpans() override;
    bool nextRowSpan(int& first, int& count) override;
    void resetRowSpans() override;
    int rowSpanCount() override;
    int rowBytes() override;
    bool isValid() override;

private:
    void finishIterator();

    std::unique_ptr<RowIteratorInterface> iterator_;
    std::unique_ptr<DataModel> model_;
    int width_;
    int height_;
    int rowBytes_;
    int remaining_;
    bool finished_;
};

} // namespace Imbra

#endif
