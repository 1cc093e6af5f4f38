// The many-point 5.2 evaluation on AVX-512 lanes of 8 points.

#include "mf_many_isa.h"
#include "mf_many_lanes.h"

size_t mf::Steady52Avx512(const MFTire &t, const TirePoints &p, size_t end) { return Steady52Groups(t, p, end); }
