#pragma once

#include <unistd.h>
#include <utility>

namespace specgate_internal {

// An open file descriptor, closed with its owner; -1 for none.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd = std::exchange(other.fd, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd; }
    bool open() const { return fd >= 0; }
    // Closes it, and returns what close said (0 when there was nothing to close).
    int reset()
    {
        return fd >= 0 ? ::close(std::exchange(fd, -1)) : 0;
    }

private:
    int fd = -1;
};

}  // namespace specgate_internal
