// The library's C interface: the one place where the failures thrown inside
// become status codes and messages.
#include "specgate.h"

#include "errors.h"
#include "gatefile.h"

#include <new>
#include <string>

namespace {

struct LastFailure {
    Failure failure{SPECGATE_OK};
    std::string text;
    specgate_failure shown{SPECGATE_OK, 0, SPECGATE_NO_FILE, "", ""};
};

thread_local LastFailure last;

specgate_status fail(const Failure& failure)
{
    last.failure = failure;
    last.text = message(failure);
    last.shown = {failure.status, failure.systemError, failure.role, last.failure.name.c_str(), last.text.c_str()};
    return failure.status;
}

template <typename Work>
specgate_status guarded(Work work)
{
    try {
        work();
        return SPECGATE_OK;
    } catch (const Failure& failure) {
        return fail(failure);
    } catch (const std::bad_alloc&) {
        return fail(Failure{SPECGATE_OUT_OF_MEMORY});
    }
}

}  // namespace

const specgate_failure* specgate_last_failure(void)
{
    return &last.shown;
}

const char* specgate_version(void)
{
    return SPECGATE_VERSION;
}

void specgate_file_options_init(specgate_file_options* options)
{
    *options = {1.0, SPECGATE_UNIT_BEST, -1, 0, nullptr};
}

specgate_status specgate_gate_file(const char* input, const char* output, const specgate_file_options* options,
                                   specgate_file_report* report)
{
    if (input == nullptr || output == nullptr || options == nullptr)
        return fail(Failure{SPECGATE_INVALID_ARGUMENT});
    return guarded([&] {
        const specgate_file_report done = gateFile(input, output, *options);
        if (report != nullptr)
            *report = done;
    });
}
