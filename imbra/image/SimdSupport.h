#ifndef IMBRA_IMAGE_SIMDSUPPORT_H
#define IMBRA_IMAGE_SIMDSUPPORT_H

namespace Imbra {

// The process-wide processor-feature flags that choose the movers' SIMD
// paths: one each for MMX, SSE and SSE2, each 0 (available), 1 (unavailable)
// or 2 (not tested yet). All start at 2, and only 0 selects a SIMD path, so
// before detection every feature counts as unavailable.
enum SimdFeature { SimdMmx = 0, SimdSse = 1, SimdSse2 = 2 };

enum SimdFlagValue { SimdAvailable = 0, SimdUnavailable = 1, SimdUntested = 2 };

bool hasMmx();
bool hasSse();
bool hasSse2();

// For each flag still untested, identifies the processor anew: 0 when the
// feature is usable by processor and operating system, 1 otherwise. A flag
// that is 0 or 1 is never changed again. The session calls it once.
void detectSimdSupport();

// The flag of one feature.
int simdFlag(int feature);

// Sets a flag whatever its state: the seam through which tests run the
// plain and the SIMD paths on one machine.
void setSimdFlag(int feature, int value);

} // namespace Imbra

#endif
