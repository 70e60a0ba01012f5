#ifndef IMBRA_FILTERS_BITWISECOMBINE_H
#define IMBRA_FILTERS_BITWISECOMBINE_H

// Two row streams of one data type (bitonal images, in the library's use)
// combined 32-bit word by word with one of seven logical operations. The
// output covers the smaller width and the smaller height of the two and has
// the first input's model.

#include <cstdint>

#include "imbra/filters/ImageFilter.h"
#include "imbra/image/DataBuffer.h"

namespace ImbraFilters {

class BitwiseCombine : public Imbra::ImageFilter {
public:
    // a is a word of the first input's row, b the same word of the second's.
    enum Method : int {
        Or = 0,        // a | b
        OrNot = 1,     // a | ~b
        And = 2,       // a & b
        AndNot = 3,    // a & ~b
        Nor = 4,       // ~(a | b)
        Xor = 5,       // a ^ b
        Xnor = 6       // ~(a ^ b)
    };

    // Takes ownership of both inputs: input 0 is a, input 1 is b. Inputs of
    // different data types are refused with ImageFilterException code 1
    // before either is connected, so both stay the caller's.
    BitwiseCombine(Imbra::RowProviderInterface* a, Imbra::RowProviderInterface* b, Method method);

    // Nothing is delivered once every row was; a method outside 0 to 6
    // writes nothing into the row but still counts it.
    void getNextRow(Imbra::DataBuffer& row) override;
    int rowsRemaining() override { return remaining_; }

    int wordsPerRow() const { return words_; }

private:
    Imbra::DataBuffer first_;
    Imbra::DataBuffer second_;
    int width_;
    int words_;
    int height_;
    int remaining_;
    Method method_;
};

} // namespace ImbraFilters

#endif
