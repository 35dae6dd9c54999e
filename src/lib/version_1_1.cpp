// Version 1.1's specgate_file_options_init, an exported function there,
// for the programs built against 1.1 that call it. Later headers make it
// an inline function of their own layout, which is why specgate.h is not
// included here.
#include "version_1_1.h"

extern "C" __attribute__((visibility("default"))) void
specgate_file_options_init(specgate_internal::version_1_1::FileOptions* options)
{
    *options = {1.0, 0, -1, 0, nullptr};  // SPECGATE_UNIT_BEST, no guarded descriptor, no events
}
