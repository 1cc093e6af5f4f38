// The many-point steady-state evaluation on AVX2 lanes of 4 points.

#include "mf_many_isa.h"
#include "mf_many_lanes.h"

size_t mf::SteadyLanesAvx2(const MFTire &t, const TirePoints &p, size_t end) { return SteadyGroups(t, p, end); }
