// The many-point 5.2 evaluation on AVX2 lanes of 4 points.

#include "mf_many_isa.h"
#include "mf_many_lanes.h"

size_t mf::Steady52Avx2(const MFTire &t, const TirePoints &p, size_t end) { return Steady52Groups(t, p, end); }
