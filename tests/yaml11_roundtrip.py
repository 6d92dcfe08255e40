#!/usr/bin/env python3
"""Frontmatter read by a YAML 1.1 loader: the export must load to the same
values as the source.

Site generators load a note's frontmatter with a YAML 1.1 loader, which reads
plain scalars differently from this program ("012" is octal 10 there, "yes" a
boolean, "1e3" a string, "2001-12-14" a date). For every note whose
frontmatter the program decodes and PyYAML's safe loader (the reference 1.1
loader) loads, the exported frontmatter must load to equal values of equal
types. Checked over

  - a table of scalars that the two YAML versions read differently, each in
    three quoting styles and in several places (value, key, block and flow
    sequence, nested and flow mapping);
  - a corpus of generated scalars and blocks (seeded, the same on every run);
  - the vaults named with --vault (the example vault, a generated vault).

Also exports the export once more: the frontmatter must come out unchanged,
so the program reads its own output as it read the source.

Exits 77 (a skip) when PyYAML is not installed, 1 on a failure.
Usage: yaml11_roundtrip.py --program PATH [--vault DIR]... [--corpus N]
"""

import argparse
import datetime
import math
import os
import random
import subprocess
import sys
import tempfile

try:
    import yaml
except ImportError:
    print("SKIP: PyYAML (python3-yaml) is not installed")
    sys.exit(77)


# Scalars whose plain reading differs between YAML 1.1 and this program, or
# sits next to such a difference.
TABLE = [
    # Octal, leading zeros.
    "012", "0012", "-012", "+012", "0_12", "007", "08", "09", "00", "0", "-0", "+0",
    "0o12", "-0o12", "0O12", "0o8",
    # Hexadecimal and binary.
    "0x1F", "0X1F", "-0x1F", "+0x1f", "0x_1F", "0x1f_ff", "0x", "0x_", "0b101", "0b1_01",
    "-0b1", "0b", "0b_", "0B1",
    # Base 60.
    "1:20", "190:20:30", "-1:20", "+1:20", "1:60", "1:5", "01:20", "12:30:00", "1:20.5",
    "-1:20.5", "1:2:3.", "0:30",
    # Underscores.
    "1_000", "1__0", "-1_000", "1_000.5", "1_0e+3", "_1", "1_", "._5", "1._5",
    # Booleans of YAML 1.1.
    "yes", "Yes", "YES", "no", "No", "NO", "on", "On", "ON", "off", "Off", "OFF",
    "y", "Y", "n", "N", "true", "True", "TRUE", "false", "False", "FALSE", "tRue", "yEs",
    # Infinity and not-a-number.
    ".inf", ".Inf", ".INF", "-.inf", "+.inf", "+.INF", ".nan", ".NaN", ".NAN", "-.nan",
    "+.nan", "inf", "nan", ".iNf",
    # Null.
    "~", "null", "Null", "NULL", "nUll",
    # Timestamps.
    "2001-12-14", "2001-12-14t21:59:43.10-05:00", "2001-12-14 21:59:43.10 -5",
    "2001-12-15T02:59:43.1Z", "2002-1-1 1:02:03", "2001-12-14T21:59:43", "2001-12-14 21:59:43 Z",
    "2001-12-14Z", "2001-1-14", "2001-12-1", "12001-12-14", "2024-05-01",
    # Floats: a YAML 1.1 float has a point, and its exponent a sign.
    "1e3", "1E3", "1.0e3", "1.0e+3", "1.e+3", "1.0E-3", ".5", "-.5", "+.5", ".5e+3", "5.",
    "-5.", "1.10", "00.5", "1e15", "1e16", "1.0e+16", "10000000000000000.0", "1e-6",
    "0.000001", "0.00001", "1.5e-7", "1.5e+20", "-2.5e20", "1e-400", "1.0e-400", "1e400",
    "1.0e+400", "123456789012345678901234567890123456789012",
    "123456789012345678901234567890123456789012.0", "18446744073709551615",
    "18446744073709551616", "-9223372036854775808", "3.14159265358979323846", "0.0", "-0.0",
    # Merge and value keys.
    "<<", "=",
    # Ordinary texts.
    "word", "two words", "v1.2.3", "1.2.3", "x:y", "-", "+", ".", "e3",
]

STYLES = ["plain", "single", "double"]

PLACES = [
    "k: {s}",
    "{s}: v",
    "k:\n  - {s}\n  - x",
    "k: [{s}, x]",
    "k:\n  n: {s}",
    "k: {{a: {s}}}",
    "k: {{{s}: 1}}",
    "? {s}\n: v",
    "base: &b\n  x: 1\nm:\n  <<: *b\n  y: {s}",
    "k: !!float {s}",
    "k: !!int {s}",
    "k: !!str {s}",
    "k: !!bool {s}",
    "k: !!null {s}",
]


