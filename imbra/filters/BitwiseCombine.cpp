/*
 * Combines two row streams bit by bit, one row of each per output row. The constructor checks the
 * data types, fixes the common size, connects both inputs and sizes one buffer for each. Every
 * delivered row then pulls one row from both inputs, so they stay aligned from the top, and the
 * surplus rows of a taller input are never read. The method is fixed at construction and picks the
 * operation once per row, outside the word loop.
 */
#include "imbra/filters/BitwiseCombine.h"

#include <algorithm>
#include <cstring>

#include "imbra/core/IMBRAException.h"
#include "imbra/core/StringBuffer.h"

namespace ImbraFilters {

using namespace Imbra;

namespace {

// memcpy moves each word without asking for 4-byte alignment of the buffers. Words are combined
// whole, so bits behind the last pixel in the final word go through the operation too.
template <class Op>
void combineWords(uint8_t* out, const uint8_t* a, const uint8_t* b, int words, Op op)
{
    for (int i = 0; i < words; ++i) {
        uint32_t x, y;
        std::memcpy(&x, a + 4 * static_cast<size_t>(i), 4);
        std::memcpy(&y, b + 4 * static_cast<size_t>(i), 4);
        const uint32_t r = op(x, y);
        std::memcpy(out + 4 * static_cast<size_t>(i), &r, 4);
    }
}

} // namespace

BitwiseCombine::BitwiseCombine(RowProviderInterface* a, RowProviderInterface* b, Method method)
    : width_(0), words_(0), height_(0), remaining_(0), method_(method)
{
    // Compared before anything is connected, because from connectInput on the destructor would
    // delete the inputs. The exception is thrown as a pointer, so a handler has to catch a
    // pointer.
    if (a->dataModel().dataType() != b->dataModel().dataType())
        throw new ImageFilterException(AsciiStringBuffer("No valid inputs"), 1);
    const Size sa = a->size();
    const Size sb = b->size();
    // Taking both minimums keeps the loops inside either input: 100 x 50 with 80 x 60 gives 80 x
    // 50.
    const Size size(std::min(sa.width, sb.width), std::min(sa.height, sb.height));
    init(size, a->dataModel());
    connectInput(a);
    connectInput(b);
    first_.resize(a->rowBytes());
    second_.resize(b->rowBytes());
    width_ = size.width;
    // Uses the output's row bytes, which init() has to set first, and not those of a possibly
    // wider input.
    words_ = rowBytes() / 4;
    height_ = size.height;
    remaining_ = height_;
}

void BitwiseCombine::getNextRow(DataBuffer& row)
{
    if (remaining_ < 1)
        return;
    // Both inputs advance even when the method matches no case, which keeps them in step with the
    // row count.
    input(0)->getNextRow(first_);
    input(1)->getNextRow(second_);
    uint8_t* out = row.data();
    const uint8_t* a = first_.data();
    const uint8_t* b = second_.data();
    switch (method_) {
    case Or:
        combineWords(out, a, b, words_, [](uint32_t x, uint32_t y) { return x | y; });
        break;
    // Input order matters for OrNot and AndNot alone. With a = 1100 and b = 1010 in the low four
    // bits, OrNot gives 1101 and AndNot 0100.
    case OrNot:
        combineWords(out, a, b, words_, [](uint32_t x, uint32_t y) { return x | ~y; });
        break;
    case And:
        combineWords(out, a, b, words_, [](uint32_t x, uint32_t y) { return x & y; });
        break;
    case AndNot:
        combineWords(out, a, b, words_, [](uint32_t x, uint32_t y) { return x & ~y; });
        break;
    case Nor:
        combineWords(out, a, b, words_, [](uint32_t x, uint32_t y) { return ~(x | y); });
        break;
    case Xor:
        combineWords(out, a, b, words_, [](uint32_t x, uint32_t y) { return x ^ y; });
        break;
    case Xnor:
        combineWords(out, a, b, words_, [](uint32_t x, uint32_t y) { return ~(x ^ y); });
        break;
    default:
        break;
    }
    --remaining_;
}

} // namespace ImbraFilters
