/*
 * Runs one scene read from checks to clean-up. read refuses a bad magnification, scene or buffer
 * before any stage work starts, then calls readBegin, lets readStrips walk the rows, and calls
 * readEnd. Kit exceptions are caught around each step separately, so one thrown while reading
 * strips still leaves readEnd to run.
 */
#include "platform/sidkit/KitImageStage.h"

#include <algorithm>

#include "platform/sidkit/KitStatus.h"
#include "platform/sidkit/LTUtilException.h"

namespace Sidkit {

int KitImageStage::read(const KitScene& scene, KitSceneBuffer& buffer)
{
    const double magnification = scene.magnification();
    // Written as a negated test so that a NaN magnification is refused too.
    if (!(magnification >= minMagnification() && magnification <= maxMagnification()))
        return KitStatusMagnificationOutOfRange;
    uint32_t width = 0, height = 0;
    int status = dimensionsAtMagnification(magnification, width, height);
    if (status != KitStatusSuccess)
        return status;
    int64_t x0, y0, x1, y1;
    if (!scene.pixelRect(x0, y0, x1, y1) || x0 < 0 || y0 < 0 || x1 < x0 || y1 < y0 || x1 >= int64_t(width) ||
        y1 >= int64_t(height))
        return KitStatusSceneOutsideImage;
    // Both corners are inclusive: x0 = 10 and x1 = 19 make 10 columns.
    const uint32_t columns = uint32_t(x1 - x0 + 1);
    const uint32_t rows = uint32_t(y1 - y0 + 1);
    if (!buffer.pixel().sameLayout(pixelProps()) || buffer.columns() < columns || buffer.rows() < rows)
        return KitStatusSceneBufferMismatch;

    try {
        status = readBegin(scene);
    } catch (const LTUtilException& exception) {
        status = exception.code();
    }
    // A failed begin returns here without calling readEnd.
    if (status != KitStatusSuccess)
        return status;
    try {
        status = readStrips(scene, uint32_t(x0), uint32_t(y0), columns, rows, buffer);
    } catch (const LTUtilException& exception) {
        status = exception.code();
    }
    int endStatus;
    try {
        endStatus = readEnd();
    } catch (const LTUtilException& exception) {
        endStatus = exception.code();
    }
    // A strip failure or interrupt outranks whatever readEnd answers.
    return status != KitStatusSuccess ? status : endStatus;
}

int KitImageStage::readStrips(const KitScene& scene, uint32_t x0, uint32_t y0, uint32_t columns, uint32_t rows,
                              KitSceneBuffer& buffer)
{
    int status = KitStatusSuccess;
    for (uint32_t row = 0; row < rows;) {
        if (interrupt_ && interrupt_->isInterrupted()) {
            status = KitStatusInterrupted;
            break;
        }
        // The last strip takes what is left: 150 rows at height 64 are read as 64, 64 and 22, with
        // progress 0.43, 0.85 and 1.
        const uint32_t stripRows = std::min(stripHeight_, rows - row);
        KitSceneBuffer strip = buffer.window(row, stripRows);
        status = readStrip(strip, KitScene(double(x0), double(y0) + row, columns, stripRows, scene.magnification()));
        if (status != KitStatusSuccess)
            break;
        row += stripRows;
        if (progress_)
            progress_->setProgress(double(row) / rows);
    }
    return status;
}

} // namespace Sidkit
