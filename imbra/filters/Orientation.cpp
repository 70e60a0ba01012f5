/*
 * Delivers rows in one of eight orientations and derives an orientation from a linear frame. For a
 * nonzero code the Orient constructor does the heavy work: orientedCopy pastes the input into an
 * image and opens a reader in the wanted order, so getNextRow only forwards and counts.
 * orientationFromMatrix sends the unit vectors through the matrix and leaves it to
 * orientationFromAxes to split them into a code and a remaining angle.
 */
#include "imbra/filters/Orientation.h"

#include <cmath>
#include <cstdint>
#include <memory>

#include "imbra/core/IMBRAException.h"
#include "imbra/image/Image.h"

namespace Imbra {

namespace {

// The reader of an oriented copy together with the copy and its pixel
// memory, released reader first so that it never outlives its image.
class OrientedCopyReader : public RowProviderInterface {
public:
    OrientedCopyReader(std::unique_ptr<uint8_t[]> buffer, std::unique_ptr<Image> image,
                       RowProviderInterface* reader)
        : buffer_(std::move(buffer)), image_(std::move(image)), reader_(reader)
    {
    }
    void getNextRow(DataBuffer& row) override { reader_->getNextRow(row); }
    int rowsRemaining() override { return reader_->rowsRemaining(); }
    Size size() override { return reader_->size(); }
    const DataModel& dataModel() override { return reader_->dataModel(); }
    bool hasRowSpans() override { return reader_->hasRowSpans(); }
    bool nextRowSpan(int& first, int& count) override { return reader_->nextRowSpan(first, count); }
    void resetRowSpans() override { reader_->resetRowSpans(); }
    int rowSpanCount() override { return reader_->rowSpanCount(); }
    int rowBytes() override { return reader_->rowBytes(); }
    bool isValid() override { return reader_->isValid(); }

private:
    // Members are destroyed in reverse order of declaration, so moving these fields would free the
    // image or its pixels while the reader still refers to them.
    std::unique_ptr<uint8_t[]> buffer_;
    std::unique_ptr<Image> image_;
    std::unique_ptr<RowProviderInterface> reader_;
};

// The input's rows in the orientation, or null when no copy can be made;
// the input is consumed either way.
RowProviderInterface* orientedCopy(RowProviderInterface* input, int orientation)
{
    std::unique_ptr<RowProviderInterface> owned(input);
    const Size size = input->size();
    std::unique_ptr<DataModel> model(input->dataModel().clone());
    int tw = 0, th = 0;
    tileSizePixels(model->defaultTileSize(), tw, th);
    // Multiplied in 64 bits, so that the comparison with INT32_MAX is made before the size is
    // narrowed to int for the plain buffer.
    const int64_t bytes = static_cast<int64_t>(input->rowBytes()) * size.height;
    // With default tiles 128 wide, a width of 256 gives 2.0 and still qualifies, while 257 goes to
    // a tiled image.
    const bool small = tw > 0 && th > 0 && static_cast<double>(size.width) / tw <= 2.0 &&
                       static_cast<double>(size.height) / th <= 2.0 && bytes <= INT32_MAX;
    std::unique_ptr<uint8_t[]> buffer;
    std::unique_ptr<Image> image;
    try {
        if (small) {
            buffer.reset(new uint8_t[bytes > 0 ? bytes : 1]);
            image.reset(new Image(buffer.get(), static_cast<int>(bytes), input->rowBytes(), size, *model));
        } else {
            image.reset(new Image(size, *model, ImagePixel(model->pixelType()), DataModel::TileChosenByImage));
        }
        image->paste(owned.release(), Offset(0, 0), false);
        RowProviderInterface* reader = image->read(size, Offset(0, 0), orientation);
        if (!reader)
            return nullptr;
        return new OrientedCopyReader(std::move(buffer), std::move(image), reader);
    } catch (IMBRAException* e) {
        // The exception arrives as a pointer, so it has to be deleted here; the buffer and image
        // are released by their owners on return.
        delete e;
        return nullptr;
    }
}

} // namespace

Orient::Orient(RowProviderInterface* input, int orientation) : input_(nullptr), rowsRemaining_(0)
{
    RowProviderInterface* connected = orientation == 0 ? input : orientedCopy(input, orientation);
    if (!connected || !connectInput(connected))
        return;
    input_ = this->input(0);
    rowsRemaining_ = input_->rowsRemaining();
    init(input_->size());
}

void Orient::getNextRow(DataBuffer& row)
{
    // Also covers a filter whose constructor gave up: the count is then still 0 and input_ is
    // null, so it is not touched.
    if (rowsRemaining_ < 1)
        return;
    input_->getNextRow(row);
    --rowsRemaining_;
}

void orientationFromAxes(const Vector2d& xAxis, const Vector2d& yAxis, int& orientation, double& angle)
{
    Vector2d a;
    xAxis.snapToAxis(a);
    angle = a.angleBetween(xAxis);
    Vector2d e;
    a.perpendicular(e);
    e.normalize();
    e *= yAxis.length();
    // The perpendicular may point to either side. Taking the side yAxis lies on keeps a mirrored
    // frame mirrored, and only that side matters for the code, not the exact direction of a
    // sheared yAxis.
    if (yAxis.dot(e) < 0)
        e.negate();
    // Tries the angle as measured: if turning a by it does not land on the direction of xAxis, the
    // turn goes the other way and the sign is reversed.
    Vector2d turned(a.x, a.y);
    turned.rotate(angle);
    if (!turned.isCodirectional(xAxis))
        angle = -angle;
    // For xAxis (1, 0) and yAxis (0, -1), a lies along x and e.y is negative, which gives 2,
    // flipped. For xAxis (0, 1) and yAxis (1, 0), a.y and e.x are positive, which gives 4,
    // transposed.
    if (std::fabs(a.y) < std::fabs(a.x)) {
        if (a.x > 0)
            orientation = e.y > 0 ? 0 : 2;
        else
            orientation = e.y > 0 ? 1 : 3;
    } else {
        if (a.y > 0)
            orientation = e.x > 0 ? 4 : 6;
        else
            orientation = e.x > 0 ? 5 : 7;
    }
}

void orientationFromMatrix(const Matrix2d& m, int& orientation, double& angle)
{
    Vector2d xAxis(1, 0), yAxis(0, 1);
    xAxis.transform(m);
    yAxis.transform(m);
    orientationFromAxes(xAxis, yAxis, orientation, angle);
}

} // namespace Imbra