def styled(text, style):
    if style == "single":
        return "'" + text.replace("'", "''") + "'"
    if style == "double":
        return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'
    return text


def random_scalar(rng):
    """A scalar made of the pieces that YAML resolution turns on."""
    def digits():
        return "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 4)))

    def underscored():
        d = digits()
        if rng.random() < 0.3:
            i = rng.randint(0, len(d))
            d = d[:i] + "_" + d[i:]
        return d

    kind = rng.randrange(9)
    sign = rng.choice(["", "", "", "-", "+"])
    if kind == 0:
        return sign + rng.choice(["0", "00", "0_", ""]) + underscored()
    if kind == 1:
        prefix = rng.choice(["0x", "0o", "0b", "0X", "0B"])
        alphabet = {"0x": "0123456789abcdefABCDEF_", "0o": "012345678_", "0b": "012_"}
        chars = alphabet.get(prefix, "0123456789")
        return sign + prefix + "".join(rng.choice(chars) for _ in range(rng.randint(0, 4)))
    if kind == 2:
        places = ":".join(str(rng.randint(0, 75)) for _ in range(rng.randint(1, 3)))
        tail = rng.choice(["", "", ".5", ".", "._"])
        return sign + rng.choice(["1", "12", "0", "190"]) + ":" + places + tail
    if kind == 3:
        mantissa = rng.choice([underscored(), underscored() + ".", underscored() + "." + digits(),
                               "." + digits(), underscored() + "." + underscored()])
        exponent = rng.choice(["", "", "e", "E"])
        if exponent:
            exponent += rng.choice(["", "+", "-"]) + str(rng.randint(0, 400))
        return sign + mantissa + exponent
    if kind == 4:
        word = rng.choice(["yes", "no", "on", "off", "y", "n", "true", "false", "null", "inf",
                           "nan", "~", "<<", "="])
        word = rng.choice([word, word.capitalize(), word.upper()])
        return rng.choice(["", "", ".", sign]) + word
    if kind == 5:
        date = "%04d-%s-%s" % (rng.randint(1900, 2100),
                               rng.choice(["%02d", "%d"]) % rng.randint(1, 12),
                               rng.choice(["%02d", "%d"]) % rng.randint(1, 28))
        if rng.random() < 0.5:
            date += rng.choice(["T", "t", " ", "  "]) + "%d:%02d:%02d" % (
                rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59))
            date += rng.choice(["", ".5", ".", ".123456"])
            date += rng.choice(["", "Z", " Z", "-5", "+01:00", " -05:30"])
        return date
    if kind == 6:
        return sign + str(rng.randint(0, 2**70)) * rng.randint(1, 2)
    if kind == 7:
        return sign + repr(rng.uniform(-1e20, 1e20) * 10 ** rng.randint(-30, 30))
    return rng.choice(["word", "two words", "a-b", "1.2.3", "v2", "x:y", "#not"])


def generated_cases(count, seed):
    rng = random.Random(seed)
    cases = []
    for _ in range(count):
        lines = []
        keys = set()
        for n in range(rng.randint(1, 4)):
            text = styled(random_scalar(rng), rng.choice(STYLES))
            place = rng.choice(PLACES[:7])
            block = place.format(s=text)
            first_key = block.split(":", 1)[0]
            if first_key in keys:
                block = block.replace("k", "k%d" % n, 1)
            keys.add(block.split(":", 1)[0])
            lines.append(block)
        cases.append("\n".join(lines))
    return cases


def table_cases():
    return [place.format(s=styled(text, style))
            for text in TABLE for style in STYLES for place in PLACES]


def canon(value):
    """A hashable form of a loaded value in which values of different types
    differ (1, 1.0 and True are three values) and NaN equals NaN."""
    if value is None:
        return ("null",)
    if isinstance(value, bool):
        return ("bool", value)
    if isinstance(value, int):
        return ("int", value)
    if isinstance(value, float):
        if math.isnan(value):
            return ("float", "nan")
        return ("float", value + 0.0)
    if isinstance(value, str):
        return ("str", value)
    if isinstance(value, datetime.datetime):
        return ("datetime", value.isoformat())
    if isinstance(value, datetime.date):
        return ("date", value.isoformat())
    if isinstance(value, bytes):
        return ("binary", value)
    if isinstance(value, list):
        return ("seq", tuple(canon(item) for item in value))
    if isinstance(value, dict):
        return ("map", tuple(sorted(((canon(k), canon(v)) for k, v in value.items()), key=repr)))
    if isinstance(value, set):
        return ("set", tuple(sorted((canon(item) for item in value), key=repr)))
    return ("other", repr(value))


