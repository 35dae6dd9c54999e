#include "check.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace specgate_program {

namespace {

// The message that a run on the file would end with, as the library words it.
std::string runMessage(specgate_status status, const std::string& name)
{
    return std::string(specgate_status_string(status)) + ": " + name;
}

// An input opened as a run opens it (read-only; a directory refused as
// unopenable), closed when it goes.
class CheckedFile {
public:
    explicit CheckedFile(const std::string& name) : fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC))
    {
        if (fd < 0) {
            systemError = errno;
            return;
        }
        struct stat info {};
        ::fstat(fd, &info);
        if (S_ISDIR(info.st_mode))
            systemError = EISDIR;
        else if (S_ISREG(info.st_mode))
            bytes = info.st_size;
    }
    ~CheckedFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
    CheckedFile(const CheckedFile&) = delete;
    CheckedFile& operator=(const CheckedFile&) = delete;

    // 0 once open, else why it is not.
    int openError() const { return systemError; }
    // The file's length, -1 for a pipe or a device.
    long long length() const { return bytes; }

    // Up to size bytes, fewer only at the end; -1 on a read error.
    long long read(unsigned char* to, std::size_t size) const
    {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t got = ::read(fd, to + done, size - done);
            if (got == 0)
                break;
            if (got < 0 && errno != EINTR)
                return -1;
            if (got > 0)
                done += static_cast<std::size_t>(got);
        }
        return static_cast<long long>(done);
    }

private:
    int fd;
    int systemError = 0;
    long long bytes = -1;
};

struct StreamFree {
    void operator()(specgate_wav_stream* stream) const { specgate_wav_stream_free(stream); }
};

extern "C" void collectWarning(void* context, const char* text)
{
    static_cast<std::vector<std::string>*>(context)->push_back(text);
}

// The run's header warnings for these 44 bytes (or fewer) of a file of
// this length, from the library's WAV stream, which a run's file gate
// uses; false, with the run's message, where the stream refuses them.
bool headerWarnings(const std::string& name, const unsigned char* header, std::size_t size, long long length,
                    std::vector<std::string>& warnings, std::string& refusal)
{
    specgate_wav_events events;
    specgate_wav_events_init(&events, sizeof events);
    events.context = &warnings;
    events.warning = collectWarning;
    specgate_wav_options options;
    specgate_wav_options_init(&options, sizeof options);
    options.input = name.c_str();
    options.input_bytes = length;
    options.events = &events;
    specgate_wav_stream* made = nullptr;
    specgate_status status = specgate_wav_stream_new(&options, &made);
    const std::unique_ptr<specgate_wav_stream, StreamFree> stream(made);
    if (status == SPECGATE_OK)
        status = specgate_wav_stream_push(stream.get(), header, size);
    if (status == SPECGATE_OK && size < 44)
        status = specgate_wav_stream_finish(stream.get(), nullptr);  // refuses the short header
    if (status == SPECGATE_OK)
        return true;
    refusal = specgate_last_failure()->message;
    return false;
}

}  // namespace

CheckStatus checkFiles(const std::vector<std::string>& names, const Warnings& reasons, const CheckOutput& output)
{
    if (names.empty()) {
        output.error("usage: specgate --check FILE...");
        return aFileCannotBeGated;
    }
    CheckStatus worst = everyFileGatesAsItIs;
    for (const std::string& name : names) {
        const CheckedFile file(name);
        if (file.openError() != 0) {
            const std::string message = runMessage(SPECGATE_FILE_OPEN_ERROR, name);
            output.error(message);
            reasons.failureReason(
                {SPECGATE_FILE_OPEN_ERROR, file.openError(), SPECGATE_INPUT, name.c_str(), message.c_str()});
            worst = aFileCannotBeGated;
            continue;
        }
        unsigned char header[44];
        const long long got = file.read(header, sizeof header);
        if (got < 0) {
            output.error(runMessage(SPECGATE_READ_ERROR, name));
            worst = aFileCannotBeGated;
            continue;
        }
        std::vector<std::string> warnings;
        std::string refusal;
        if (!headerWarnings(name, header, static_cast<std::size_t>(got), file.length(), warnings, refusal)) {
            output.error(refusal);
            worst = aFileCannotBeGated;
            continue;
        }
        std::string said;
        for (const std::string& warning : warnings)
            said += printable(warning) + "\n";
        if (warnings.empty())
            said = printable(name) + " gates as it is: a canonical 16-bit PCM WAV header\n";
        else
            worst = std::max(worst, aFileHasWarnings);
        if (!output.findings(said))
            return findingsNotWritten;
    }
    return worst;
}

}  // namespace specgate_program
