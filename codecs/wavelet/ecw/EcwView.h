#ifndef CODECS_WAVELET_ECW_ECWVIEW_H
#define CODECS_WAVELET_ECW_ECWVIEW_H

// Views: a reader's handle on an ECW file. A view names a window of the
// full-resolution image, a list of bands and an output size no larger than
// the window, and then yields output lines top to bottom. Views share their
// file and its block cache with every other view on the same name.
//
// Views with a refresh callback (progressive reading on a worker thread) are
// not offered: asking for one answers 1.

#include <cstdint>
#include <vector>

#include "codecs/wavelet/ecw/EcwFileInfo.h"
#include "codecs/wavelet/ecw/EcwStatus.h"

struct EcwCbmFile;
struct EcwRegion;
struct EcwView;

using EcwRefreshCallback = int (*)(EcwView* view);

// The window a view was last given, as the kit reads it.
struct EcwSetInfo {
    uint32_t reserved = 0;
    uint32_t bandCount = 0;
    std::vector<uint32_t> bands;
    uint32_t startColumn = 0, startRow = 0, endColumn = 0, endRow = 0;
    uint32_t outputWidth = 0, outputHeight = 0;
    uint32_t blocksInWindow = 0;
    uint32_t blocksAvailable = 0;
    uint32_t blocksAvailableAtSet = 0;
    uint32_t blocksMissed = 0;
    double worldStartColumn = 0, worldStartRow = 0, worldEndColumn = 0, worldEndRow = 0;
};

enum EcwViewStatus { EcwViewIdle = 1, EcwViewWindowSet = 2 };

struct EcwView {
    EcwCbmFile* file = nullptr;
    EcwRegion* region = nullptr;
    int mode = 0;  // 0 until a window is set, then 2
    EcwView* next = nullptr;
    EcwView* previous = nullptr;
    int64_t lastWindowMs = 0;
    int status = EcwViewIdle;
    bool cancel = false;
    EcwSetInfo setInfo;
    uint64_t windowsRead = 0;
};

// The layouts of a packed line: interleaved 8-bit samples.
enum EcwPackedLayout { EcwRGB = 1, EcwBGR = 2, EcwRGBA = 3, EcwBGRA = 4 };

// The cell types of a typed band read.
enum EcwCellType { EcwCellUint8 = 0, EcwCellUint16 = 1, EcwCellFloat32 = 8 };

int EcwCbmCreateView(const char* utf8Name, EcwView** view, EcwRefreshCallback callback);
int EcwCbmViewFileInfo(EcwView* view, const EcwFileInfo** info);
int EcwCbmViewSetInfo(EcwView* view, const EcwSetInfo** info);
int EcwCbmDestroyView(EcwView* view, bool freeFile);
int EcwCbmSetViewWindow(EcwView* view, uint32_t bandCount, const uint32_t* bands, uint32_t startColumn,
                        uint32_t startRow, uint32_t endColumn, uint32_t endRow, uint32_t outputWidth,
                        uint32_t outputHeight, double worldStartColumn, double worldStartRow, double worldEndColumn,
                        double worldEndRow);
// One line of 8-bit samples per requested band; 0 success, 1 failure, 2 the
// view is being closed.
int EcwCbmReadViewLineBands(EcwView* view, uint8_t* const* lines);
// The same in cell type 0 (8-bit), 1 (16-bit) or 8 (32-bit float); any other
// type answers 1 without reading.
int EcwCbmReadViewLineBandsTyped(EcwView* view, int cellType, void* const* lines);
int EcwCbmReadViewLinePacked(EcwView* view, uint8_t* line, EcwPackedLayout layout);


// Frees every view still listed on the file (the file is being freed).
void EcwCbmFreeViewsOf(EcwCbmFile* file);

#endif
