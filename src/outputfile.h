#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// The output file: created (or emptied) on construction, written through a
// buffer of many blocks so that writing costs one system call per 64 KiB.
// Write failures are thrown as WriteError holding the file's name.
class OutputFile {
public:
    explicit OutputFile(const std::string& name);  // throws FileOpenError
    ~OutputFile();  // writes out what is buffered, if it still can
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::ostream& stream() { return file; }
    // Appends samples as 16-bit little-endian values.
    void append(const std::int16_t* samples, int n);
    // Writes out the buffer and closes the file.
    void close();

private:
    void writeBuffer();

    std::string name;
    std::ofstream file;
    std::vector<char> buffer;
    std::size_t used = 0;  // bytes of buffer waiting to be written
};
