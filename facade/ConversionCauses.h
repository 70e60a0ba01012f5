#ifndef FACADE_CONVERSIONCAUSES_H
#define FACADE_CONVERSIONCAUSES_H

// The words in which a TIFF conversion refuses an image whose pixels it
// cannot take: each cause is the conversion's one debug line.

#include <string>

namespace Imbra {
class DataModel;
}

namespace Lumora {

// "floating-point RGB cannot be written to TIFF", and the like for every
// other model the TIFF writer does not store.
std::string unwritableModelCause(const Imbra::DataModel& model);
// "signed 16-bit samples cannot be resampled", and the like for every other
// model the resampler does not take.
std::string unresampledModelCause(const Imbra::DataModel& model);

} // namespace Lumora

#endif
