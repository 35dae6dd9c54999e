// specgate._specgate: the C library's gate for numpy arrays and files, under
// the package's Python functions (specgate/__init__.py), which are what
// users call and what pickle names. The gating runs without the GIL; the
// only arrays made are the outputs (and a C-contiguous copy of an input that
// is not).

#include "specgate.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <Python.h>
#include <algorithm>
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

// An exception of Python's own, with the program's message kept beside it.
[[noreturn]] void raiseWith(py::object error, const char* message)
{
    error.attr("specgate_message") = py::str(message);
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

// Raises the Python exception that matches the library's last failure on
// this thread. Failures of the system are built as open() builds them,
// OSError(errno, strerror, filename), which picks the subclass of the errno
// (FileNotFoundError, PermissionError, ...) and reads "[Errno 2] No such file
// or directory: 'in.wav'"; the program's message is the attribute
// specgate_message of every exception raised here.
[[noreturn]] void raiseLastFailure()
{
    const specgate_failure& failure = *specgate_last_failure();
    if (failure.status == SPECGATE_OUT_OF_MEMORY)
        raiseWith(py::reinterpret_borrow<py::object>(PyExc_MemoryError)(failure.message), failure.message);
    const py::object os = py::module_::import("os");
    const py::object file = os.attr("fsdecode")(py::bytes(failure.file));
    const py::object OSError = py::reinterpret_borrow<py::object>(PyExc_OSError);
    int code = failure.system_error;
    if (code == 0 && (failure.status == SPECGATE_OUTPUT_BUSY || failure.status == SPECGATE_INPUT_BUSY))
        code = EWOULDBLOCK;
    if (code != 0)
        raiseWith(OSError(code, os.attr("strerror")(code), file), failure.message);
    switch (failure.status) {
    case SPECGATE_FILE_OPEN_ERROR:
    case SPECGATE_READ_ERROR:
    case SPECGATE_WRITE_ERROR: {
        py::object error = OSError(failure.message);
        error.attr("filename") = file;
        raiseWith(error, failure.message);
    }
    case SPECGATE_INTERNAL_ERROR:
        raiseWith(py::reinterpret_borrow<py::object>(PyExc_RuntimeError)(failure.message), failure.message);
    default:
        // The same file twice, a short header, a unit this machine lacks.
        raiseWith(py::reinterpret_borrow<py::object>(PyExc_ValueError)(failure.message), failure.message);
    }
}

void check(specgate_status status)
{
    if (status != SPECGATE_OK)
        raiseLastFailure();
}

// The units by the library's names for them ("best", "portable", ...).
constexpr specgate_unit units[] = {SPECGATE_UNIT_BEST, SPECGATE_UNIT_PORTABLE, SPECGATE_UNIT_SSE2, SPECGATE_UNIT_AVX2};

specgate_unit unitNamed(const std::string& name)
{
    for (const specgate_unit unit : units) {
        if (name == specgate_unit_name(unit))
            return unit;
    }
    throw py::value_error("unknown vector unit: " + name);
}

// Why samples that are not an int16 array in the machine's byte order are
// refused, and the conversion that fits what was given.
std::string refusal(const py::handle& given, const py::array& array)
{
    const std::string start = "specgate takes 16-bit samples (numpy.int16), not ";
    const std::string native = py::str(py::dtype::of<std::int16_t>().attr("str"));
    const std::string dtype = py::str(array.dtype());
    const char kind = array.dtype().kind();
    const auto floats = [](const std::string& x) {
        return "; floats in [-1, 1] convert as the program scales them with np.clip(np.round(" + x +
               " * 32768), -32768, 32767).astype(np.int16)";
    };
    if (py::isinstance<py::bytes>(given) || py::isinstance<py::bytearray>(given) ||
        py::isinstance<py::memoryview>(given)) {
        return start + std::string(py::str(py::type::of(given).attr("__name__"))) +
               "; np.frombuffer(b, np.int16) reads them as samples in the machine's byte order";
    }
    if (!py::isinstance<py::array>(given)) {
        return start + "a " + std::string(py::str(py::type::of(given).attr("__name__"))) +
               (kind == 'f' ? floats("np.asarray(x)")
                            : "; make an array of them with np.array(x, dtype=np.int16) where the values fit in 16 bits");
    }
    if (kind == 'i' && array.itemsize() == 2) {
        return "specgate takes 16-bit samples in the machine's byte order (numpy.int16, '" + native +
               "' here), not '" + std::string(py::str(array.dtype().attr("str"))) + "'; x.astype('" + native +
               "') converts them, keeping their values (as does x.byteswap().view('" + native + "'))";
    }
    return start + dtype +
           (kind == 'f' ? floats("x") : "; convert with x.astype(np.int16) where the values fit in 16 bits");
}

// The samples as the program sees them: int16 in the machine's byte order
// (any dtype equal to it, such as one that comes back from pickle), 1-D, or
// 2-D frames x channels read row by row (interleaved). Other dtypes are
// refused rather than converted, as a silent conversion would pick a scale.
// Input that is not C-contiguous is copied into that order.
Samples checkedSamples(const py::handle& given)
{
    const py::module_ numpy = py::module_::import("numpy");
    if (numpy.attr("ma").attr("isMaskedArray")(given).cast<bool>()) {
        throw py::type_error("specgate takes plain arrays of 16-bit samples, not a masked array, whose mask it would "
                             "lose; fill the masked samples first, such as x.filled(0) for silence");
    }
    const py::array array = numpy.attr("asarray")(given);
    if (!array.dtype().equal(py::dtype::of<std::int16_t>()))
        throw py::type_error(refusal(given, array));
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

// Gated samples from the stream's sample `first` on, shaped frames x
// channels where they are whole frames of the stream (frames start at its
// samples 0, channels, 2 x channels ...), else flat.
Samples shaped(std::size_t count, std::uint64_t first, std::optional<py::ssize_t> channels)
{
    const auto n = static_cast<py::ssize_t>(count);
    if (channels && *channels > 0 && n % *channels == 0 && first % static_cast<std::uint64_t>(*channels) == 0)
        return Samples({n / *channels, *channels});
    return Samples(n);
}

py::tuple gateArray(const py::object& given, double redparam, const std::string& unit)
{
    const Samples samples = checkedSamples(given);
    GateHandle gate = newGate(redparam, unitNamed(unit));
    const auto count = static_cast<std::size_t>(samples.size());
    Samples gated(std::vector<py::ssize_t>(samples.shape(), samples.shape() + samples.ndim()));
    Peaks peaks(static_cast<py::ssize_t>((count + SPECGATE_BLOCK_SIZE - 1) / SPECGATE_BLOCK_SIZE));
    const std::int16_t* in = samples.data();
    std::int16_t* out = gated.mutable_data();
    double* peak = peaks.mutable_data();
    specgate_status status;
    {
        py::gil_scoped_release released;
        std::size_t blocks = 0;
        status = specgate_gate_push(gate.get(), in, count, out, peak, &blocks);
        if (status == SPECGATE_OK) {
            const std::size_t whole = blocks * SPECGATE_BLOCK_SIZE;
            status = specgate_gate_finish(gate.get(), out + whole, peak + blocks, &blocks);
        }
    }
    check(status);
    return py::make_tuple(gated, peaks);
}

// A gate's mutex, waited for without the GIL, as its holder may be waiting
// for the GIL.
std::unique_lock<std::mutex> lockWithoutGil(std::mutex& mutex)
{
    py::gil_scoped_release released;
    return std::unique_lock(mutex);
}

// A stream of samples pushed in any chunking. A mutex keeps two threads
// that share one Gate from interleaving their blocks inside it; it is
// waited for without the GIL, as its holder may be waiting for the GIL.
// A copy or a pickle carries the samples of the block not yet complete,
// which the library's gate gives back: pushed into a new gate, they complete
// no block and leave it in the same state.
class Gate {
public:
    Gate(double redparam, const std::string& unit)
        : redparam(redparam), unit(unitNamed(unit)), gate(newGate(redparam, this->unit))
    {
    }

    py::tuple push(const py::object& given)
    {
        const Samples samples = checkedSamples(given);
        const auto count = static_cast<std::size_t>(samples.size());
        const std::unique_lock lock = lockWithoutGil(mutex);
        const std::optional<py::ssize_t> shape = samples.ndim() == 2 ? std::optional(samples.shape(1)) : std::nullopt;
        // Frames that began inside one of the stream's frames would come
        // back with their channels in the wrong columns.
        if (shape && *shape > 0 && position % static_cast<std::uint64_t>(*shape) != 0) {
            const auto into = position % static_cast<std::uint64_t>(*shape);
            throw py::value_error("frames of " + std::to_string(*shape) + " channels pushed where the stream is " +
                                  std::to_string(into) + (into == 1 ? " sample" : " samples") +
                                  " into a frame: their channels would come back in the wrong columns; push "
                                  "frames from the stream's start (or after finish), or flat samples");
        }
        const std::size_t pending = specgate_gate_pending(gate.get());
        const std::size_t blocks = (pending + count) / SPECGATE_BLOCK_SIZE;
        Samples gated = shaped(blocks * SPECGATE_BLOCK_SIZE, position - pending, shape);
        Peaks peaks(static_cast<py::ssize_t>(blocks));
        const std::int16_t* in = samples.data();
        std::int16_t* out = gated.mutable_data();
        double* peak = peaks.mutable_data();
        specgate_status status;
        {
            py::gil_scoped_release released;
            status = specgate_gate_push(gate.get(), in, count, out, peak, nullptr);
        }
        check(status);
        channels = shape;
        position += count;
        return py::make_tuple(gated, peaks);
    }

    py::tuple finish()
    {
        const std::unique_lock lock = lockWithoutGil(mutex);
        const std::size_t left = specgate_gate_pending(gate.get());
        Samples gated = shaped(left, position - left, channels);
        Peaks peaks(left == 0 ? 0 : 1);
        std::int16_t* out = gated.mutable_data();
        double* peak = peaks.mutable_data();
        specgate_status status;
        {
            py::gil_scoped_release released;
            status = specgate_gate_finish(gate.get(), out, peak, nullptr);
        }
        check(status);
        position = 0;
        return py::make_tuple(gated, peaks);
    }

    double threshold() const { return redparam; }

    std::size_t pending()
    {
        const std::unique_lock lock = lockWithoutGil(mutex);
        return specgate_gate_pending(gate.get());
    }

    std::string repr()
    {
        return "Gate(redparam=" + std::string(py::repr(py::float_(redparam))) +
               ", pending=" + std::to_string(pending()) + ")";
    }

    // (redparam, unit, the pending samples, the channels of the last push,
    // the samples pushed since the stream's start)
    py::tuple state()
    {
        const std::unique_lock lock = lockWithoutGil(mutex);
        Samples samples(static_cast<py::ssize_t>(specgate_gate_pending(gate.get())));
        specgate_gate_pending_samples(gate.get(), samples.mutable_data());
        return py::make_tuple(redparam, specgate_unit_name(unit), samples,
                              channels ? py::object(py::int_(*channels)) : py::object(py::none()), position);
    }

    static std::unique_ptr<Gate> restored(const py::tuple& state)
    {
        if (state.size() != 5)
            throw py::value_error("not the state of a specgate.Gate");
        auto copy = std::make_unique<Gate>(state[0].cast<double>(), state[1].cast<std::string>());
        // Byte order and dtype as this machine has them, wherever the state was made.
        const auto samples = py::array_t<std::int16_t, py::array::c_style | py::array::forcecast>::ensure(state[2]);
        const auto position = state[4].cast<std::uint64_t>();
        if (!samples || samples.ndim() != 1 || samples.size() >= SPECGATE_BLOCK_SIZE ||
            position < static_cast<std::uint64_t>(samples.size()))
            throw py::value_error("not the state of a specgate.Gate");
        check(specgate_gate_push(copy->gate.get(), samples.data(), static_cast<std::size_t>(samples.size()), nullptr,
                                 nullptr, nullptr));
        if (!state[3].is_none())
            copy->channels = state[3].cast<py::ssize_t>();
        copy->position = position;
        return copy;
    }

private:
    double redparam;
    specgate_unit unit;
    GateHandle gate;
    std::optional<py::ssize_t> channels;
    std::uint64_t position = 0;  // samples pushed since the stream's start
    std::mutex mutex;
};

// A name as the C library takes it: str, bytes or os.PathLike, encoded as
// open() encodes it, and refused as open() refuses it when a NUL would cut it.
std::string fileName(const py::handle& path)
{
    std::string name = py::module_::import("os").attr("fsencode")(path).cast<std::string>();
    if (name.find('\0') != std::string::npos)
        throw py::value_error("embedded null byte");
    return name;
}

// A WAV file's bytes in pieces of any size, through the library's WAV
// stream, under specgate.WavGate and gate_file on file objects. The events
// only gather into vectors, so that the work runs without the GIL and no
// callback takes it back: each push, and each part of the finish, returns
// the output's bytes, the peaks and the warnings' texts that it completed. After a failure, or
// after finish, the stream takes nothing more (the library refuses it).
class WavStream {
public:
    WavStream(double redparam, const std::string& unit, const py::object& name, long long inputBytes)
    {
        const std::string input = fileName(name);  // the library keeps a copy
        specgate_wav_events events;
        specgate_wav_events_init(&events, sizeof events);
        events.context = &gathered;
        events.output = [](void* context, const unsigned char* bytes, std::size_t count) {
            auto& out = static_cast<Gathered*>(context)->bytes;
            out.insert(out.end(), bytes, bytes + count);
            return 0;
        };
        events.block = [](void* context, double peak) {
            static_cast<Gathered*>(context)->peaks.push_back(peak);
            return 0;
        };
        events.warning = [](void* context, const char* text) {
            static_cast<Gathered*>(context)->warnings.emplace_back(text);
        };
        specgate_wav_options options;
        specgate_wav_options_init(&options, sizeof options);
        options.redparam = redparam;
        options.unit = unitNamed(unit);
        options.count_clipped = 1;  // for the warning and the report
        options.input = input.c_str();
        options.input_bytes = inputBytes;
        options.events = &events;
        specgate_wav_stream* made = nullptr;
        check(specgate_wav_stream_new(&options, &made));
        stream.reset(made);
    }

    // (output bytes, peaks, warnings' texts)
    py::tuple push(const py::buffer& piece)
    {
        const py::buffer_info bytes = piece.request();
        if (bytes.ndim != 1 || bytes.itemsize != 1 || bytes.strides[0] != 1)
            throw py::type_error("WavGate takes the file's bytes (bytes, bytearray, memoryview), not " +
                                 std::string(py::str(py::type::of(piece).attr("__name__"))));
        const std::unique_lock lock = lockWithoutGil(mutex);
        specgate_status status;
        {
            py::gil_scoped_release released;
            status = specgate_wav_stream_push(stream.get(), bytes.ptr, static_cast<std::size_t>(bytes.size));
        }
        check(status);
        return taken();
    }

    // A part of the finish: (output bytes, at most `bytes` of them but for
    // one block, peaks, warnings' texts, and once the stream is finished the
    // report's (blocks, declared, missing, clipped), else None).
    py::tuple finishPart(std::size_t bytes)
    {
        const std::unique_lock lock = lockWithoutGil(mutex);
        specgate_file_report report;
        specgate_file_report_init(&report);
        int done = 0;
        specgate_status status;
        {
            py::gil_scoped_release released;
            status = specgate_wav_stream_finish_part(stream.get(), bytes, &report, &done);
        }
        check(status);
        const py::tuple part = taken();
        const py::object ended = done != 0 ? py::object(py::make_tuple(report.blocks, report.declared, report.missing,
                                                                        report.clipped))
                                           : py::object(py::none());
        return py::make_tuple(part[0], part[1], part[2], ended);
    }

    long long bytesWanted()
    {
        const std::unique_lock lock = lockWithoutGil(mutex);
        return specgate_wav_stream_bytes_wanted(stream.get());
    }

    // How many blocks (peaks) the run gives, once the header is in; -1 before.
    long long blocks()
    {
        const std::unique_lock lock = lockWithoutGil(mutex);
        const long long output = specgate_wav_stream_output_bytes(stream.get());
        const long long samples = (output - 44) / 2;
        return output < 0 ? -1 : (samples + SPECGATE_BLOCK_SIZE - 1) / SPECGATE_BLOCK_SIZE;
    }

private:
    struct Gathered {
        std::vector<unsigned char> bytes;
        std::vector<double> peaks;
        std::vector<std::string> warnings;
    };
    struct StreamDeleter {
        void operator()(specgate_wav_stream* stream) const { specgate_wav_stream_free(stream); }
    };

    // What the last call gathered, handed over and cleared.
    py::tuple taken()
    {
        const py::bytes out(reinterpret_cast<const char*>(gathered.bytes.data()), gathered.bytes.size());
        Peaks peaks(static_cast<py::ssize_t>(gathered.peaks.size()));
        std::copy(gathered.peaks.begin(), gathered.peaks.end(), peaks.mutable_data());
        py::list warnings;
        for (const std::string& text : gathered.warnings)
            warnings.append(text);
        gathered.bytes.clear();
        gathered.peaks.clear();
        gathered.warnings.clear();
        return py::make_tuple(out, peaks, warnings);
    }

    Gathered gathered;
    std::unique_ptr<specgate_wav_stream, StreamDeleter> stream;
    std::mutex mutex;
};


// Each of the library's texts for the index 0, 1, ... until it has none,
// as the program words its warnings (less its terminal's escaping).
template <typename Text>
std::vector<std::string> warningTexts(Text text)
{
    std::vector<std::string> texts;
    for (std::size_t index = 0;; ++index) {
        std::size_t length = 0;
        if (text(index, nullptr, 0, &length) != SPECGATE_OK || length == 0)
            return texts;
        std::string said(length + 1, '\0');
        text(index, said.data(), said.size(), &length);
        said.resize(length);
        texts.push_back(std::move(said));
    }
}

// What a run of gate_file gathers as it goes, and the warnings about the
// header, given to the package's function from the header event, before the
// output is created, so that one that raises (a warnings filter that turns
// them into errors) stops the run with nothing written; the rest at the end.
struct FileRun {
    std::string inName;
    py::object say;
    specgate_header_findings findings{};
    bool headerChecked = false;
    std::vector<double> peaks;
    bool onMainThread = false;

    // False when the function raised, whose exception is then set.
    bool warn(const std::vector<std::string>& texts) const
    {
        for (const std::string& text : texts) {
            try {
                say(text);
            } catch (py::error_already_set& raised) {
                raised.restore();
                return false;
            }
        }
        return true;
    }

    static int header(void* context, const unsigned char bytes[44], long long samplesInFile)
    {
        FileRun& run = *static_cast<FileRun*>(context);
        py::gil_scoped_acquire acquired;
        specgate_header_findings_init(&run.findings);
        run.headerChecked = specgate_check_header(bytes, samplesInFile, &run.findings) == SPECGATE_OK;
        if (!run.headerChecked)
            return 0;
        return run.warn(warningTexts([&](std::size_t index, char* text, std::size_t capacity, std::size_t* length) {
                   return specgate_header_warning(&run.findings, run.inName.c_str(), index, text, capacity, length);
               }))
                   ? 0
                   : 1;
    }

    // The warnings at the end of the run, which the package gives once the
    // peaks and the report are in hand.
    py::list textsAtEnd(const specgate_file_report& report) const
    {
        py::list texts;
        for (const std::string& text : warningTexts([&](std::size_t index, char* text, std::size_t capacity, std::size_t* length) {
                 return specgate_report_warning(&report, headerChecked ? &findings : nullptr, inName.c_str(), index,
                                                text, capacity, length);
             }))
            texts.append(text);
        return texts;
    }

    // A run over regular files never waits, so no signal interrupts it:
    // on the main thread, where Python runs its signal handlers, they are
    // run every 256 blocks (about 1 ms of gating; the GIL taken that seldom
    // costs nothing measurable), and one that raises (Ctrl-C) stops the run
    // with the output as it was. Other threads never wait for the GIL here.
    static int block(void* context, double peak)
    {
        auto* run = static_cast<FileRun*>(context);
        run->peaks.push_back(peak);
        return run->onMainThread && run->peaks.size() % 256 == 0 ? interrupted(context) : 0;
    }

    // A signal that interrupts a waiting read (Ctrl-C on a FIFO) gets the
    // GIL back to run Python's handler, and stops the run when it raises.
    static int interrupted(void*)
    {
        py::gil_scoped_acquire acquired;
        return PyErr_CheckSignals() != 0;
    }
};

// Returns the peaks, the report's (blocks, declared, missing, clipped) and
// the texts of the warnings at the end of the run.
py::tuple gateFile(const py::object& input, const py::object& output, double redparam, const std::string& unit,
                   const py::object& say)
{
    FileRun run;
    run.inName = fileName(input);
    run.say = say;
    const py::module_ threading = py::module_::import("threading");
    run.onMainThread = threading.attr("current_thread")().is(threading.attr("main_thread")());
    const std::string out = fileName(output);
    specgate_file_events events;
    specgate_file_events_init(&events);
    events.context = &run;
    events.header = FileRun::header;
    events.block = FileRun::block;
    events.interrupted = FileRun::interrupted;
    specgate_file_options options;
    specgate_file_options_init(&options);
    options.redparam = redparam;
    options.unit = unitNamed(unit);
    options.guarded_fd = -1;
    options.count_clipped = 1;  // for the warning and the report
    options.events = &events;
    specgate_file_report report;
    specgate_file_report_init(&report);
    specgate_status status;
    {
        py::gil_scoped_release released;
        status = specgate_gate_file(run.inName.c_str(), out.c_str(), &options, &report);
    }
    if (status == SPECGATE_STOPPED && PyErr_Occurred())
        throw py::error_already_set();
    check(status);
    // The array takes over the vector's storage rather than copying it.
    auto* owned = new std::vector<double>(std::move(run.peaks));
    const py::capsule owner(owned, [](void* vector) { delete static_cast<std::vector<double>*>(vector); });
    const Peaks peaks(static_cast<py::ssize_t>(owned->size()), owned->data(), owner);
    return py::make_tuple(peaks, py::make_tuple(report.blocks, report.declared, report.missing, report.clipped),
                          run.textsAtEnd(report));
}

}  // namespace

PYBIND11_MODULE(_specgate, m)
{
    m.doc() = "The compiled gate under the specgate package; call it through specgate.";
    m.attr("__version__") = specgate_version();

    m.def("gate", &gateArray, py::arg("samples"), py::arg("redparam"), py::arg("unit"),
          "specgate.gate on the vector unit named.");
    m.def("gate_file", &gateFile, py::arg("infile"), py::arg("outfile"), py::arg("redparam"), py::arg("unit"),
          py::arg("say"),
          "specgate.gate_file on the vector unit named, giving the header's warnings to say(text); returns "
          "(peaks, report, the texts of the warnings at the end).");
    m.def("message", [](const std::string& status, const py::object& file) {
        // The statuses are numbered from 0 without gaps; "UNKNOWN" ends them.
        for (int value = 0;; ++value) {
            const std::string name = specgate_status_name(static_cast<specgate_status>(value));
            if (name == status)
                return specgate_status_string(static_cast<specgate_status>(value)) + std::string(": ") +
                       py::str(py::module_::import("os").attr("fsdecode")(file)).cast<std::string>();
            if (name == "UNKNOWN")
                throw py::value_error("no status named " + status);
        }
    }, py::arg("status"), py::arg("file"), "The program's message for a failure of the status named about the file.");
    m.def("units", [] {
        py::list available;
        for (const specgate_unit unit : units) {
            if (unit != SPECGATE_UNIT_BEST && specgate_unit_available(unit))
                available.append(specgate_unit_name(unit));
        }
        return available;
    }, "The vector units this machine has.");

    // Under specgate.Gate, which is what users call, copy and pickle.
    py::class_<Gate>(m, "Gate")
        .def(py::init<double, const std::string&>(), py::arg("redparam"), py::arg("unit"))
        .def("push", &Gate::push, py::arg("samples"))
        .def("finish", &Gate::finish)
        .def_property_readonly("redparam", &Gate::threshold)
        .def_property_readonly("pending", &Gate::pending)
        .def("__repr__", &Gate::repr)
        .def("__copy__", [](Gate& self) { return Gate::restored(self.state()); })
        .def(py::pickle([](Gate& self) { return self.state(); }, &Gate::restored));

    // Under specgate.WavGate and gate_file on file objects.
    py::class_<WavStream>(m, "WavStream")
        .def(py::init<double, const std::string&, const py::object&, long long>(), py::arg("redparam"),
             py::arg("unit"), py::arg("name"), py::arg("input_bytes"))
        .def("push", &WavStream::push, py::arg("piece"))
        .def("finish_part", &WavStream::finishPart, py::arg("bytes"))
        .def_property_readonly("bytes_wanted", &WavStream::bytesWanted)
        .def_property_readonly("blocks", &WavStream::blocks);
}
