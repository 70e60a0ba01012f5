#include "imbra/filters/Warp.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "imbra/core/IMBRAException.h"
#include "imbra/filters/TransformValues.h"
#include "imbra/image/ColorModel.h"
#include "imbra/image/ImageContext.h"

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

namespace {

// Samples one output row through the nearest-pixel mapping; pixels of up to
// 64 bits go out with one row call.
void warpRow(ImageContext& from, ImageContext& to, const Matrix2d& toSource, int row, int width, int dataType,
             std::vector<uint8_t>& pixels)
{
    for (int i = 0; i < width; ++i) {
        Point2d p(i, row);
        p.transform(toSource);
        const int x = static_cast<int>(p.x + 0.5);
        const int y = static_cast<int>(p.y + 0.5);
        switch (dataType) {
        case DataModel::OneBit:
            to.put1Bit(i, row, from.get1Bit(x, y));
            break;
        case DataModel::EightBit:
            pixels[i] = from.get8Bit(x, y);
            break;
        case DataModel::SixteenBit: {
            const uint16_t v = from.get16Bit(x, y);
            std::memcpy(&pixels[2 * static_cast<size_t>(i)], &v, 2);
            break;
        }
        case DataModel::ThirtyTwoBit: {
            const uint32_t v = from.get32Bit(x, y);
            std::memcpy(&pixels[4 * static_cast<size_t>(i)], &v, 4);
            break;
        }
        case DataModel::SixtyFourBit: {
            const uint64_t v = from.get64Bit(x, y);
            std::memcpy(&pixels[8 * static_cast<size_t>(i)], &v, 8);
            break;
        }
        default:
            to.putPixel(i, row, from.getPixel(x, y));
            break;
        }
    }
    if (dataType >= DataModel::EightBit && dataType <= DataModel::SixtyFourBit)
        to.putRow(row, 0, width, pixels.data());
}

bool isWideRgbKind(int kind)
{
    return kind == DataModel::KindRgb5 || kind == DataModel::KindRgb10 || kind == DataModel::KindRgb16i ||
           kind == DataModel::KindRgb16f || kind == DataModel::KindRgb32f;
}

} // namespace

RowProviderInterface* warpImageNearest(Image* source, const Size* outputSize, const Point2d* origin,
                                       const Vector2d* xAxis, const Vector2d* yAxis, bool keepDataModel)
{
    if (!source || !source->isConstructed() || outputSize->width < 1 || outputSize->height < 1)
        return nullptr;
    std::unique_ptr<Image> output;
    std::unique_ptr<ImageContext> from, to;
    try {
        const DataModel& model = source->dataModel();
        const Size sourceSize = source->size();
        // The wide RGB kinds are sampled in their own model and converted
        // by it afterwards.
        output.reset(new Image(*outputSize, model, source->clearColor(), DataModel::TileChosenByImage));
        const Matrix2d toSource = frameToFrame(*origin, *xAxis, *yAxis, Point2d(0, 0),
                                               Vector2d(sourceSize.width, 0), Vector2d(0, sourceSize.height));
        int tileRows = 0, tileColumns = 0;
        source->tileGrid(tileRows, tileColumns);
        from.reset(source->createContext(0, std::max(tileColumns, 1)));
        int outRows = 0, outColumns = 0;
        output->tileGrid(outRows, outColumns);
        to.reset(output->createContext(1, std::max(outColumns, 1)));
        if (!from || !to)
            return nullptr;
        from->setOutOfBoundsThrows(false);
        from->setOutsidePixel(source->clearColor());
        std::vector<uint8_t> pixels(static_cast<size_t>(rowBytes(outputSize->width, model.dataType())) + 16);
        for (int j = 0; j < outputSize->height; ++j)
            warpRow(*from, *to, toSource, j, outputSize->width, model.dataType(), pixels);
        to->flush();
        from.reset();
        to.reset();
        const int kind = model.dataModelType();
        RowProviderInterface* result = new DeadmanImageRowProvider(output.release());
        if (!result->isValid()) {
            delete result;
            return nullptr;
        }
        if (isWideRgbKind(kind))
            return convertToRgb(result);
        if (!keepDataModel)
            return convertDataModelForTransform(result);
        return result;
    } catch (IMBRAException* e) {
        delete e;
        return nullptr;
    }
}

} // namespace Imbra
