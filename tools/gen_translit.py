#!/usr/bin/env python3
"""Generates src/lib/translit_table.inc, the Unicode-to-ASCII transliteration
table that section slugs use, from the data of the deunicode crate (Debian
package librust-deunicode-dev, BSD-3-Clause).

The crate stores, per code point from U+0000, three bytes: a length and
either the text itself (length 1 or 2) or a 16-bit offset into mapping.txt.
An offset whose text would run past the end of mapping.txt marks a code point
the data does not know.

The generated table covers U+0080 to U+222DD. It is two-level so that the
large unassigned and unknown stretches cost nothing: code points go in blocks
of BLOCK entries, identical blocks are stored once, and each entry is the
number of a distinct text (MISSING for an unknown code point). The texts sit
in a few string chunks, each below the 65536 characters every compiler must
accept in one literal; a text's chunk, offset and length pack into one
32-bit word. Code points the data does not reach are unknown.

Usage: tools/gen_translit.py [DATA_DIR] > src/lib/translit_table.inc
"""

import os
import sys

FIRST = 0x80
LAST = 0x222DD
BLOCK_BITS = 6
BLOCK = 1 << BLOCK_BITS
MISSING = 0xFFFF
CHUNK_LIMIT = 60000

LICENCE = """\
// The transliteration data below is derived from the deunicode crate:
//
// Copyright (c) 2017-2022 Kornel Lesinski <kornel@geekhood.net>
// Copyright (c) 2017-2022 Amit Chowdhury <amitc97@gmail.com>
//
// Redistribution and use in source and binary forms, with or without
// modification, are permitted provided that the following conditions are met:
//
// 1. Redistributions of source code must retain the above copyright notice,
//    this list of conditions and the following disclaimer.
//
// 2. Redistributions in binary form must reproduce the above copyright
//    notice, this list of conditions and the following disclaimer in the
//    documentation and/or other materials provided with the distribution.
//
// 3. Neither the name of the copyright holder nor the names of its
//    contributors may be used to endorse or promote products derived from
//    this software without specific prior written permission.
//
// THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS "AS IS"
// AND ANY EXPRESS OR IMPLIED WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE
// IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE
// ARE DISCLAIMED. IN NO EVENT SHALL THE COPYRIGHT HOLDER OR CONTRIBUTORS BE
// LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL, SPECIAL, EXEMPLARY, OR
// CONSEQUENTIAL DAMAGES (INCLUDING, BUT NOT LIMITED TO, PROCUREMENT OF
// SUBSTITUTE GOODS OR SERVICES; LOSS OF USE, DATA, OR PROFITS; OR BUSINESS
// INTERRUPTION) HOWEVER CAUSED AND ON ANY THEORY OF LIABILITY, WHETHER IN
// CONTRACT, STRICT LIABILITY, OR TORT (INCLUDING NEGLIGENCE OR OTHERWISE)
// ARISING IN ANY WAY OUT OF THE USE OF THIS SOFTWARE, EVEN IF ADVISED OF THE
// POSSIBILITY OF SUCH DAMAGE.
"""


def read_entries(data_dir):
    with open(os.path.join(data_dir, "src", "pointers.bin"), "rb") as f:
        pointers = f.read()
    with open(os.path.join(data_dir, "src", "mapping.txt"), "rb") as f:
        mapping = f.read()
    entries = []
    for cp in range(len(pointers) // 3):
        a, b, length = pointers[3 * cp : 3 * cp + 3]
        if length <= 2:
            text = bytes([a, b][:length])
        else:
            pos = a | (b << 8)
            text = mapping[pos : pos + length] if pos + length <= len(mapping) else None
        if text is not None and any(c >= 0x80 for c in text):
            sys.exit("gen_translit: non-ASCII text for U+%04X" % cp)
        entries.append(text)
    return entries


def c_string_piece(data):
    out = []
    for c in data:
        ch = chr(c)
        if ch in '"\\':
            out.append("\\" + ch)
        elif ch == "\n":
            out.append("\\n")
        elif ch == "?":
            out.append("\\?")  # no trigraph can form
        elif 0x20 <= c < 0x7F:
            out.append(ch)
        else:
            out.append("\\%03o" % c)
    return "".join(out)


def numbers(values, per_line):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join(str(v) for v in values[i : i + per_line]) + ",")
    return "\n".join(lines)


