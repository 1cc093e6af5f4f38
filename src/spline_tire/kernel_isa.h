#pragma once

// The per-instruction-set bodies of kernel.h's sums. Each is compiled in a
// file of its own with that file's instruction set, and is called only on a
// processor that has it; the files use nothing but these plain functions and
// the compiler's intrinsics, so no shared inline code is compiled for a
// processor it may not run on.

void KernelSumsAvx512(int M, int d, int n, const double *const x[], const double *q, int nc,
                      const double *const coef[], double *out);
void KernelColumnAvx512(int M, int d, int j, const double *const x[], double *col);
void KernelSumsAvx2(int M, int d, int n, const double *const x[], const double *q, int nc,
                    const double *const coef[], double *out);
void KernelColumnAvx2(int M, int d, int j, const double *const x[], double *col);
