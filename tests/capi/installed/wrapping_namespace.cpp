// A C++ program that wraps the library in a namespace specgate of its own,
// with a Failure and a message() there, as a C++ user would name them,
// linked against the archive: it links, and each name keeps its meaning.
//   wrapping_namespace MISSING_FILE OUTPUT
#include <specgate.h>

#include <cstdio>
#include <string>

namespace specgate {

struct Failure {
    std::string file;
};

std::string message(const Failure& failure)
{
    return "could not gate " + failure.file;
}

void gate(const std::string& input, const std::string& output)
{
    if (specgate_gate_file(input.c_str(), output.c_str(), nullptr, nullptr) != SPECGATE_OK)
        throw Failure{specgate_last_failure()->file};
}

}  // namespace specgate

int main(int argc, char* argv[])
{
    if (argc != 3)
        return 2;
    int wrong = 1;
    try {
        specgate::gate(argv[1], argv[2]);
    } catch (const specgate::Failure& failure) {
        wrong = message(failure) != std::string("could not gate ") + argv[1];
        wrong += specgate_last_failure()->message != std::string("File open error: ") + argv[1];
    }
    std::printf("%s\n", wrong == 0 ? "ok" : "wrong");
    return wrong == 0 ? 0 : 1;
}
