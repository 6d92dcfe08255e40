#!/usr/bin/env python3
"""End-to-end benchmark: exports synthetic vaults and copies them with cp -r.

For each size (default 10,000 and 100,000 notes) it generates a seeded vault
with generate_vault.py, or reuses the one cached under the work directory,
then times `tarnwick-export VAULT OUT` and `cp -r VAULT OUT2` in the same run,
alternating which goes first, each into a fresh destination, several times.
It prints the median time of each, the median of the per-round ratios
export / cp (the goal is at most 0.6), the program's peak resident memory,
and, when the cmark program is installed, the time cmark needs to parse and
render every note of the vault in one serial process, as a yardstick for the
conversion alone.

Before any time is reported, the export of the warm-up round is checked:
every file that takes part must be there (and nothing else), every
attachment byte for byte, and no note may keep an unconverted reference.

Timings include process start and exit, as a user sees them. The page cache
is warmed by one untimed round of each before the timed rounds, so that the
first command does not pay for reading the vault from disk. Removing the
destinations between rounds, and flushing the file system's pending writes
before each command, is not timed.

Usage: e2e.py [--program PATH] [--sizes 10000,100000] [--repeat 5]
              [--seed 1] [--work-dir DIR] [--no-cmark]
"""

import argparse
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
GENERATOR = os.path.join(HERE, "generate_vault.py")
DEFAULT_PROGRAM = os.path.join(ROOT, "build-release", "tarnwick-export")

# cmark takes its notes as arguments; this many per call stays far below
# every system's argument-length limit.
CMARK_FILES_PER_CALL = 2000


def log(message):
    print(message, file=sys.stderr, flush=True)


def build_program():
    """Configures build-release once and brings tarnwick-export up to date
    (a no-op when nothing changed), so the figures are of the sources at hand.
    The compiler is CMake's choice, or $CXX at the first configuration."""
    build_dir = os.path.join(ROOT, "build-release")
    steps = []
    if not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
        log("e2e: configuring a Release build in %s" % build_dir)
        steps.append(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja",
                      "-DCMAKE_BUILD_TYPE=Release", "-DTARNWICK_BUILD_TESTS=OFF"])
    steps.append(["cmake", "--build", build_dir, "--target", "tarnwick-export"])
    for argv in steps:
        result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if result.returncode != 0:
            output = result.stdout.decode("utf-8", "replace").splitlines()
            errors = [line for line in output if "error" in line or line.startswith("FAILED")]
            raise SystemExit("e2e: building the program failed (%s):\n%s"
                             % (" ".join(argv), "\n".join((errors or output)[-30:])))
    return os.path.join(build_dir, "tarnwick-export")


