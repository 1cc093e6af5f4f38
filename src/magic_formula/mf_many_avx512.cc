// The many-point steady-state evaluation on AVX-512 lanes of 8 points.

#include "mf_many_isa.h"
#include "mf_many_lanes.h"

size_t mf::SteadyLanesAvx512(const MFTire &t, const TirePoints &p, size_t end) { return SteadyGroups(t, p, end); }
