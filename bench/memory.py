#!/usr/bin/env python3
"""Memory benchmark: peak resident memory of exporting one large note.

For each shape of note it writes one note of the asked size into a small
vault (with the notes its references point at), exports just that note with
`--start-at`, and reads the process's peak resident memory (ru_maxrss, from
wait4, through e2e.timed's small launcher process). It prints the peak, the peak
per MB of note, and the bound the export keeps to: 10 times the note's size
plus 64 MB.

Shapes:
  prose   paragraphs of wrapped lines of plain words
  links   a paragraph-rich note whose every few words are a [[reference]]
  table   one pipe table with two columns and many short rows
  nested  lists and quotes nested 20 deep, many times over

Usage: memory.py [--program PATH] [--shapes prose,links,table,nested]
                 [--mb 35,10,3,5] [--work-dir DIR]

Without --program it uses build-release/tarnwick-export, built as e2e.py
builds it. `--mb` gives one size per shape, in the order of --shapes.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import e2e  # noqa: E402  (build_program, timed)

WORDS = ("the quick brown fox jumps over a lazy dog while notes of the vault "
         "gather links and tables under quiet headings").split()
LINK_TARGETS = 50


def prose(size, rng):
    out, total = [], 0
    while total < size:
        words = " ".join(rng.choice(WORDS) for _ in range(80))
        lines = [words[i:i + 70] for i in range(0, len(words), 70)]
        para = "\n".join(lines) + "\n\n"
        out.append(para)
        total += len(para)
    return "".join(out)


def links(size, rng):
    out, total, n = [], 0, 0
    while total < size:
        part = "see [[Note%d]] and " % rng.randrange(LINK_TARGETS)
        n += 1
        if n % 10 == 0:
            part += "\n"
        if n % 100 == 0:
            part += "\n"
        out.append(part)
        total += len(part)
    return "".join(out)


def table(size, rng):
    out = ["| key | value |\n", "|---|---|\n"]
    total, i = 0, 0
    while total < size:
        row = "| %06d | word%03d |\n" % (i, rng.randrange(1000))
        out.append(row)
        total += len(row)
        i += 1
    return "".join(out)


def nested(size, rng):
    block = ("".join("  " * d + "- item %d\n" % d for d in range(20)) + "\n" +
             "> " * 20 + "deep quote\n\n")
    return block * max(1, size // len(block))


SHAPES = {"prose": prose, "links": links, "table": table, "nested": nested}
DEFAULT_MB = {"prose": 35, "links": 10, "table": 3, "nested": 5}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program")
    parser.add_argument("--shapes", default="prose,links,table,nested")
    parser.add_argument("--mb", help="one size in MB per shape")
    parser.add_argument("--work-dir",
                        default=os.path.join(tempfile.gettempdir(), "tarnwick-memory"))
    args = parser.parse_args()
    program = args.program or e2e.build_program()
    shapes = args.shapes.split(",")
    sizes = ([float(x) for x in args.mb.split(",")] if args.mb
             else [DEFAULT_MB[s] for s in shapes])
    if len(sizes) != len(shapes):
        raise SystemExit("memory: --mb needs one size per shape")

    rows = []
    for shape, mb in zip(shapes, sizes):
        vault = os.path.join(args.work_dir, "vault-" + shape)
        out = os.path.join(args.work_dir, "out-" + shape)
        for path in (vault, out):
            shutil.rmtree(path, ignore_errors=True)
        os.makedirs(vault)
        os.makedirs(out)
        for i in range(LINK_TARGETS):
            with open(os.path.join(vault, "Note%d.md" % i), "w") as f:
                f.write("# Note %d\n" % i)
        text = SHAPES[shape](int(mb * 1e6), random.Random(7))
        note = os.path.join(vault, "big.md")
        with open(note, "w") as f:
            f.write(text)
        size = os.path.getsize(note)
        _, status, peak, _ = e2e.timed(
            [program, "--start-at", note, vault, out],
            os.path.join(args.work_dir, "stderr-" + shape + ".txt"))
        bound = 10 * size + 64 * 1024 * 1024
        rows.append((shape, size, peak, bound, status))
        shutil.rmtree(out, ignore_errors=True)

    print("%-8s %10s %12s %12s %12s %s" % ("shape", "note MB", "peak MB", "per MB note",
                                          "bound MB", "within"))
    for shape, size, peak, bound, status in rows:
        print("%-8s %10.1f %12.1f %12.1f %12.1f %s%s" % (
            shape, size / 1e6, peak / 1e6, peak / size, bound / 1e6,
            "yes" if peak <= bound else "NO",
            "" if status == 0 else " (exit %d)" % status))


if __name__ == "__main__":
    main()
