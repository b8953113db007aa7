#include "scoring/permutation.h"

#include <utility>

#include <R.h>
#include <R_ext/Random.h>

#include "support/r_call.h"

// The draws must stay exactly these (i from n-1 down, one R_unif_index(i+1)
// each) for a seed to give the same fit on every build.
void genprm(int *array, int n)
{
    if (n < 2) return;
    call_r([] { GetRNGstate(); });   // a broken .Random.seed is an R error
    for (int i = n - 1; i >= 1; i--) {
        const int j = (int)R_unif_index((double)(i + 1));
        std::swap(array[i], array[j]);
    }
    call_r([] { PutRNGstate(); });
}