def generator_digest():
    with open(GENERATOR, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def ensure_vault(work_dir, notes, seed):
    """The vault of `notes` notes for `seed`, generated unless a complete one
    from the same generator is cached (a stamp file beside it records the
    generator's digest, so an edited generator makes a new vault)."""
    vault = os.path.join(work_dir, "vault-seed%d-notes%d" % (seed, notes))
    stamp = vault + ".complete"
    digest = generator_digest()
    if os.path.isdir(vault) and os.path.exists(stamp):
        with open(stamp) as f:
            if f.read().strip() == digest:
                return vault
    if os.path.exists(stamp):
        os.remove(stamp)
    log("e2e: generating %d notes (seed %d) in %s" % (notes, seed, vault))
    subprocess.run([sys.executable, GENERATOR, "--notes", str(notes), "--seed", str(seed),
                    "--out", vault, "--force"], check=True, stdout=sys.stderr)
    with open(stamp, "w") as f:
        f.write(digest + "\n")
    return vault


def tree_stats(root):
    """(files, bytes, notes) below `root`, not following links."""
    files = size = notes = 0
    for dirpath, _, filenames in os.walk(root):
        for name in filenames:
            files += 1
            size += os.lstat(os.path.join(dirpath, name)).st_size
            if name.endswith(".md"):
                notes += 1
    return files, size, notes


def expected_export(vault):
    """The relative paths the export must write for a vault made by
    generate_vault.py: everything but hidden entries and what its two ignore
    files exclude (private/ anywhere, drafts/ under Projects, *.tmp)."""
    expected = set()
    for dirpath, dirnames, filenames in os.walk(vault):
        rel_dir = os.path.relpath(dirpath, vault)
        rel_dir = "" if rel_dir == "." else rel_dir + "/"
        dirnames[:] = [d for d in dirnames
                       if not d.startswith(".") and d != "private"
                       and not (rel_dir == "Projects/" and d == "drafts")]
        for name in filenames:
            if not name.startswith(".") and not name.endswith(".tmp"):
                expected.add(rel_dir + name)
    return expected


def note_body(data):
    """A note's text after its frontmatter block (which may quote references)."""
    if data.startswith(b"---\n"):
        end = data.find(b"\n---\n", 3)
        if end >= 0:
            return data[end + 5:]
    return data


def verify_export(vault, out):
    """Checks that the export wrote every file it should and nothing else,
    that every attachment is a byte-for-byte copy and that no note still
    holds an unconverted reference or embed; stops the benchmark otherwise,
    so that no time is reported for a broken export."""
    expected = expected_export(vault)
    written = set()
    for dirpath, _, filenames in os.walk(out):
        rel_dir = os.path.relpath(dirpath, out)
        rel_dir = "" if rel_dir == "." else rel_dir + "/"
        written.update(rel_dir + name for name in filenames)
    problems = []
    missing = sorted(expected - written)
    extra = sorted(written - expected)
    if missing:
        problems.append("%d files not exported, e.g. %s" % (len(missing), missing[:3]))
    if extra:
        problems.append("%d files exported that should not be, e.g. %s" % (len(extra), extra[:3]))
    for rel in sorted(expected & written):
        with open(os.path.join(out, rel), "rb") as f:
            exported = f.read()
        with open(os.path.join(vault, rel), "rb") as f:
            source = f.read()
        if rel.endswith(".md"):
            if source.strip() and not exported.strip():
                problems.append("the note %s was exported empty" % rel)
            elif b"[[" in note_body(exported):
                problems.append("unconverted reference in %s" % rel)
        elif source != exported:
            problems.append("%s differs from its source" % rel)
        if len(problems) > 10:
            break
    if problems:
        raise SystemExit("e2e: the export of %s is wrong:\n  %s" % (vault, "\n  ".join(problems)))
    return len(expected)


# Runs argv[2:] with standard error to argv[1] (or nowhere when it is
# empty) and prints its wall seconds, exit status, peak resident bytes and
# CPU seconds. A child's ru_maxrss also counts the peak of the process it was
# forked from (the kernel carries the parent's high-water mark over fork and
# exec), so commands are started from this small, fresh interpreter rather
# than from the benchmark's own, which may have held a whole vault's list or
# a note of many megabytes.
LAUNCHER = """
import os, subprocess, sys, time
err = open(sys.argv[1], "wb") if sys.argv[1] else subprocess.DEVNULL
start = time.perf_counter()
p = subprocess.Popen(sys.argv[2:], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
_, status, usage = os.wait4(p.pid, 0)
seconds = time.perf_counter() - start
# ru_maxrss is in bytes on macOS and in KiB on Linux and the BSDs.
peak = usage.ru_maxrss if sys.platform == "darwin" else usage.ru_maxrss * 1024
print(seconds, os.waitstatus_to_exitcode(status), peak, usage.ru_utime + usage.ru_stime)
"""


def timed(argv, stderr_path=None):
    """Runs `argv`; returns (seconds, exit status, peak resident bytes, CPU
    seconds in user and system mode). Peak and CPU time come from wait4 for
    this very process, so they are its own and not those of an earlier
    child, and it is started by LAUNCHER, so that its peak is not this
    interpreter's."""
    out = subprocess.run([sys.executable, "-S", "-c", LAUNCHER, stderr_path or ""] + list(argv),
                         check=True, capture_output=True, text=True).stdout.split()
    return float(out[0]), int(out[1]), int(out[2]), float(out[3])


def remove(path):
    # rm spares the per-entry Python work of shutil.rmtree on 100,000 files.
    if os.path.lexists(path):
        subprocess.run(["rm", "-rf", "--", path], check=True)


def settle():
    """Flushes the writes of earlier rounds (and of the removal), so that
    no command pays for writing back another one's output."""
    os.sync()


def run_export(program, vault, out, stderr_path):
    remove(out)
    os.makedirs(out)
    settle()
    seconds, status, peak, cpu = timed([program, vault, out], stderr_path)
    if status != 0:
        with open(stderr_path, "rb") as f:
            tail = f.read()[-2000:].decode("utf-8", "replace")
        raise SystemExit("e2e: %s failed with status %d:\n%s" % (program, status, tail))
    return seconds, peak, cpu


def run_copy(vault, out):
    remove(out)
    settle()
    seconds, status, _, _ = timed(["cp", "-r", vault, out])
    if status != 0:
        raise SystemExit("e2e: cp -r failed with status %d" % status)
    return seconds


def run_cmark(cmark, vault):
    notes = []
    for dirpath, dirnames, filenames in os.walk(vault):
        dirnames[:] = [d for d in dirnames if not d.startswith(".")]
        notes.extend(os.path.join(dirpath, n) for n in filenames if n.endswith(".md"))
    start = time.perf_counter()
    for i in range(0, len(notes), CMARK_FILES_PER_CALL):
        subprocess.run([cmark, "--to", "commonmark"] + notes[i:i + CMARK_FILES_PER_CALL],
                       check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def megabytes(n):
    return "%.1f MB" % (n / 1e6)


def benchmark_size(args, notes, cmark):
    vault = ensure_vault(args.work_dir, notes, args.seed)
    files, size, note_files = tree_stats(vault)
    out_export = os.path.join(args.work_dir, "out-export")
    out_copy = os.path.join(args.work_dir, "out-cp")
    stderr_path = os.path.join(args.work_dir, "export-stderr.txt")

    # Warm-up, untimed for the figures: the page cache holds the vault after it.
    run_copy(vault, out_copy)
    run_export(args.program, vault, out_export, stderr_path)
    verified = verify_export(vault, out_export)
    log("e2e: %d notes: the export holds all %d files it should" % (notes, verified))
    exported_files, exported_size, exported_notes = tree_stats(out_export)
    warning_bytes = os.path.getsize(stderr_path)

    export_times, copy_times, ratios, peaks, cpus = [], [], [], [], []
    for round_index in range(args.repeat):
        if round_index % 2 == 0:
            e, peak, cpu = run_export(args.program, vault, out_export, stderr_path)
            c = run_copy(vault, out_copy)
        else:
            c = run_copy(vault, out_copy)
            e, peak, cpu = run_export(args.program, vault, out_export, stderr_path)
        export_times.append(e)
        copy_times.append(c)
        ratios.append(e / c if c > 0 else float("inf"))
        peaks.append(peak)
        cpus.append(cpu)
        log("e2e: %d notes, round %d: export %.3f s, cp %.3f s, ratio %.2f"
            % (notes, round_index + 1, e, c, ratios[-1]))
    remove(out_export)
    remove(out_copy)

    # One cmark run: it is a yardstick, not the figure, and at 100,000 notes
    # a serial run takes most of a minute. The rounds left the vault cached.
    cmark_time = run_cmark(cmark, vault) if cmark else None

    print("vault of %d notes: %d files (%d notes), %s" % (notes, files, note_files, megabytes(size)))
    print("  exported:          %d files (%d notes), %s; %s of warnings"
          % (exported_files, exported_notes, megabytes(exported_size), megabytes(warning_bytes)))
    print("  tarnwick-export:   median %.3f s  (min %.3f, max %.3f)"
          % (statistics.median(export_times), min(export_times), max(export_times)))
    print("  cp -r:             median %.3f s  (min %.3f, max %.3f)"
          % (statistics.median(copy_times), min(copy_times), max(copy_times)))
    print("  export / cp:       median %.2f  (min %.2f, max %.2f)  goal <= 0.6"
          % (statistics.median(ratios), min(ratios), max(ratios)))
    print("  peak memory:       %s (max RSS of the program)" % megabytes(max(peaks)))
    # CPU seconds move less than wall time when other work shares the machine.
    print("  export CPU time:   median %.3f s  (user and system, all threads)" % statistics.median(cpus))
    if cmark_time is not None:
        print("  cmark, all notes:  %.3f s  (one serial process per %d notes; export / cmark %.2f)"
              % (cmark_time, CMARK_FILES_PER_CALL, statistics.median(export_times) / cmark_time))
    sys.stdout.flush()
    return "%d notes %.2fx cp (%.2f s vs %.2f s), %s peak" % (
        notes, statistics.median(ratios), statistics.median(export_times), statistics.median(copy_times),
        megabytes(max(peaks)))


def main():
    parser = argparse.ArgumentParser(description="Time tarnwick-export beside cp -r on synthetic vaults.")
    parser.add_argument("--program", help="the program to time (default: build-release/tarnwick-export, "
                                           "built or brought up to date by this script)")
    parser.add_argument("--sizes", default="10000,100000", help="comma-separated note counts")
    parser.add_argument("--repeat", type=int, default=5, help="timed rounds per size (default 5)")
    parser.add_argument("--seed", type=int, default=1, help="vault seed (default 1)")
    parser.add_argument("--work-dir", default=os.path.join(tempfile.gettempdir(), "tarnwick-e2e"),
                        help="where vaults are cached and outputs written (default: %(default)s)")
    parser.add_argument("--no-cmark", action="store_true", help="leave out the cmark yardstick")
    args = parser.parse_args()
    try:
        sizes = [int(s) for s in args.sizes.split(",") if s.strip()]
    except ValueError:
        parser.error("--sizes takes comma-separated numbers, such as 10000,100000")
    if not sizes or min(sizes) < 1 or args.repeat < 1:
        parser.error("--sizes and --repeat must be positive")

    if args.program is None:
        args.program = build_program()
    args.program = os.path.abspath(args.program)
    if not os.access(args.program, os.X_OK):
        parser.error("%s is not an executable program" % args.program)
    os.makedirs(args.work_dir, exist_ok=True)
    cmark = None if args.no_cmark else shutil.which("cmark")

    print("tarnwick-export end-to-end, %s, %d processors, %d rounds"
          % (args.program, os.cpu_count() or 1, args.repeat))
    figures = [benchmark_size(args, notes, cmark) for notes in sizes]
    # One line to quote in a closing note.
    print("summary: " + "; ".join(figures))
    return 0


if __name__ == "__main__":
    sys.exit(main())
