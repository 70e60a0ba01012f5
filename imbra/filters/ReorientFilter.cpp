/*
 * Pastes the input into an image already in the constructor when the orientation is not 0, so that
 * getNextRow only has to read finished rows from top to bottom.
 */
#include "imbra/filters/ReorientFilter.h"

#include <utility>

#include "imbra/image/Image.h"
#include "imbra/image/TiledImage.h"

namespace Imbra {

ReorientedImageHolder::~ReorientedImageHolder() { delete image_; }

ReorientFilter::ReorientFilter(RowProviderInterface* input, int orientation)
{
    if (orientation != 0) {
        Size size = input->size();
        // The image has the displayed size: a 300 by 200 input with code 4 needs 200 by 300.
        if (orientation >= 4)
            std::swap(size.width, size.height);
        const DataModel& model = input->dataModel();
        image_ = new Image(size, model, ImagePixel(model.pixelType()), DataModel::TileChosenByImage);
        TiledImage* tiled = dynamic_cast<TiledImage*>(image_->imp());
        if (!tiled) {
            delete input;
            input = nullptr;
        } else {
            // The image consumes and deletes the provider.
            tiled->pasteRows(input, Offset(0, 0), orientation);
            input = image_->read(size, Offset(0, 0));
        }
    }
    if (input)
        connectInput(input);
    init(input ? input->size() : Size());
}

} // namespace Imbra