def main():
    data_dir = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/cargo/registry/deunicode-1.3.1"
    entries = read_entries(data_dir)

    text_ids = {}
    texts = []
    ids = []
    for cp in range(FIRST, LAST + 1):
        text = entries[cp] if cp < len(entries) else None
        if text is None:
            ids.append(MISSING)
            continue
        if text not in text_ids:
            text_ids[text] = len(texts)
            texts.append(text)
        ids.append(text_ids[text])
    if len(texts) >= MISSING:
        sys.exit("gen_translit: too many distinct texts for 16-bit numbers")

    while len(ids) % BLOCK:
        ids.append(MISSING)
    block_ids = {}
    blocks = []
    block_of = []
    for i in range(0, len(ids), BLOCK):
        block = tuple(ids[i : i + BLOCK])
        if block not in block_ids:
            block_ids[block] = len(blocks)
            blocks.append(block)
        block_of.append(block_ids[block])

    # Chunks of whole texts; each text's place is chunk << 24 | offset << 8 | length.
    chunks = [b""]
    places = []
    for text in texts:
        if len(text) > 0xFF:
            sys.exit("gen_translit: text too long for an 8-bit length")
        if len(chunks[-1]) + len(text) > CHUNK_LIMIT:
            chunks.append(b"")
        places.append((len(chunks) - 1) << 24 | len(chunks[-1]) << 8 | len(text))
        chunks[-1] += text
    if len(chunks) > 0xFF:
        sys.exit("gen_translit: too many chunks")

    out = sys.stdout
    out.write("// Generated by tools/gen_translit.py; do not edit.\n")
    out.write("//\n")
    out.write("// Unicode-to-ASCII transliteration for U+%04X to U+%04X, two-level:\n" % (FIRST, LAST))
    out.write("// TRANSLIT_BLOCK_OF[(cp - TRANSLIT_FIRST) >> TRANSLIT_BLOCK_BITS] names a block\n")
    out.write("// of TRANSLIT_BLOCKS; its entry is the number n of a text, or TRANSLIT_MISSING\n")
    out.write("// for a code point without a transliteration. TRANSLIT_TEXT_AT[n] is\n")
    out.write("// chunk << 24 | offset << 8 | length, the chunk one of TRANSLIT_CHUNKS.\n")
    out.write("// %d code points known, %d distinct texts (%d bytes), %d distinct blocks.\n"
              % (sum(1 for v in ids if v != MISSING), len(texts), sum(len(c) for c in chunks), len(blocks)))
    out.write("//\n")
    out.write(LICENCE)
    out.write("\n")
    out.write("inline constexpr char32_t TRANSLIT_FIRST = 0x%X;\n" % FIRST)
    out.write("inline constexpr char32_t TRANSLIT_LAST = 0x%X;\n" % LAST)
    out.write("inline constexpr unsigned TRANSLIT_BLOCK_BITS = %d;\n" % BLOCK_BITS)
    out.write("inline constexpr std::uint16_t TRANSLIT_MISSING = 0x%X;\n\n" % MISSING)

    for number, chunk in enumerate(chunks):
        out.write("inline constexpr char TRANSLIT_CHUNK_%d[] =\n" % number)
        for i in range(0, len(chunk), 72):
            out.write('    "%s"\n' % c_string_piece(chunk[i : i + 72]))
        out.write("    ;\n\n")
    out.write("inline constexpr const char* TRANSLIT_CHUNKS[] = {\n")
    out.write("".join("    TRANSLIT_CHUNK_%d,\n" % n for n in range(len(chunks))))
    out.write("};\n\n")

    out.write("inline constexpr std::uint32_t TRANSLIT_TEXT_AT[] = {\n")
    out.write(numbers(places, 8) + "\n};\n\n")
    out.write("inline constexpr std::uint16_t TRANSLIT_BLOCK_OF[] = {\n")
    out.write(numbers(block_of, 16) + "\n};\n\n")
    out.write("inline constexpr std::uint16_t TRANSLIT_BLOCKS[] = {\n")
    flat = [v for block in blocks for v in block]
    out.write(numbers(flat, 14) + "\n};\n")


if __name__ == "__main__":
    main()
