#include "errors.h"
#include "gatefile.h"

#include <cstdlib>
#include <iostream>
#include <new>

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::cerr << "specgate infile.wav outfile.wav [redparam]" << std::endl;
        return 1;
    }
    const double redparam = argc > 3 ? std::atof(argv[3]) : 1.0;

    try {
        gateFile(argv[1], argv[2], redparam);
        return 0;
    } catch (const FileOpenError& e) {
        std::cerr << "File open error: " << e.name << std::endl;
    } catch (const ShortHeaderError& e) {
        std::cerr << "Input is shorter than a WAV header: " << e.name << std::endl;
    } catch (const SameFileError& e) {
        std::cerr << "Input and output are the same file: " << e.name << std::endl;
    } catch (const WriteError& e) {
        std::cerr << "Write error: " << e.name << std::endl;
    } catch (const std::bad_alloc&) {
        std::cerr << "out of memory" << std::endl;
    }
    return 1;
}
