/* Memory-streaming probe: read k arrays of n doubles once and write one
   array once, in the same pattern as an array form (all streams advance
   together).  A small block keeps the partial sums in L1 and lets the
   compiler vectorise each pass. */
#include <stddef.h>

#define BLOCK 64

void stream_sum(const double *const *in, size_t k, double *out, size_t n) {
    double acc[BLOCK];
    for (size_t i0 = 0; i0 < n; i0 += BLOCK) {
        size_t m = n - i0 < BLOCK ? n - i0 : BLOCK;
        const double *p = in[0] + i0;
        for (size_t j = 0; j < m; ++j) acc[j] = p[j];
        for (size_t a = 1; a < k; ++a) {
            p = in[a] + i0;
            for (size_t j = 0; j < m; ++j) acc[j] += p[j];
        }
        for (size_t j = 0; j < m; ++j) out[i0 + j] = acc[j];
    }
}
