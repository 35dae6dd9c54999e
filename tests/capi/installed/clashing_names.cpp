// A C++ program with names of its own that are the names of the library's
// internals (Failure, FFT, WAVFile, message, gateFile ...), linked against
// libspecgate.a: each of its names keeps its own meaning, the library's
// failures theirs, and a failed open is reported as the library words it.
//   clashing_names MISSING_FILE OUTPUT
#include <specgate.h>

#include <cstdio>
#include <string>
#include <vector>

// Unlike the library's Failure: a destructor of its own, which the library
// must never run on a failure of its own.
struct Failure {
    explicit Failure(int code) : codes(64, code) {}
    ~Failure() { codes.assign(codes.size(), -1); }
    std::vector<int> codes;
};

std::string message(const Failure& failure)
{
    return "the program's own failure " + std::to_string(failure.codes.front());
}

class FFT {
public:
    explicit FFT(int size) : points(size) {}
    int size() const { return points; }

private:
    int points;
};

struct WAVFile {
    std::string name;
    std::string describe() const { return "WAVFile " + name; }
};

enum class VectorUnit { scalar };
bool isAvailable(VectorUnit) { return true; }

// A wrapper of the program's own, with the signature of the library's
// internal function of the same name.
specgate_file_report gateFile(const std::string& inName, const std::string& outName,
                              const specgate_file_options& options)
{
    specgate_file_report report;
    specgate_file_report_init(&report);
    if (specgate_gate_file(inName.c_str(), outName.c_str(), &options, &report) != SPECGATE_OK)
        throw Failure(static_cast<int>(specgate_last_failure()->status));
    return report;
}

int main(int argc, char* argv[])
{
    if (argc != 3)
        return 2;
    specgate_file_options options;
    specgate_file_options_init(&options);
    int wrong = 0;
    try {
        gateFile(argv[1], argv[2], options);
        ++wrong;
    } catch (const Failure& failure) {
        const std::string expected = std::string("File open error: ") + argv[1];
        wrong += message(failure) != "the program's own failure 1";
        wrong += specgate_last_failure()->message != expected;
    }
    wrong += FFT(512).size() != 512;
    wrong += WAVFile{"take.wav"}.describe() != "WAVFile take.wav";
    wrong += !isAvailable(VectorUnit::scalar);
    std::printf("%s\n", wrong == 0 ? "ok" : "wrong");
    return wrong == 0 ? 0 : 1;
}
