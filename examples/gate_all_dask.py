#!/usr/bin/env python3
"""Gates many WAV files on a Dask cluster, as the batch recipe does with xargs.

    python3 gate_all_dask.py recordings/ [more folders, files or URLs ...]
    python3 gate_all_dask.py --scheduler tcp://HOST:8786 /shared/recordings/ s3://bucket/takes/
    python3 gate_all_dask.py --as-is recordings/     # or GATE_AS_IS=1: gate every header as it is

Each NAME.wav is gated with redparam 2 into NAME.clean.wav beside it, and
its peak lines go to NAME.clean.wav.peaks, as the shell recipe names them:
".clean" goes before the extension, which keeps its case (take.WAV ->
take.clean.WAV, take.clean.WAV.peaks), so that two inputs never share an
output. Outputs of an earlier run (*.clean.wav in any case) are not taken
as inputs, and a file named twice is gated once. Folders and files may be
fsspec URLs (memory://, s3://, ...) as well as local names.

First the workers are asked whether they can import specgate; if none
joins within --wait seconds, or one cannot, the status is 1 with what to
do; so it is when every worker leaves during the run and none joins
within --wait seconds. Then every file that gates as it is is gated, as the shell recipe does
after specgate --check. A file whose first bytes are not a RIFF (or RIFX)
WAVE header is refused, and written nothing. A file whose header the
program would warn of (not the canonical one, or declaring other than it
holds) is left ungated, with what the warnings say and the command that
makes a canonical copy, unless --as-is (or GATE_AS_IS=1 in the
environment) says to gate such files as they are. Last come, on standard
error, each file's warnings (the program's, in its words) and then each
failure or file left ungated, with its file's name and the system's reason;
on standard output, how many files were gated, skipped and failed. The
status is 1 when a file failed or was left ungated (0 when every file was
gated, warnings or not).

Without --scheduler, a LocalCluster of one worker process per core (or
--workers N) runs on this machine. Used from another script (import
gate_all_dask), the workers must be able to import this module too: main
sends it to them (client.upload_file); with a client of your own, put it on
their PYTHONPATH or send it with client.upload_file("gate_all_dask.py").
Local names are never read as fsspec's chains of URLs: only a name with
"://" is a URL.
"""

import argparse
import contextlib
import logging
import os
import sys
import time
import uuid
from pathlib import Path

import fsspec
import specgate
from dask.distributed import Client, LocalCluster, wait
from fsspec.implementations.local import LocalFileSystem


class Unready(Exception):
    """The cluster cannot gate: no worker joined, or one cannot import specgate."""


class NotAWavFile(ValueError):
    """An input whose first bytes are not a WAV file's, refused before its output is made."""


def not_a_wav_file(path):
    error = NotAWavFile(f"Not a WAV file (it does not begin with RIFF and WAVE): {path}")
    error.specgate_message = str(error)
    return error


class LeftUngated(ValueError):
    """An input whose header the program warns of, left ungated: its warnings go with it."""


def left_ungated(path, said):
    error = LeftUngated(f"Left ungated, as it does not gate as it is (--as-is gates it): {path}")
    error.specgate_message = str(error)
    error.warnings = said
    return error


def header_warnings(header, name, size):
    """What a run would warn of in these 44 header bytes of a file of this
    size, in the program's words: as specgate --check tells it."""
    said = []
    specgate.WavGate(name=name, size=size, on_warning=said.append).push(header)
    return said


def filesystem(path):
    """(the file system, the name in it) of path. Only a name with "://" is
    a URL: a local name may hold "::", which fsspec reads as a chain of URLs
    (take::2.wav would be the file take, opened through 2.wav's file system)."""
    path = os.fspath(path)
    if "://" not in path:
        return LocalFileSystem(), path
    return fsspec.core.url_to_fs(path)


def is_local(path):
    return isinstance(filesystem(path)[0], LocalFileSystem)


def wav_files(folder):
    """Every WAV file below folder, but the outputs of an earlier run: absolute
    names for a local folder, URLs for another."""
    folder = os.fspath(folder)
    if is_local(folder):
        root = Path(filesystem(folder)[1]).absolute()
        return sorted(str(p) for p in root.rglob("*")
                      if p.suffix.lower() == ".wav" and not p.name.lower().endswith(".clean.wav") and p.is_file())
    fs, root = filesystem(folder)
    return sorted(fs.unstrip_protocol(p) for p in fs.find(root)
                  if p.lower().endswith(".wav") and not p.lower().endswith(".clean.wav"))


def inputs(arguments):
    """The files that the arguments name, each once: folders searched, local
    names made absolute (the workers of a real cluster run in other folders)."""
    paths = []
    for argument in arguments:
        fs, path = filesystem(argument)
        if fs.isdir(path):
            paths += wav_files(argument)
        else:
            paths.append(os.path.abspath(path) if isinstance(fs, LocalFileSystem) else fs.unstrip_protocol(path))
    return list(dict.fromkeys(paths))


