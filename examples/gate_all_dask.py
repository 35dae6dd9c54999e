#!/usr/bin/env python3
"""Gates many WAV files on a Dask cluster, as the batch recipe does with xargs.

    python3 gate_all_dask.py recordings/ [more folders or files ...]
    python3 gate_all_dask.py --scheduler tcp://HOST:8786 /shared/recordings/

Each NAME.wav is gated with redparam 2 into NAME.clean.wav beside it, and
its peak lines go to NAME.clean.wav.peaks, as the shell recipe names them:
".clean" goes before the extension, which keeps its case (take.WAV ->
take.clean.WAV, take.clean.WAV.peaks), so that two inputs never share an
output. Outputs of an earlier run (*.clean.wav in
any case) are not taken as inputs. Every file that can be gated is; then each
failure is listed on standard error, with its file's name, and the status is
1 (0 when all went well).

Without --scheduler, a LocalCluster of one worker process per core (or
--workers N) runs on this machine. Used from another script (import
gate_all_dask), the workers must be able to import this module too: put it on
their PYTHONPATH, or send it with client.upload_file("gate_all_dask.py").
"""

import argparse
import logging
import os
import sys
import uuid
from pathlib import Path

import specgate
from dask.distributed import Client, LocalCluster, wait


def wav_files(folder):
    """Every WAV file below folder, as absolute names, but the outputs of an earlier run."""
    return sorted(str(p) for p in Path(folder).absolute().rglob("*")
                  if p.suffix.lower() == ".wav" and not p.name.lower().endswith(".clean.wav") and p.is_file())


def output_name(path):
    """take.wav -> take.clean.wav, take.WAV -> take.clean.WAV."""
    stem, extension = os.path.splitext(path)
    return stem + ".clean" + extension


def peaks_name(path):
    """take.wav -> take.clean.wav.peaks: the output's name and .peaks."""
    return output_name(path) + ".peaks"


def gate_one(path, redparam):
    """Gates path into its output and writes its peak lines; returns how many blocks.

    The peak lines go to a temporary file that replaces NAME.clean.wav.peaks only
    once the run has succeeded, so that a refused or failed run leaves every
    earlier file as it was. Only the count goes back to the client, not the
    peaks.
    """
    peaks = specgate.gate_file(path, output_name(path), redparam)
    temporary = f"{peaks_name(path)}.{uuid.uuid4().hex}.tmp"
    try:
        with open(temporary, "x") as lines:
            lines.writelines(f"{peak:g}\n" for peak in peaks)
        os.replace(temporary, peaks_name(path))
    except BaseException:
        if os.path.lexists(temporary):
            os.unlink(temporary)
        raise
    return len(peaks)


def gate_all(client, paths, redparam=2.0):
    """Gates every path that it can; returns the failures as (path, exception), in the paths' order.

    The names are made absolute here, as the workers of a real cluster run in
    other folders.
    """
    paths = [os.path.abspath(p) for p in paths]
    futures = client.map(gate_one, paths, redparam=redparam, pure=False)
    wait(futures)
    return [(path, future.exception()) for path, future in zip(paths, futures) if future.status == "error"]


def failure_line(path, error):
    """The program's message, which names the file; for other failures, the name and the error."""
    return getattr(error, "specgate_message", None) or f"{path}: {type(error).__name__}: {error}"


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("paths", nargs="+", help="WAV files, and folders to search for them")
    parser.add_argument("--scheduler", help="the address of a running scheduler, such as tcp://HOST:8786")
    parser.add_argument("--workers", type=int, help="worker processes of the local cluster (default: one per core)")
    args = parser.parse_args(argv)
    paths = [p for arg in args.paths for p in (wav_files(arg) if os.path.isdir(arg) else [arg])]
    if args.scheduler:
        with Client(args.scheduler) as client:
            failures = gate_all(client, paths)
    else:
        # The workers' own reports of each failure would come before the list.
        with LocalCluster(n_workers=args.workers, threads_per_worker=1, dashboard_address=None,
                          silence_logs=logging.ERROR) as cluster, Client(cluster) as client:
            failures = gate_all(client, paths)
    for path, error in failures:
        print(failure_line(path, error), file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
