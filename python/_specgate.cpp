// specgate._specgate: the C library's gate for numpy arrays and files. The
// gating runs without the GIL; the only arrays made are the outputs (and a
// C-contiguous copy of an input that is not).

#include "specgate.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <Python.h>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

using Samples = py::array_t<std::int16_t, py::array::c_style>;
using Peaks = py::array_t<double>;

// Raises the Python exception that matches the library's last failure on
// this thread: the OSError subclass of its errno for the failures of the
// system, with the program's message and the file's name.
[[noreturn]] void raiseLastFailure()
{
    const specgate_failure& failure = *specgate_last_failure();
    const py::str message(failure.message);
    const py::object file = py::module_::import("os").attr("fsdecode")(py::bytes(failure.file));
    py::object error;
    switch (failure.status) {
    case SPECGATE_FILE_OPEN_ERROR:
    case SPECGATE_READ_ERROR:
    case SPECGATE_WRITE_ERROR:
        error = py::reinterpret_borrow<py::object>(PyExc_OSError)(failure.system_error, message, file);
        break;
    case SPECGATE_INPUT_BUSY:
    case SPECGATE_OUTPUT_BUSY:
        error = py::reinterpret_borrow<py::object>(PyExc_BlockingIOError)(EWOULDBLOCK, message, file);
        break;
    case SPECGATE_OUT_OF_MEMORY:
        throw std::bad_alloc();
    default:
        // The same file twice, a short header, a unit this machine lacks.
        throw py::value_error(failure.message);
    }
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

struct NamedUnit {
    const char* name;
    specgate_unit unit;
};
constexpr NamedUnit units[] = {
    {"portable", SPECGATE_UNIT_PORTABLE}, {"sse2", SPECGATE_UNIT_SSE2}, {"avx2", SPECGATE_UNIT_AVX2}};

specgate_unit unitNamed(const std::string& name)
{
    for (const NamedUnit& unit : units) {
        if (name == unit.name)
            return unit.unit;
    }
    throw py::value_error("unknown vector unit: " + name);
}

// The samples as the program sees them: int16 in the machine's byte order,
// 1-D, or 2-D frames x channels read row by row (interleaved). Other dtypes
// are refused rather than converted, as a silent conversion would pick a
// scale. Input that is not C-contiguous is copied into that order.
Samples checkedSamples(const py::handle& object)
{
    const py::object numpy = py::module_::import("numpy");
    const py::array array = numpy.attr("asarray")(object);
    if (!array.dtype().is(py::dtype::of<std::int16_t>())) {
        const std::string dtype = py::str(array.dtype());
        const bool floating = array.dtype().kind() == 'f';
        throw py::type_error(
            "specgate takes 16-bit samples (numpy.int16), not " + dtype +
            (floating ? "; floats in [-1, 1] convert as the program scales them with "
                        "np.clip(np.round(x * 32768), -32768, 32767).astype(np.int16)"
                      : "; convert with x.astype(np.int16) where the values fit in 16 bits"));
    }
    if (array.ndim() != 1 && array.ndim() != 2)
        throw py::value_error("samples must be 1-D, or 2-D frames x channels, not " + std::to_string(array.ndim()) +
                              "-D");
    return Samples::ensure(array);
}

struct GateDeleter {
    void operator()(specgate_gate* gate) const { specgate_gate_free(gate); }
};
using GateHandle = std::unique_ptr<specgate_gate, GateDeleter>;

GateHandle newGate(double redparam, specgate_unit unit)
{
    GateHandle gate(specgate_gate_new(redparam, unit));
    if (!gate)
        raiseLastFailure();
    return gate;
}

// Gated samples shaped frames x channels when they are a whole number of
// frames, else flat.
Samples shaped(std::size_t count, std::optional<py::ssize_t> channels)
{
    const auto n = static_cast<py::ssize_t>(count);
    if (channels && *channels > 0 && n % *channels == 0)
        return Samples({n / *channels, *channels});
    return Samples(n);
}

py::tuple gateArray(const py::handle& object, double redparam, specgate_unit unit)
{
    const Samples samples = checkedSamples(object);
    GateHandle gate = newGate(redparam, unit);
    const auto count = static_cast<std::size_t>(samples.size());
    Samples gated(std::vector<py::ssize_t>(samples.shape(), samples.shape() + samples.ndim()));
    Peaks peaks(static_cast<py::ssize_t>((count + SPECGATE_BLOCK_SIZE - 1) / SPECGATE_BLOCK_SIZE));
    const std::int16_t* in = samples.data();
    std::int16_t* out = gated.mutable_data();
    double* peak = peaks.mutable_data();
    {
        py::gil_scoped_release released;
        std::size_t blocks = 0;
        specgate_gate_push(gate.get(), in, count, out, peak, &blocks);
        const std::size_t whole = blocks * SPECGATE_BLOCK_SIZE;
        specgate_gate_finish(gate.get(), out + whole, peak + blocks, &blocks);
    }
    return py::make_tuple(gated, peaks);
}

// A stream of samples pushed in any chunking. A mutex keeps two threads
// that share one Gate from interleaving their blocks inside it; it is
// waited for without the GIL, as its holder may be waiting for the GIL.
class Gate {
public:
    explicit Gate(double redparam) : gate(newGate(redparam, SPECGATE_UNIT_BEST)) {}

    py::tuple push(const py::handle& object)
    {
        const Samples samples = checkedSamples(object);
        const auto count = static_cast<std::size_t>(samples.size());
        const std::unique_lock lock = lockWithoutGil();
        channels = samples.ndim() == 2 ? std::optional(samples.shape(1)) : std::nullopt;
        const std::size_t blocks = (specgate_gate_pending(gate.get()) + count) / SPECGATE_BLOCK_SIZE;
        Samples gated = shaped(blocks * SPECGATE_BLOCK_SIZE, channels);
        Peaks peaks(static_cast<py::ssize_t>(blocks));
        const std::int16_t* in = samples.data();
        std::int16_t* out = gated.mutable_data();
        double* peak = peaks.mutable_data();
        {
            py::gil_scoped_release released;
            specgate_gate_push(gate.get(), in, count, out, peak, nullptr);
        }
        return py::make_tuple(gated, peaks);
    }

    py::tuple finish()
    {
        const std::unique_lock lock = lockWithoutGil();
        const std::size_t pending = specgate_gate_pending(gate.get());
        Samples gated = shaped(pending, channels);
        Peaks peaks(pending > 0 ? 1 : 0);
        std::int16_t* out = gated.mutable_data();
        double* peak = peaks.mutable_data();
        {
            py::gil_scoped_release released;
            specgate_gate_finish(gate.get(), out, peak, nullptr);
        }
        return py::make_tuple(gated, peaks);
    }

private:
    std::unique_lock<std::mutex> lockWithoutGil()
    {
        py::gil_scoped_release released;
        return std::unique_lock(mutex);
    }

    GateHandle gate;
    std::optional<py::ssize_t> channels;
    std::mutex mutex;
};

std::string fileName(const py::handle& path)
{
    return py::module_::import("os").attr("fsencode")(path).cast<std::string>();
}

// The run reads and writes without the GIL; a signal that interrupts a
// waiting read (Ctrl-C on a FIFO) gets it back to run Python's handler, and
// stops the run when the handler raises.
int interrupted(void*)
{
    py::gil_scoped_acquire acquired;
    return PyErr_CheckSignals() != 0;
}

int collectPeak(void* context, double peak)
{
    static_cast<std::vector<double>*>(context)->push_back(peak);
    return 0;
}

Peaks gateFile(const py::handle& input, const py::handle& output, double redparam, specgate_unit unit)
{
    const std::string in = fileName(input);
    const std::string out = fileName(output);
    std::vector<double> peaks;
    const specgate_file_events events{&peaks, nullptr, collectPeak, interrupted};
    specgate_file_options options;
    specgate_file_options_init(&options);
    options.redparam = redparam;
    options.unit = unit;
    options.peak_output = -1;
    options.events = &events;
    specgate_status status;
    {
        py::gil_scoped_release released;
        status = specgate_gate_file(in.c_str(), out.c_str(), &options, nullptr);
    }
    if (status == SPECGATE_STOPPED && PyErr_Occurred())
        throw py::error_already_set();
    if (status != SPECGATE_OK)
        raiseLastFailure();
    // The array takes over the vector's storage rather than copying it.
    auto* owned = new std::vector<double>(std::move(peaks));
    const py::capsule owner(owned, [](void* vector) { delete static_cast<std::vector<double>*>(vector); });
    return Peaks(static_cast<py::ssize_t>(owned->size()), owned->data(), owner);
}

}  // namespace