def load(text):
    """The value PyYAML's safe loader reads, or an exception."""
    try:
        return yaml.safe_load(text), None
    except Exception as error:  # any loader failure
        return None, error


def source_frontmatter(text):
    """The YAML between a note's opening "---" line and its closing line
    ("---" or "..."), or None."""
    lines = text.split("\n")
    if not lines or lines[0].rstrip("\r") != "---":
        return None
    for i in range(1, len(lines)):
        if lines[i].rstrip("\r") in ("---", "..."):
            return "\n".join(lines[1:i]) + "\n"
    return None


def exported_frontmatter(text):
    if not text.startswith("---\n"):
        return None
    end = text.find("\n---\n", 3)
    if text.startswith("---\n---\n"):
        return ""
    return None if end < 0 else text[4:end + 1]


def export(program, source, destination):
    os.mkdir(destination)
    result = subprocess.run([program, "--keep-going", "--no-git", source, destination],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode not in (0, 1):
        raise SystemExit("export of %s failed with status %d:\n%s" %
                         (source, result.returncode, result.stderr.decode(errors="replace")))


class Checker:
    def __init__(self):
        self.checked = 0
        self.skipped = 0
        self.failures = []

    def compare(self, name, source_yaml, exported_yaml):
        if source_yaml is None or exported_yaml is None:
            self.skipped += 1
            return
        source, source_error = load(source_yaml)
        if source_error is not None:
            self.skipped += 1  # no 1.1 reading to keep
            return
        self.checked += 1
        exported, error = load(exported_yaml)
        if error is not None:
            self.failures.append("%s: the export does not load: %s\n--- source\n%s--- export\n%s"
                                 % (name, str(error).splitlines()[0], source_yaml, exported_yaml))
        elif canon(source) != canon(exported):
            self.failures.append("%s: %r became %r\n--- source\n%s--- export\n%s"
                                 % (name, source, exported, source_yaml, exported_yaml))


def read(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8", errors="replace")


def check_vault(program, vault, checker, work, label):
    out = os.path.join(work, label + "-out")
    again = os.path.join(work, label + "-again")
    export(program, vault, out)
    export(program, out, again)
    notes = 0
    for root, _dirs, files in os.walk(out):
        for file in files:
            if not file.endswith(".md"):
                continue
            notes += 1
            exported_path = os.path.join(root, file)
            relative = os.path.relpath(exported_path, out)
            source_path = os.path.join(vault, relative)
            if not os.path.exists(source_path):
                continue
            exported = read(exported_path)
            exported_yaml = exported_frontmatter(exported)
            checker.compare(label + "/" + relative, source_frontmatter(read(source_path)),
                            exported_yaml)
            again_path = os.path.join(again, relative)
            if exported_yaml is not None and os.path.exists(again_path):
                if exported_frontmatter(read(again_path)) != exported_yaml:
                    checker.failures.append("%s/%s: a second export changes the frontmatter\n%s"
                                            % (label, relative, exported_yaml))
    return notes


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--vault", action="append", default=[])
    parser.add_argument("--corpus", type=int, default=3000, help="generated blocks")
    parser.add_argument("--seed", type=int, default=11)
    args = parser.parse_args()

    checker = Checker()
    with tempfile.TemporaryDirectory() as work:
        cases = table_cases() + generated_cases(args.corpus, args.seed)
        vault = os.path.join(work, "cases")
        os.mkdir(vault)
        for i, block in enumerate(cases):
            with open(os.path.join(vault, "case-%05d.md" % i), "w", encoding="utf-8") as f:
                f.write("---\n" + block + "\n---\nbody\n")
        # Blocks this program rejects (a plain "<<: x", duplicate keys) are
        # not exported; most are.
        exported = check_vault(args.program, vault, checker, work, "cases")
        if exported < len(cases) // 2:
            checker.failures.append("only %d of %d case notes were exported" % (exported, len(cases)))
        for n, extra in enumerate(args.vault):
            if check_vault(args.program, extra, checker, work, "vault%d" % n) == 0:
                checker.failures.append("no note of %s was exported" % extra)

    for failure in checker.failures[:40]:
        print(failure)
        print()
    print("yaml11: %d blocks compared, %d skipped (no frontmatter, or none that both read), "
          "%d failures" % (checker.checked, checker.skipped, len(checker.failures)))
    return 1 if checker.failures else 0


if __name__ == "__main__":
    sys.exit(main())
