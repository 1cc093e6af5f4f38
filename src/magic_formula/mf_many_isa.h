#pragma once

// The many-point evaluation of each instruction set: the whole lane
// groups of the first `end` points of p; each returns the points it did.
// Called only on a processor that has the instruction set.

#include <cstddef>

#include "mf_internal.h"

namespace mf {

size_t SteadyLanesAvx2(const MFTire &t, const TirePoints &p, size_t end);
size_t SteadyLanesAvx512(const MFTire &t, const TirePoints &p, size_t end);

}  // namespace mf