PYBIND11_MODULE(_specgate, m)
{
    m.doc() = "The exact spectral gate of the specgate program, for numpy arrays and WAV files.";
    m.attr("__version__") = specgate_version();

    m.def(
        "gate", [](const py::handle& samples, double redparam) { return gateArray(samples, redparam, SPECGATE_UNIT_BEST); },
        py::arg("samples"), py::arg("redparam") = 1.0,
        R"(Gates samples as the program gates a file's samples.

samples: numpy int16, 1-D, or 2-D frames x channels (interleaved, as the
program reads a stereo file). Returns (gated, peaks): gated int16 of the same
shape, byte for byte the program's output samples; peaks float64, one per
block of 512 samples (the last may be shorter), each printed with %g the
program's peak line. Other dtypes raise TypeError.)");

    py::class_<Gate>(m, "Gate", R"(A gate for a stream of samples in chunks of any size.

push and finish together return exactly what gate returns for the whole
stream. A push of a 2-D array (frames x channels) returns its gated samples
as frames x channels when they are a whole number of frames, else flat;
finish shapes the rest by the channels of the last push.)")
        .def(py::init<double>(), py::arg("redparam") = 1.0)
        .def("push", &Gate::push, py::arg("samples"),
             "Takes int16 samples; returns (gated, peaks) of every block they complete.")
        .def("finish", &Gate::finish,
             "Gates what is left as a last, short block; returns (gated, peaks), empty when nothing was "
             "left. The gate can then take a new stream.");

    m.def(
        "gate_file",
        [](const py::handle& infile, const py::handle& outfile, double redparam) {
            return gateFile(infile, outfile, redparam, SPECGATE_UNIT_BEST);
        },
        py::arg("infile"), py::arg("outfile"), py::arg("redparam") = 1.0,
        R"(Gates the WAV file infile into outfile as the program does, and returns the peaks.

The same order of opening, the same refusals and the same output bytes;
nothing is printed. Names are str, bytes or os.PathLike. Failures to open,
read or write raise the OSError subclass of their errno (FileNotFoundError,
PermissionError, IsADirectoryError, ...), with the program's message and the
file's name; the same file twice, or an input shorter than a WAV header,
raise ValueError with the program's message.)");

    // For the tests: every vector unit gives the same bits.
    m.def(
        "_gate", [](const py::handle& samples, double redparam, const std::string& unit) {
            return gateArray(samples, redparam, unitNamed(unit));
        },
        py::arg("samples"), py::arg("redparam"), py::arg("unit"));
    m.def(
        "_gate_file",
        [](const py::handle& infile, const py::handle& outfile, double redparam, const std::string& unit) {
            return gateFile(infile, outfile, redparam, unitNamed(unit));
        },
        py::arg("infile"), py::arg("outfile"), py::arg("redparam"), py::arg("unit"));
    m.def("_units", [] {
        py::list available;
        for (const NamedUnit& unit : units) {
            if (specgate_unit_available(unit.unit))
                available.append(unit.name);
        }
        return available;
    });
}
