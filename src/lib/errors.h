#pragma once

#include "specgate.h"

#include <string>

namespace specgate_internal {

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

// What is known of each status, in one table from which its message and
// its name are made (and src/lib/statuses.json written for the JavaScript
// package, which a test holds to it).
struct StatusFacts {
    specgate_status status;
    const char* name;  // without "SPECGATE_": the JavaScript package's code for it
    const char* text;  // the fixed part of its message
    bool namesFile;    // whether its message goes on with the file's name (else with a detail, if any)
};

// Every status of this version but SPECGATE_STATUS_MAX_ENUM, by value.
extern const StatusFacts statusFacts[14];

// The facts of a status; none for a value this version does not have.
const StatusFacts* factsOf(specgate_status status);

// The fixed part of the status's message, such as "File open error";
// "Unknown status" for a value this version does not have.
const char* statusText(specgate_status status);

// n in decimal, for details. (Not std::to_string, whose digit table the
// shared library would export.)
std::string decimal(long long n);
std::string unsignedDecimal(unsigned long long n);

// x in the fewest digits that read back as x ("0.1", "2.5e-314", "nan").
std::string shortestDecimal(double x);

// The program's message for a failure, without a newline, such as
// "File open error: in.wav".
std::string message(const Failure& failure);

}  // namespace specgate_internal
