/*
 * Derives the subband sizes and subblock grids of an image from its dimensions, and converts
 * between a subblock's index, grid position and rectangle. buildSubbandTable must run first, and
 * again after a change of size, levels or subblock size, since the other helpers read the table it
 * leaves. They do not check the subband number or the index against it.
 */
#include "codecs/wavelet/mrsid/mg3/MG3ImageInfo.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "platform/sidkit/KitStatus.h"
#include "platform/sidkit/LTUtilException.h"

namespace Sidkit {

namespace {

// The two halves always add up to the size: 5 splits into 2 and 3. The remainder is added after
// dividing, so nothing overflows near the 32-bit limit.
uint32_t halfDown(uint32_t size) { return size / 2; }
uint32_t halfUp(uint32_t size) { return size / 2 + size % 2; }
// Division rounded up: a size of 100 with side 64 gives 2 blocks, and a size of 0 gives none. The
// side must not be 0.
uint32_t blocks(uint32_t size, uint32_t side) { return size / side + (size % side ? 1 : 0); }

} // namespace

void MG3ImageInfo::buildSubbandTable()
{
    subbandCount = 4 * uint32_t(levels) + 1;
    try {
        // Replaces any earlier table, so the build can be repeated.
        subbands.assign(subbandCount, MG3Subband());
    } catch (const std::bad_alloc&) {
        throw LTUtilException(KitStatusOutOfMemory);
    } catch (const std::length_error&) {
        throw LTUtilException(KitStatusOutOfMemory);
    }
    uint32_t w = width, h = height;
    // Goes from the finest level to the coarsest; each level splits the low-pass size left by the
    // one before. For 5 x 3 with one level, entries 4 to 1 become 2 x 1, 3 x 1, 2 x 2 and 3 x 2,
    // together the 15 samples of the image, and entry 0 gets 3 x 2. With no levels the loop is
    // skipped and entry 0 has the full size.
    for (uint32_t i = 4 * uint32_t(levels); i > 0; i -= 4) {
        subbands[i].width = halfDown(w), subbands[i].height = halfDown(h);
        subbands[i - 1].width = halfUp(w), subbands[i - 1].height = halfDown(h);
        subbands[i - 2].width = halfDown(w), subbands[i - 2].height = halfUp(h);
        subbands[i - 3].width = halfUp(w), subbands[i - 3].height = halfUp(h);
        w = halfUp(w);
        h = halfUp(h);
    }
    subbands[0].width = w;
    subbands[0].height = h;
    totalSubblocks = 0;
    for (MG3Subband& subband : subbands) {
        subband.subblockRows = blocks(subband.height, subblockSize);
        subband.subblockColumns = blocks(subband.width, subblockSize);
        // Widened before multiplying, as small subblocks on a large image can pass 32 bits. The 5
        // x 3 example with subblock size 2 totals 8.
        totalSubblocks += uint64_t(subband.subblockRows) * subband.subblockColumns;
    }
}

uint64_t MG3ImageInfo::subblockIndex(uint32_t subband, uint32_t row, uint32_t column) const
{
    return column + uint64_t(row) * subbands[subband].subblockColumns;
}

// The inverse of subblockIndex: with 2 columns, index 3 is row 1, column 1.
void MG3ImageInfo::subblockRowAndColumn(uint32_t subband, uint64_t index, uint32_t& row, uint32_t& column) const
{
    const uint32_t columns = subbands[subband].subblockColumns;
    // A subband without columns has no subblocks to name.
    row = columns ? uint32_t(index / columns) : 0;
    column = columns ? uint32_t(index % columns) : 0;
}

void MG3ImageInfo::sizeOfSubblock(uint32_t subband, uint64_t index, uint32_t& width, uint32_t& height) const
{
    uint32_t x0, y0, x1, y1;
    subblockRect(subband, index, x0, y0, x1, y1);
    width = x1 - x0 + 1;
    height = y1 - y0 + 1;
}

void MG3ImageInfo::subblockRect(uint32_t subband, uint64_t index, uint32_t& x0, uint32_t& y0, uint32_t& x1,
                                uint32_t& y1) const
{
    uint32_t row, column;
    subblockRowAndColumn(subband, index, row, column);
    const uint64_t side = subblockSize;
    const MG3Subband& band = subbands[subband];
    x0 = uint32_t(column * side);
    y0 = uint32_t(row * side);
    // The last column ends with the subband: width 100 and side 64 give column 1 the edges 64 to
    // 99. In an empty subband this wraps to 4294967295, which sizeOfSubblock turns back into a
    // size of 0.
    x1 = uint32_t(std::min<uint64_t>(column * side + side, band.width) - 1);
    y1 = uint32_t(std::min<uint64_t>(row * side + side, band.height) - 1);
}

bool MG3ImageInfo::operator==(const MG3ImageInfo& other) const
{
    // Passing both ends makes std::equal compare the lengths too, so tables of different size are
    // unequal.
    auto subbandsEqual = [](const std::vector<MG3Subband>& a, const std::vector<MG3Subband>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const MG3Subband& x, const MG3Subband& y) {
            return x.width == y.width && x.height == y.height && x.subblockRows == y.subblockRows &&
                   x.subblockColumns == y.subblockColumns;
        });
    };
    // A new field must be added here by hand. subblockOrder and planeLayout count as well, so a
    // copy in which they were set differs from the header packet's own description.
    return imageId == other.imageId && levels == other.levels && width == other.width && height == other.height &&
           subblockSize == other.subblockSize && bands == other.bands && planes == other.planes &&
           samplePrecision == other.samplePrecision && sampleTypeCode == other.sampleTypeCode &&
           minimum == other.minimum && maximum == other.maximum && colorSpaceCode == other.colorSpaceCode &&
           parameterK == other.parameterK && parameterL == other.parameterL && parameterM == other.parameterM &&
           parameterN == other.parameterN && parameterO == other.parameterO && subbandCount == other.subbandCount &&
           totalSubblocks == other.totalSubblocks && subbandsEqual(subbands, other.subbands) &&
           cropX0 == other.cropX0 && cropY0 == other.cropY0 && cropX1 == other.cropX1 && cropY1 == other.cropY1 &&
           levelOffset == other.levelOffset && cropped == other.cropped && extraValueFlag == other.extraValueFlag &&
           extraValueWidth == other.extraValueWidth && twoByteValueFlag == other.twoByteValueFlag &&
           subblockOrder == other.subblockOrder && planeLayout == other.planeLayout;
}

} // namespace Sidkit
