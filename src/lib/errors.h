#pragma once

#include "specgate.h"

#include <string>

namespace specgate {

// A failure that ends a run, thrown inside and turned into a status code at
// the library's boundary. file is the name of the file it concerns, exactly
// as the user gave it; what else a failure has to tell (an argument, a
// size) is its detail.
struct Failure {
    specgate_status status;
    std::string file = {};
    specgate_role role = SPECGATE_NO_FILE;
    int systemError = 0;  // errno of the call that failed, or 0
    std::string detail = {};
};

// The fixed part of the status's message, such as "File open error".
const char* statusText(specgate_status status);

// n in decimal, for details. (Not std::to_string, whose digit table the
// shared library would export.)
std::string decimal(long long n);

// The program's message for a failure, without a newline, such as
// "File open error: in.wav".
std::string message(const Failure& failure);

}  // namespace specgate
