// A C++ program with an exception type of its own named specgate::Failure,
// as the library's internal one is, which an event callback throws: the
// run ends with SPECGATE_INTERNAL_ERROR, the program's exceptions stay its
// own, and the library's failures after it stay the library's. Linked
// against the shared library and against the archive.
//   callers_failure INPUT OUTPUT MISSING_FILE
#include <specgate.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace specgate {

struct Failure {
    int code;
};

}  // namespace specgate

int main(int argc, char* argv[])
{
    if (argc != 4)
        return 2;
    specgate_file_events events;
    specgate_file_events_init(&events);
    events.block = [](void*, double) -> int { throw specgate::Failure{7}; };
    specgate_file_options options;
    specgate_file_options_init(&options);
    options.events = &events;
    int wrong = 0;
    wrong += specgate_gate_file(argv[1], argv[2], &options, nullptr) != SPECGATE_INTERNAL_ERROR;
    wrong += std::strcmp(specgate_last_failure()->message, "Internal error: an exception of unknown type") != 0;
    try {
        throw specgate::Failure{3};
    } catch (const specgate::Failure& failure) {
        wrong += failure.code != 3;
    }
    wrong += specgate_gate_file(argv[3], argv[2], &options, nullptr) != SPECGATE_FILE_OPEN_ERROR;
    wrong += specgate_last_failure()->message != std::string("File open error: ") + argv[3];
    std::printf("%s\n", wrong == 0 ? "ok" : "wrong");
    return wrong == 0 ? 0 : 1;
}
