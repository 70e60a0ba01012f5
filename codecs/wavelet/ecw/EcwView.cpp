/*
 * Opens views on shared files, sets the window each one decodes, hands out its lines and closes it
 * again. A view must be created, then given a window, which builds its region, before a line read
 * can succeed. Views hang in a doubly linked list on their file, and each holds a file reference
 * that EcwCbmDestroyView gives back. Creating, windowing and destroying run under the kit's mutex,
 * which guards the file and view lists.
 */
#include "codecs/wavelet/ecw/EcwView.h"

#include <mutex>
#include <new>

#include "codecs/wavelet/ecw/EcwBlockReader.h"
#include "codecs/wavelet/ecw/EcwFileCache.h"
#include "codecs/wavelet/ecw/EcwLevel.h"
#include "codecs/wavelet/ecw/EcwLineRead.h"
#include "codecs/wavelet/ecw/EcwRegion.h"
#include "platform/ecwkit/EcwKitState.h"

namespace {

using StateLock = std::lock_guard<std::recursive_mutex>;

// Compares pointers only and does not read through the view, so it can be asked about a view that
// has already been deleted.
bool isListed(EcwView* view)
{
    for (EcwCbmFile* file = EcwKitGlobal().files; file; file = file->next)
        for (EcwView* listed = file->views; listed; listed = listed->next)
            if (listed == view)
                return true;
    return false;
}

// A view without a previous one is the head of its file's list, so the head moves on to the next
// view.
void unlinkView(EcwView* view)
{
    EcwCbmFile* file = view->file;
    if (view->previous)
        view->previous->next = view->next;
    else if (file->views == view)
        file->views = view->next;
    if (view->next)
        view->next->previous = view->previous;
    view->next = view->previous = nullptr;
}

// The block references must go before the region is freed, because the region is what the request
// is made with. Does nothing without a region.
void dropRegion(EcwView* view)
{
    if (!view->region)
        return;
    EcwCbmRequestViewBlocks(view, view->region, EcwFindDropReference);
    EcwRegionFree(view->region);
    view->region = nullptr;
}

// The status a line read answers before it reads: 2 while the view is being
// closed, 1 without a view, an output or a window; 0 to read on.
int lineReadStatus(EcwView* view, const void* output)
{
    if (!view || !output)
        return EcwFailure;
    // Tested before the region, so a cancelled view that has no region answers EcwViewClosing
    // rather than EcwFailure.
    if (view->cancel) {
        view->status = EcwViewIdle;
        return EcwViewClosing;
    }
    return view->region ? EcwSuccess : EcwFailure;
}

int readLine(EcwView* view, void* const* lines, int outputType)
{
    const int status = lineReadStatus(view, lines);
    if (status != EcwSuccess)
        return status;
    return EcwReadLineBands(view->region, lines, outputType) == 0 ? EcwSuccess : EcwFailure;
}

} // namespace

int EcwCbmCreateView(const char* utf8Name, EcwView** view, EcwRefreshCallback callback)
{
    if (!view || !utf8Name)
        return EcwNullArgument;
    *view = nullptr;
    // Refresh callbacks are not supported: passing one fails before the file is acquired.
    if (callback)
        return EcwFailure;
    EcwKitState& kit = EcwKitGlobal();
    StateLock hold(kit.mutex);
    EcwCbmFile* file = nullptr;
    const int status = EcwCbmAcquireFile(&file, utf8Name, true, true);
    if (status != EcwSuccess)
        return status;
    // The first view of a file builds the zero blocks, and later views find them on the file.
    if (!file->zeroBlockLevel0.data) {
        file->zeroBlockLevel0 = EcwCbmMakeZeroBlock(*file->level0);
        // The second block follows the next larger level. If there is none, or it is the full
        // resolution, it is sized with one sideband per band fewer than level 0.
        if (file->level0->larger && file->level0->larger != file->level0->fullResolution)
            file->zeroBlockOther = EcwCbmMakeZeroBlock(*file->level0->larger);
        else
            file->zeroBlockOther = EcwMakeZeroBlock((file->level0->sidebandsByte - 1u) * file->level0->bands);
    }
    if (!file->zeroBlockLevel0.data || !file->zeroBlockOther.data) {
        // From here on each failure must give back the file reference acquired above.
        EcwCbmReleaseFile(file);
        return EcwOutOfMemory;
    }
    EcwView* created = new (std::nothrow) EcwView;
    if (!created) {
        EcwCbmReleaseFile(file);
        return EcwNoMemory;
    }
    try {
        // EcwCbmSetViewWindow stores band numbers here by index and does not resize the array, so
        // it needs its size now.
        created->setInfo.bands.assign(file->level0->bands, 0);
    } catch (const std::bad_alloc&) {
        delete created;
        EcwCbmReleaseFile(file);
        return EcwNoMemory;
    }
    created->file = file;
    created->status = EcwViewIdle;
    created->mode = 0;
    created->next = file->views;
    if (file->views)
        file->views->previous = created;
    file->views = created;
    ++kit.statistics.viewsOpened;
    *view = created;
    return EcwSuccess;
}

int EcwCbmViewFileInfo(EcwView* view, const EcwFileInfo** info)
{
    if (!view || !view->file || !view->file->info || !info)
        return EcwInvalidView;
    *info = view->file->info;
    return EcwSuccess;
}

