/*
 * Reads each flag before overwriting it, so nested objects unwind to the values their enclosing
 * scope had set.
 */
#include "tests/imbra/image/ForcedSimdFlags.h"

#include "imbra/image/SimdSupport.h"

ForcedSimdFlags::ForcedSimdFlags(int value)
{
    for (int i = 0; i < 3; ++i) {
        saved_[i] = Imbra::simdFlag(i);
        Imbra::setSimdFlag(i, value);
    }
}

ForcedSimdFlags::~ForcedSimdFlags()
{
    for (int i = 0; i < 3; ++i)
        Imbra::setSimdFlag(i, saved_[i]);
}
