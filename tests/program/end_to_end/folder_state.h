#pragma once

// "As it was": every name in a folder, with its kind, bytes, permission
// bits and modification time, to compare before and after a run.

#include "fixtures.h"

#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>

inline std::map<std::string, std::string> folderState(const std::string& folder)
{
    std::map<std::string, std::string> state;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string path = entry.path().string();
        struct stat file {};
        lstat(path.c_str(), &file);
        std::string& shown = state[path];
        shown = "mode " + std::to_string(file.st_mode) + ", modified " + std::to_string(file.st_mtim.tv_sec) + "." +
                std::to_string(file.st_mtim.tv_nsec);
        if (S_ISREG(file.st_mode))
            shown += ", " + std::to_string(file.st_size) + " bytes: " + readFile(path);
        else if (S_ISLNK(file.st_mode))
            shown += ", a link to " + std::filesystem::read_symlink(path).string();
    }
    return state;
}