int EcwCbmViewSetInfo(EcwView* view, const EcwSetInfo** info)
{
    if (!view || !info)
        return EcwInvalidView;
    *info = &view->setInfo;
    return EcwSuccess;
}

int EcwCbmDestroyView(EcwView* view, bool freeFile)
{
    if (!view)
        return EcwSuccess;
    EcwKitState& kit = EcwKitGlobal();
    StateLock hold(kit.mutex);
    // A view no longer on a list counts as closed, so destroying it twice is a harmless success.
    if (!isListed(view))
        return EcwSuccess;
    ++kit.statistics.viewsClosed;
    view->cancel = true;
    // Needs the view still intact, and the file pointer must be saved before the delete because
    // the release below uses it.
    dropRegion(view);
    EcwCbmFile* file = view->file;
    unlinkView(view);
    delete view;
    // freeFile takes effect only when this view holds the last reference; other users of the file
    // leave keep unchanged.
    if (file->references == 1 && freeFile)
        file->keep = false;
    EcwCbmReleaseFile(file);
    return EcwSuccess;
}

int EcwCbmSetViewWindow(EcwView* view, uint32_t bandCount, const uint32_t* bands, uint32_t startColumn,
                        uint32_t startRow, uint32_t endColumn, uint32_t endRow, uint32_t outputWidth,
                        uint32_t outputHeight, double worldStartColumn, double worldStartRow, double worldEndColumn,
                        double worldEndRow)
{
    if (!view || !view->file)
        return EcwInvalidView;
    EcwKitState& kit = EcwKitGlobal();
    StateLock hold(kit.mutex);
    const EcwFileInfo& info = *view->file->info;
    // The end edges are inclusive: in an image 100 columns wide the last valid endColumn is 99.
    // All checks come before the first change, so a rejected call leaves the previous window in
    // place.
    if (endColumn < startColumn || endRow < startRow || endColumn >= info.width || endRow >= info.height)
        return EcwWindowOutsideImage;
    if (outputWidth == 0 || outputHeight == 0)
        return EcwZeroOutputSize;
    if (bandCount > info.bands)
        return EcwTooManyBands;
    if (bandCount > 0 && !bands)
        return EcwNullArgument;
    for (uint32_t i = 0; i < bandCount; ++i)
        if (bands[i] >= info.bands)
            return EcwBandOutOfRange;

    EcwSetInfo& set = view->setInfo;
    set.bandCount = bandCount;
    for (uint32_t i = 0; i < bandCount; ++i)
        set.bands[i] = bands[i];
    set.startColumn = startColumn;
    set.startRow = startRow;
    set.endColumn = endColumn;
    set.endRow = endRow;
    set.outputWidth = outputWidth;
    set.outputHeight = outputHeight;
    set.worldStartColumn = worldStartColumn;
    set.worldStartRow = worldStartRow;
    set.worldEndColumn = worldEndColumn;
    set.worldEndRow = worldEndRow;
    set.blocksMissed = 0;
    view->mode = 2;
    view->status = EcwViewWindowSet;

    EcwRegion* region = EcwRegionStart(view->file->level0, bandCount, bands, startColumn, startRow, endColumn,
                                       endRow, outputWidth, outputHeight);
    // The old region goes too, so line reads fail until a window is set successfully.
    if (!region) {
        dropRegion(view);
        view->status = EcwViewIdle;
        return EcwNoMemory;
    }
    region->view = view;
    // The new region takes its block references before the old one gives its own up, so blocks
    // that both windows use stay referenced throughout. The purge comes last, when only the new
    // window's references remain for this view.
    EcwCbmRequestViewBlocks(view, region, EcwFindAddReference);
    dropRegion(view);
    view->region = region;
    view->lastWindowMs = EcwKitTimeMs();
    EcwCbmPurgeCache();
    // A read error is reported, but the new region stays in place.
    return view->file->ioError ? EcwFileReadError : EcwSuccess;
}

int EcwCbmReadViewLineBands(EcwView* view, uint8_t* const* lines)
{
    return readLine(view, reinterpret_cast<void* const*>(lines), EcwLineUint8);
}

// Each cell type is mapped to its line output type; a type outside these three fails without
// touching the view.
int EcwCbmReadViewLineBandsTyped(EcwView* view, int cellType, void* const* lines)
{
    switch (cellType) {
    case EcwCellUint8:
        return readLine(view, lines, EcwLineUint8);
    case EcwCellUint16:
        return readLine(view, lines, EcwLineUint16);
    case EcwCellFloat32:
        return readLine(view, lines, EcwLineFloat);
    default:
        return EcwFailure;
    }
}

int EcwCbmReadViewLinePacked(EcwView* view, uint8_t* line, EcwPackedLayout layout)
{
    const int status = lineReadStatus(view, line);
    if (status != EcwSuccess)
        return status;
    return EcwReadLinePacked(view->region, line, layout) == 0 ? EcwSuccess : EcwFailure;
}

// Takes views off the head until the list is empty. Unlike EcwCbmDestroyView it neither drops
// block references nor releases the file, so it suits only a file whose blocks and references are
// dealt with by the caller.
void EcwCbmFreeViewsOf(EcwCbmFile* file)
{
    while (file->views) {
        EcwView* view = file->views;
        file->views = view->next;
        EcwRegionFree(view->region);
        delete view;
    }
}
