#pragma once

// The whole-file structs as version 1.1 laid them out, before they began
// with a size. Programs built against 1.1 still pass them (specgate.cpp
// tells them from the later layouts), and call 1.1's exported
// specgate_file_options_init (version_1_1.cpp). Frozen: never edit.

namespace specgate_internal::version_1_1 {

struct FileEvents {
    void* context;
    void (*header)(void* context, const unsigned char header[44], long long samplesInFile);
    int (*block)(void* context, double peak);
    int (*interrupted)(void* context);
};

struct FileOptions {
    double redparam;
    int unit;        // a specgate_unit, which is int-sized
    int peakOutput;  // the later guarded_fd
    int countClipped;
    const FileEvents* events;
};

struct FileReport {
    long long blocks;
    long long declared;
    long long missing;
    long long clipped;
};

}  // namespace specgate_internal::version_1_1
