#include "imbra/filters/Warp.h"

namespace Imbra {

DeadmanImageRowProvider::DeadmanImageRowProvider(Image* image, RowProviderInterface* reader)
    : image_(image), reader_(reader)
{
}

DeadmanImageRowProvider::DeadmanImageRowProvider(Image* image) : image_(image), reader_(nullptr)
{
    if (image_ && image_->isConstructed())
        reader_ = image_->read(image_->size(), Offset(0, 0));
    if (!reader_) {
        delete image_;
        image_ = nullptr;
    }
}

DeadmanImageRowProvider::~DeadmanImageRowProvider()
{
    delete reader_;
    delete image_;
}

void DeadmanImageRowProvider::getNextRow(DataBuffer& row)
{
    if (image_ && reader_)
        reader_->getNextRow(row);
}

int DeadmanImageRowProvider::rowsRemaining() { return reader_ ? reader_->rowsRemaining() : 0; }

Size DeadmanImageRowProvider::size() { return reader_ ? reader_->size() : Size(); }

const DataModel& DeadmanImageRowProvider::dataModel()
{
    // An invalid provider still answers with a model rather than failing.
    static const DataModel none(DataModel::UnsignedInteger, DataModel::EightBit, 8);
    if (image_)
        return image_->dataModel();
    return reader_ ? reader_->dataModel() : none;
}

bool DeadmanImageRowProvider::nextRowSpan(int& first, int& count)
{
    if (!image_ || !reader_)
        return false;
    first = 0;
    count = reader_->size().width;
    return true;
}

int DeadmanImageRowProvider::rowBytes() { return reader_ ? reader_->rowBytes() : 0; }

bool DeadmanImageRowProvider::isValid() { return reader_ && reader_->isValid(); }

} // namespace Imbra
