// libFuzzer target for the text matrix readers; built and run by ./run.
#include <cstddef>
#include <cstdint>

#include "fuzz/exercise_readers.h"

namespace rdouble {
void reset();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    exercise_readers(data, size);
    rdouble::reset();   // frees the blocks handed out by the R stand-in
    return 0;
}
