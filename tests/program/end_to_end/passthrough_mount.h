/*
 * Starts a Python FUSE server as a child process and polls until its file system covers the mount
 * point; the destructor unmounts it and reaps the child. A failed set-up does not throw but leaves
 * its reason in whyNot, so that has to be read before the folder is used. The destructor unmounts
 * only after a mount was seen, yet waits for a server that started without mounting too.
 */
#pragma once

// tests/fuse/passthrough.py mounted for a test, as sshfs would mount a
// folder.

#include "program_fixture.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

// tests/fuse/passthrough.py mounted over a folder, as sshfs would mount it:
// every name has an inode number of its own. Unmounted when destroyed.
class PassthroughMount {
public:
    // options: passthrough.py's own, such as --whole-seconds.
    PassthroughMount(const std::string& root, const std::string& mountPoint, const std::string& log,
                     const std::vector<std::string>& options = {})
        : mountPoint(mountPoint)
    {
        if (access("/dev/fuse", R_OK | W_OK) != 0) {
            whyNot = "no /dev/fuse to mount a FUSE file system with";
            return;
        }
        // Debian's python3-fusepy is for Debian's own python3.
        for (const std::string candidate : {"python3", "/usr/bin/python3"}) {
            // Python's not turns a found module into exit status 0 and a missing one into 1.
            // Either module name will do.
            if (runProgram(candidate, {"-c", "import importlib.util as u, sys; "
                                             "sys.exit(not (u.find_spec('fusepy') or u.find_spec('fuse')))"})
                    .status == 0) {
                python = candidate;
                break;
            }
        }
        if (python.empty()) {
            whyNot = "no python3 with fusepy (Debian: python3-fusepy) to mount a FUSE file system with";
            return;
        }
        struct stat folder {};
        // Taken before the server starts: the loop below knows the mount by a device number that
        // differs from this one.
        stat(mountPoint.c_str(), &folder);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Has to follow the open of descriptor 1, so that stderr joins stdout in the log.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::string script = SPECGATE_SOURCE_DIR "/tests/fuse/passthrough.py";
        std::vector<std::string> words = {python, script};
        words.insert(words.end(), options.begin(), options.end());
        words.insert(words.end(), {root, mountPoint});
        // These pointers lead into the strings of words, which must stay unchanged until the
        // spawn.
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawnp(&server, python.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            // Keeps the destructor from waiting for a child that never started.
            server = 0;
            whyNot = "cannot start " + python;
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            struct stat now {};
            if (stat(mountPoint.c_str(), &now) == 0 && now.st_dev != folder.st_dev) {
                mounted = true;
                return;
            }
            // With WNOHANG, waitpid gives 0 while the server runs and its pid once it has exited,
            // so an early exit ends the wait before the 20 seconds are up.
            if (waitpid(server, nullptr, WNOHANG) == server || std::chrono::steady_clock::now() > deadline) {
                whyNot = "mounting a FUSE file system failed: " + readFile(log);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    ~PassthroughMount()
    {
        if (mounted) {
            for (const std::string command : {"fusermount3", "fusermount", "umount"}) {
                if (runProgram(command, {command == "umount" ? "-l" : "-u", mountPoint}).status == 0)
                    break;
            }
        }
        if (server > 0) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // A server already reaped by the constructor gives -1 here, which ends the loop at
            // once.
            while (waitpid(server, nullptr, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    kill(server, SIGKILL);
                    // SIGKILL cannot be ignored, so this blocking wait collects the child.
                    waitpid(server, nullptr, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }

    // A copy would unmount the folder and wait for the same child a second time.
    PassthroughMount(const PassthroughMount&) = delete;
    PassthroughMount& operator=(const PassthroughMount&) = delete;

    std::string whyNot;  // empty once mounted

private:
    std::string mountPoint;
    std::string python;
    pid_t server = 0;
    bool mounted = false;
};

