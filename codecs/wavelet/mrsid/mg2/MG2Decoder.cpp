/*
 * Drives a pass over an image region strip by strip, keeping at most two node trees: the current
 * strip's and the next one's. begin clips the region and counts the strips; strip opens the
 * database's stream, decodes one strip and closes the stream again; end drops the trees and gives
 * back the lock. Inside a strip the leaves are filled, the next tree takes its shared rows, and
 * then the current tree is synthesised and converted. Helpers report failures by throwing, and
 * guarded turns these into status codes at the public calls.
 */
#include "codecs/wavelet/mrsid/mg2/MG2Decoder.h"

#include <algorithm>

#include "codecs/wavelet/mrsid/mg2/MG2Levels.h"
#include "codecs/wavelet/mrsid/mg2/MG2OutputConversion.h"
#include "codecs/wavelet/mrsid/mg2/MG2Synthesis.h"
#include "platform/sidkit/KitMemoryBudget.h"
#include "platform/sidkit/KitStatus.h"

namespace Sidkit {

namespace {

// Runs work, answering the status it throws (8114 for anything but a kit
// exception).
template <typename Work>
int guarded(Work work)
{
    try {
        return work();
    } catch (const LTUtilException& exception) {
        return exception.code();
    } catch (...) {
        // A std::bad_alloc also ends here, so it is reported differently from a refusal by the
        // budget check, which keeps its own status.
        return MG2StatusUnexpectedFailure;
    }
}

// Visits the leaves of two trees of one shape side by side (8011 when
// their shapes differ).
template <typename Visit>
void forEachLeafPair(MG2Subband& a, MG2Subband& b, Visit visit)
{
    // Inner nodes are compared as well, before their children are dereferenced. A mismatch found
    // deeper down leaves the pairs already visited as the visitor changed them.
    if (a.isLeaf() != b.isLeaf() || a.leafIndex() != b.leafIndex())
        throw LTUtilException(MG2StatusOverlapMismatch);
    if (a.isLeaf()) {
        visit(a, b);
        return;
    }
    for (int xBand = 0; xBand < 2; ++xBand)
        for (int yBand = 0; yBand < 2; ++yBand)
            forEachLeafPair(*a.child(xBand, yBand), *b.child(xBand, yBand), visit);
}

template <typename Visit>
void forEachLeaf(MG2Subband& node, Visit visit)
{
    if (node.isLeaf()) {
        visit(node);
        return;
    }
    for (int xBand = 0; xBand < 2; ++xBand)
        for (int yBand = 0; yBand < 2; ++yBand)
            forEachLeaf(*node.child(xBand, yBand), visit);
}

} // namespace

MG2Decoder::MG2Decoder(MG2DBInfo& database, KitInterruptDelegate* interrupt)
    : database_(database), interrupt_(interrupt), loader_(database, interrupt)
{}

void MG2Decoder::dropPass()
{
    current_.reset();
    next_.reset();
    loader_.clear();
    // locked_ records whether this pass holds the lock, so calling end twice, or begin after end,
    // does not unlock twice.
    if (locked_) {
        database_.unlockIfEnabled();
        locked_ = false;
    }
}

int MG2Decoder::begin(const MG2Rect& rectangle, int level, uint32_t stripHeight)
{
    return guarded([&] {
        // The previous pass has to release its lock before the next one takes it, or an enabled
        // lock would be taken twice.
        dropPass();
        level_ = level;
        stripHeight_ = std::max<uint32_t>(stripHeight, 1);
        database_.lockIfEnabled();
        locked_ = true;
        stripIndex_ = 0;
        const MG2Rect image{0, 0, mg2SizeAtLevel(database_.width(), level) - 1,
                            mg2SizeAtLevel(database_.height(), level) - 1};
        clipped_ = rectangle.intersect(image);
        // Rounds up so that a short last strip counts: 1000 rows in strips of 256 give (1000 +
        // 255) / 256 = 4 strips, the last with 232 rows.
        stripCount_ = clipped_.empty() ? 0 : uint32_t((clipped_.height() + stripHeight_ - 1) / stripHeight_);
        return int(MG2StatusSuccess);
    });
}

MG2Rect MG2Decoder::stripRectangle(uint32_t index) const
{
    if (index >= stripCount_)
        return MG2Rect::emptyRect();
    const int64_t y0 = clipped_.y0 + int64_t(index) * stripHeight_;
    return MG2Rect{clipped_.x0, y0, clipped_.x1, std::min<int64_t>(y0 + stripHeight_ - 1, clipped_.y1)};
}

int MG2Decoder::strip(KitSceneBuffer& buffer)
{
    // Past the last strip nothing is decoded and the buffer is left alone, but the call succeeds
    // and the index still advances.
    if (!stripRectangle(stripIndex_).empty()) {
        int status = database_.openStream();
        if (status != MG2StatusSuccess)
            return status;
        status = guarded([&] { return decodeStrip(buffer); });
        if (status != MG2StatusSuccess) {
            // The next try of this strip starts afresh.
            current_.reset();
            next_.reset();
            loader_.clear();
            database_.closeStream();
            return status;
        }
        status = database_.closeStream();
        if (status != MG2StatusSuccess)
            return status;
    }
    ++stripIndex_;
    return MG2StatusSuccess;
}

int MG2Decoder::end()
{
    dropPass();
    return MG2StatusSuccess;
}

// A strip's tree, refused (8) when its planes with the next strip's would
// pass the memory budget.
std::unique_ptr<MG2Subband> MG2Decoder::tree(const MG2Rect& rectangle, uint64_t alongside)
{
    std::unique_ptr<MG2Subband> built =
        MG2Subband::buildTree(rectangle, level_, database_.width(), database_.height(), database_.levels());
    const uint64_t bytes = built->treeBytes(database_.bands());
    // The first test keeps the subtraction from wrapping, and subtracting avoids a sum that could
    // overflow. With a budget of 100 and bytes of 60, an alongside of 50 is refused because it
    // exceeds 40.
    if (bytes > kitMemoryBudget() || alongside > kitMemoryBudget() - bytes)
        throw LTUtilException(KitStatusOutOfMemory);
    return built;
}

std::unique_ptr<MG2Subband> MG2Decoder::loadedTree(const MG2Rect& rectangle)
{
    // Used when no tree was prepared, as for the first strip or after a failure, so each leaf's
    // whole region is loaded.
    std::unique_ptr<MG2Subband> tree = this->tree(rectangle, 0);
    forEachLeaf(*tree, [&](MG2Subband& leaf) { loader_.load(leaf, leaf.region()); });
    return tree;
}

// The next strip's tree: the rows its leaves share with the current tree's
// are copied, the rows below them read from the file.
void MG2Decoder::prepareNextTree(const MG2Rect& rectangle)
{
    next_ = tree(rectangle, current_->treeBytes(database_.bands()));
    forEachLeafPair(*current_, *next_, [&](MG2Subband& from, MG2Subband& to) {
        const MG2Rect& had = from.region();
        const MG2Rect& wants = to.region();
        // Rows can be shared only between leaves of equal columns, and strips move downwards, so
        // the next leaf may not start above the current one.
        if (had.x0 != wants.x0 || had.x1 != wants.x1 || wants.y0 < had.y0)
            throw LTUtilException(MG2StatusOverlapMismatch);
        to.allocate(database_.bands(), size_t(wants.width()), size_t(wants.height()));
        // If the current leaf has rows 0..35 and the next wants 28..67, shared1 is 35: 8 rows are
        // copied from row 28 of the old leaf to the top of the new one, and rest becomes rows
        // 36..67.
        const int64_t shared1 = std::min(had.y1, wants.y1);
        if (wants.y0 <= shared1)
            from.copyRowsInto(to, size_t(wants.y0 - had.y0), 0, size_t(shared1 - wants.y0 + 1));
        const MG2Rect rest{wants.x0, std::max(had.y1 + 1, wants.y0), wants.x1, wants.y1};
        loader_.loadRows(to, rest);
    });
}

void MG2Decoder::synthesise(MG2Subband& node)
{
    if (node.isLeaf())
        return;
    // Children come first, since a node is built from the finished planes of its four children.
    for (int xBand = 0; xBand < 2; ++xBand)
        for (int yBand = 0; yBand < 2; ++yBand)
            synthesise(*node.child(xBand, yBand));
    mg2SynthesiseNode(node, interrupt_);
}

int MG2Decoder::decodeStrip(KitSceneBuffer& buffer)
{
    const MG2Rect rectangle = stripRectangle(stripIndex_);
    // Moving empties next_, so after the last strip no prepared tree is left over.
    current_ = next_ ? std::move(next_) : loadedTree(rectangle);
    // A prepared tree was built for the strip expected to follow; this catches one that no longer
    // matches the strip asked for.
    if (current_->region() != rectangle)
        throw LTUtilException(MG2StatusOverlapMismatch);
    if (stripIndex_ + 1 < stripCount_)
        prepareNextTree(stripRectangle(stripIndex_ + 1));
    synthesise(*current_);
    // The conversion returns its status instead of throwing, and strip treats a bad one like a
    // decoding failure.
    const int status = mg2ConvertToBuffer(*current_, database_.bands(), buffer);
    // Frees this strip's planes now, so that between calls no more than the next strip's tree
    // stays in memory.
    current_.reset();
    return status;
}

} // namespace Sidkit
