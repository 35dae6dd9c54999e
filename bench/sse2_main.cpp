// specgate held to its SSE2 loops, to measure a machine without AVX2 on this
// one. For well-formed input only: failures end the program.
#include "gatefile.h"

#include <cstdlib>

int main(int argc, char* argv[])
{
    if (argc < 3)
        return 1;
    gateFile(argv[1], argv[2], argc > 3 ? std::atof(argv[3]) : 1.0, stdout, VectorUnit::sse2);
    return 0;
}