def output_name(path):
    """take.wav -> take.clean.wav, take.WAV -> take.clean.WAV."""
    stem, extension = os.path.splitext(path)
    return stem + ".clean" + extension


def peaks_name(path):
    """take.wav -> take.clean.wav.peaks: the output's name and .peaks."""
    return output_name(path) + ".peaks"


def gate_one(path, redparam, as_is=False):
    """Gates path into its output and writes its peak lines; returns (how many blocks, the warnings' texts).

    A file whose header the program warns of raises LeftUngated, with the
    warnings, unless as_is; nothing is written for it.

    A local file goes through gate_file by its names, with the program's
    locks and its replacing of an earlier output; a file elsewhere, through
    file objects, into a temporary name that is moved over the output once
    it is whole. The peak lines go to a temporary file too, which replaces
    NAME.clean.wav.peaks only once the run has succeeded, so that a refused
    or failed run leaves every earlier file as it was. Only the count and
    the warnings go back to the client, not the peaks.
    """
    fs, name = filesystem(path)
    local = isinstance(fs, LocalFileSystem)
    if not local or os.path.isfile(name):  # a pipe is read once, by the run
        with fs.open(name, "rb") as source:
            header = source.read(44)
        if len(header) >= 12 and (header[:4] not in (b"RIFF", b"RIFX") or header[8:12] != b"WAVE"):
            raise not_a_wav_file(path)
        found = header_warnings(header, name if local else path, fs.size(name)) if len(header) == 44 else []
        if found and not as_is:
            raise left_ungated(path, found)
    said = []  # this file's warnings, whatever other threads of the worker gate
    if local:
        peaks = specgate.gate_file(name, output_name(name), redparam, on_warning=said.append)
    else:
        with replacing(fs, output_name(name)) as temporary:
            with fs.open(name, "rb") as source, fs.open(temporary, "wb") as sink:
                peaks = specgate.gate_file(source, sink, redparam, on_warning=said.append)
    with replacing(fs, peaks_name(name)) as temporary, fs.open(temporary, "w") as lines:
        lines.writelines(f"{peak:g}\n" for peak in peaks)
    return len(peaks), said


@contextlib.contextmanager
def replacing(fs, target):
    """A temporary name beside target, moved over it when the block succeeds, removed when it fails."""
    temporary = f"{target}.{uuid.uuid4().hex}.tmp"
    try:
        yield temporary
        if isinstance(fs, LocalFileSystem):
            os.replace(temporary, target)
        else:
            fs.mv(temporary, target)
    except BaseException:
        if fs.exists(temporary):
            fs.rm(temporary)
        raise


def specgate_here():
    """On a worker: why it cannot import specgate (None if it can), and its Python."""
    try:
        import specgate  # noqa: F401
    except ImportError as error:
        return f"{error}", sys.executable
    return None, sys.executable


def check_workers(client, wait_seconds):
    """Raises Unready unless a worker joins within wait_seconds and every worker can import specgate."""
    address = client.scheduler.address
    start_one = f"{sys.executable} -m dask worker {address} --nthreads 1"
    try:
        client.wait_for_workers(1, timeout=wait_seconds)
    except TimeoutError:
        raise Unready(f"no worker joined the scheduler at {address} within {wait_seconds:g} s; "
                      f"start one with the Python that has specgate: {start_one}") from None
    lacking, without_recipe = [], []
    for worker, answer in sorted(client.run(specgate_here, on_error="return").items()):
        # A worker that cannot unpickle the function sends back an Exception
        # that holds the ModuleNotFoundError's repr.
        if isinstance(answer, BaseException) and f"No module named '{__name__}'" in str(answer):
            without_recipe.append(worker)
        elif isinstance(answer, BaseException):
            lacking.append(f"{worker}: {answer}")
        elif answer[0] is not None:
            lacking.append(f"{worker} ({answer[1]}): {answer[0]}")
    if without_recipe:
        # Imported from another script, the recipe's functions go to the
        # workers by the module's name: it is their Python that lacks it.
        raise Unready(f"workers that cannot import this recipe's module {__name__}: " + ", ".join(without_recipe) +
                      f". Send it to them once the client is connected, client.upload_file({__file__!r}), "
                      f"or put {os.path.dirname(__file__)} on their PYTHONPATH")
    if lacking:
        raise Unready("workers that cannot import specgate: " + "; ".join(lacking) +
                      f". Start each worker with the Python that has specgate (that of this script's environment, "
                      f"such as a virtual environment's), as in: {start_one}")


