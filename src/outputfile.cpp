#include "outputfile.h"

#include "errors.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr std::size_t bufferCapacity = 64 * 1024;

}  // namespace

OutputFile::OutputFile(const std::string& name)
    : name(name), file(name, std::ios::binary), buffer(bufferCapacity)
{
    if (!file)
        throw FileOpenError{name};
}

OutputFile::~OutputFile()
{
    if (file.is_open() && file)
        file.write(buffer.data(), static_cast<std::streamsize>(used));
}

void OutputFile::append(const std::int16_t* samples, int n)
{
    const std::size_t size = 2 * static_cast<std::size_t>(std::max(n, 0));
    if (used + size > buffer.size()) {
        writeBuffer();
        if (size > buffer.size())
            buffer.resize(size);  // a block larger than the buffer: grown once
    }
    char* out = buffer.data() + used;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, samples, size);  // the file's order is the machine's
    } else {
        for (int i = 0; i < n; ++i) {
            const auto u = static_cast<std::uint16_t>(samples[i]);
            out[2 * i] = static_cast<char>(u & 0xff);
            out[2 * i + 1] = static_cast<char>(u >> 8);
        }
    }
    used += size;
}

void OutputFile::writeBuffer()
{
    file.write(buffer.data(), static_cast<std::streamsize>(used));
    used = 0;
    if (!file)
        throw WriteError{name};
}

void OutputFile::close()
{
    writeBuffer();
    file.close();
    if (!file)
        throw WriteError{name};
}
