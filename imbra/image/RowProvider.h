#ifndef IMBRA_IMAGE_ROWPROVIDER_H
#define IMBRA_IMAGE_ROWPROVIDER_H

// The pull interface for rows. A consumer sizes one buffer with rowBytes()
// and, while rowsRemaining() is above 0, calls getNextRow() with it. A
// provider delivers exactly height rows once, top to bottom.

#include "imbra/core/Geometry.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/DataModel.h"

namespace Imbra {

class RowIteratorInterface;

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

// Rows of a codec row iterator. Takes ownership of the iterator; the
// iterator is positioned on its first row at construction and is not
// advanced past the last row.
class ReadRowProviderImp : public RowProviderInterface {
public:
    ReadRowProviderImp(RowIteratorInterface* iterator, const DataModel& model);
    ReadRowProviderImp(const ReadRowProviderImp&) = delete;
    ReadRowProviderImp& operator=(const ReadRowProviderImp&) = delete;
    // Calls the iterator's finish, then deletes it.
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
    RowIteratorInterface* iterator_;
    DataModel* model_;
    int width_;
    int height_;
    int rowBytes_;
    int remaining_;
};

} // namespace Imbra

#endif