def finish_or_be_left(client, futures, wait_seconds):
    """Waits for the futures, which would wait for ever once every worker is
    gone: raises Unready when the cluster has had none for wait_seconds."""
    alone_since = None
    while True:
        try:
            wait(futures, timeout=min(1.0, wait_seconds / 4))
            return
        except TimeoutError:
            pass
        if client.scheduler_info()["workers"]:
            alone_since = None
        elif alone_since is None:
            alone_since = time.monotonic()
        elif time.monotonic() - alone_since >= wait_seconds:
            done = sum(future.status == "finished" for future in futures)
            raise Unready(f"every worker left the scheduler at {client.scheduler.address}, and none joined within "
                          f"{wait_seconds:g} s; {done} of {len(futures)} files were gated, the rest not")


def gate_all(client, paths, redparam=2.0, as_is=False, wait_seconds=60):
    """Gates every path that it can; returns (the warnings as (path, text), the failures as (path, exception)).

    Both in the paths' order, each path once; a file left ungated
    (LeftUngated, unless as_is) is a failure, and its warnings are among
    the warnings. Local names are made absolute here, as the workers of a
    real cluster run in other folders. Raises Unready when every worker is
    gone and none joins within wait_seconds.
    """
    paths = list(dict.fromkeys(os.path.abspath(filesystem(p)[1]) if is_local(p) else p
                               for p in map(os.fspath, paths)))
    futures = client.map(gate_one, paths, redparam=redparam, as_is=as_is, pure=False)
    finish_or_be_left(client, futures, wait_seconds)
    # The results in one exchange with the cluster, not one for each file.
    results = iter(client.gather([future for future in futures if future.status != "error"]))
    said, failures = [], []
    for path, future in zip(paths, futures):
        if future.status == "error":
            failures.append((path, future.exception()))
            said += [(path, text) for text in getattr(failures[-1][1], "warnings", [])]
        else:
            said += [(path, text) for text in next(results)[1]]
    return said, failures


def warning_line(path, text):
    """The program's warning, with its file's name where the text does not give it (the clipped samples')."""
    return f"warning: {text}" if path in text else f"warning: {path}: {text}"


def failure_line(path, error):
    """The program's message, which names the file, and the system's reason
    where there is one; for other failures, the name and the error."""
    message = getattr(error, "specgate_message", None)
    if message is None:
        return f"{path}: {type(error).__name__}: {error}"
    reason = getattr(error, "strerror", None)
    return f"{message}: {reason}" if reason else message


def summary(paths, failures):
    """How many files were gated, skipped and failed, as the shell recipe ends."""
    skipped = sum(isinstance(error, LeftUngated) for _, error in failures)
    line = f"{len(paths) - len(failures)} gated, {skipped} skipped, {len(failures) - skipped} failed"
    return line + ("\nskipped: not canonical; --as-is gates them as they are" if skipped else "")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("paths", nargs="+", help="WAV files, and folders to search for them (names or URLs)")
    parser.add_argument("--scheduler", help="the address of a running scheduler, such as tcp://HOST:8786")
    parser.add_argument("--workers", type=int, help="worker processes of the local cluster (default: one per core)")
    parser.add_argument("--wait", type=float, default=60,
                        help="seconds to wait for a worker to join (default: 60)")
    parser.add_argument("--as-is", action="store_true", default=os.environ.get("GATE_AS_IS") == "1",
                        help="gate files whose header the program warns of as they are, rather than leave them "
                             "ungated (also GATE_AS_IS=1)")
    args = parser.parse_args(argv)
    paths = inputs(args.paths)

    def run(client):
        if __name__ != "__main__":
            # Imported by another script: the workers import this module by
            # its name (a script's own functions go to them whole).
            client.upload_file(__file__)
        check_workers(client, args.wait)
        return gate_all(client, paths, as_is=args.as_is, wait_seconds=args.wait)

    try:
        if args.scheduler:
            with Client(args.scheduler, timeout=args.wait) as client:
                said, failures = run(client)
        else:
            # The workers' own reports of each failure would come before the list.
            with LocalCluster(n_workers=args.workers, threads_per_worker=1, dashboard_address=None,
                              silence_logs=logging.ERROR) as cluster, Client(cluster) as client:
                said, failures = run(client)
    except (Unready, OSError) as unready:  # OSError: the scheduler cannot be reached
        print(f"gate_all_dask: {unready}", file=sys.stderr)
        return 1
    finally:
        # The client is closed. A future of distributed's own that it left
        # with an error (a timed-out message to a worker that was lost) would
        # be logged as the interpreter ends, after what is said below, which
        # comes last.
        logging.getLogger("asyncio").setLevel(logging.CRITICAL)
    for path, text in said:
        print(warning_line(path, text), file=sys.stderr)
    for path, error in failures:
        print(failure_line(path, error), file=sys.stderr)
    print(summary(paths, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
