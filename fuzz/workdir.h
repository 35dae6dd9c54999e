#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

// The files of one fuzzing process, in memory where the machine has
// /dev/shm (a run that writes real files is many times slower under the
// sanitizers), removed when it exits.
class WorkDir {
public:
    explicit WorkDir(const std::string& prefix) : root(memoryFolder() / (prefix + std::to_string(getpid())))
    {
        std::filesystem::create_directories(root);
    }
    ~WorkDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    std::string path(const char* name) const { return (root / name).string(); }

private:
    static std::filesystem::path memoryFolder()
    {
        std::error_code ignored;
        return std::filesystem::is_directory("/dev/shm", ignored) ? std::filesystem::path("/dev/shm")
                                                                 : std::filesystem::temp_directory_path();
    }

    std::filesystem::path root;
};
