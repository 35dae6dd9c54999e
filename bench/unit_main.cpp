// specgate held to one vector unit, to measure on this machine a machine
// that lacks the better ones: specgate_unit UNIT infile outfile [redparam].
// For well-formed input only: failures end the program.
#include "gatefile.h"

#include <cstdlib>
#include <cstring>

int main(int argc, char* argv[])
{
    if (argc < 4)
        return 1;
    for (VectorUnit unit : allVectorUnits) {
        if (std::strcmp(argv[1], name(unit)) == 0) {
            gateFile(argv[2], argv[3], argc > 4 ? std::atof(argv[4]) : 1.0, stdout, unit);
            return 0;
        }
    }
    return 1;
}
