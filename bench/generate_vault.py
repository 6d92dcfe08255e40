#!/usr/bin/env python3
"""Generates a seeded synthetic vault of N notes for the end-to-end benchmark.

The vault looks like a personal knowledge base that grew over years: areas
and projects in folders one to four deep, a journal of daily notes, names with
spaces and non-ASCII letters, YAML frontmatter with tag lists and other keys,
headings at several levels, paragraphs, lists, task lists, tables, fenced
code, callouts and footnotes; references in every form ([[Note]],
[[Note#Heading]], [[Note#Heading|label]], [[folder/Note]], [[Note|label]]),
about 3 % of them to notes that do not exist; embeds of notes, of sections and
of pictures; PNG pictures and PDF documents beside the notes (a few KB to a
few hundred KB, so that copying them costs something); an ".export-ignore" at
the root and one in a subfolder, a hidden trash folder.

Output is a pure function of --seed and --notes: the same arguments give the
same bytes on every machine (one random.Random stream, consumed in a fixed
order; no dictionary or set order is relied on). Text is assembled from
pools of sentences and binaries from pools of blobs built once, so that
100,000 notes take seconds, not minutes.

Usage: generate_vault.py --notes N --seed S --out DIR [--force]
"""

import argparse
import multiprocessing
import os
import random
import shutil
import struct
import sys
import time
import zlib

# ---------------------------------------------------------------------------
# Vocabulary. Mostly English, as most vaults are, with the German, French,
# Spanish, Nordic and Portuguese words a multilingual note-taker uses.

WORDS = """
the a of and to in is for on with that as by this from at it be are or an
not we can was which more has have but all when one their will so how what
about into than its also over only new after most some other time like these
may first then very our because two any where them through just between both
each well should while those under same during before such many even without
idea note system garden soil water light seed project plan review draft week
month meeting paper chapter book reading summary question answer problem
result method data model index pattern habit routine energy focus attention
memory context version release server client request cache queue thread
budget invoice travel train ticket hotel recipe bread flour butter sugar
oven dough coffee tea kitchen library archive source reference link section
heading outline structure process workflow template checklist decision risk
goal metric baseline sprint backlog feature issue bug fix test build deploy
Übersicht Grundlage Küche Rezept Zusammenfassung Gedanke Aufgabe Fähigkeit
Straße Brötchen Frühstück schön groß über für Lösung Änderung
idée réunion étape café résumé théâtre forêt élève fenêtre hôpital
niño mañana canción corazón año señal diseño pequeño
økonomi kjøkken bøker dårlig smør blåbær
ação coração informação São João
""".split()

TITLE_WORDS = """
Garden Soil Compost Seeds Tomatoes Beans Orchard Irrigation Bees
Reading Books Papers Essays Notes Quotes Highlights Summaries
Project Roadmap Milestones Backlog Retrospective Planning Budget Invoices
Server Cache Queue Threads Database Indexing Deployment Monitoring Logging
Recipes Bread Sourdough Pastry Coffee Tea Soup Curry Dumplings
Travel Lisbon Kyoto Oslo Valparaíso Zürich Kraków Reykjavík Montréal
Health Sleep Running Cycling Climbing Yoga Habits Routines
Music Guitar Piano Harmony Rhythm Scales Chords Songs
Writing Drafts Outlines Characters Plot Dialogue Editing
Übersicht Grundlagen Küche Rezepte Gedanken Aufgaben Lösungen Änderungen
Idées Réunions Étapes Résumé Théâtre Forêt Café
Diseño Canciones Mañanas Señales Corazón
Økonomi Kjøkken Bøker Blåbær Smørbrød
Informação Ações Coração
Weekly Monthly Quarterly Annual Open Closed Active Someday
""".split()

TITLE_QUALIFIERS = [
    "notes", "overview", "ideas", "log", "checklist", "draft", "plan", "review",
    "questions", "references", "summary", "v2", "2023", "2024", "2025", "(old)",
    "– Zusammenfassung", "et idées", "y notas", "og tanker", "e ideias",
]

HEADINGS = [
    "Summary", "Key ideas", "Open questions", "Next steps", "Background",
    "Context", "Details", "Decisions", "Notes", "References", "Examples",
    "Problems", "Results", "Method", "Timeline", "People", "Links",
    "Ingredients", "Steps", "Variations", "Equipment", "Costs", "Risks",
    "Zusammenfassung", "Nächste Schritte", "Offene Fragen", "Überblick",
    "Étapes suivantes", "Résumé", "Idées clés", "Próximos pasos",
    "Preguntas abiertas", "Neste steg", "Åpne spørsmål", "Próximos passos",
    "What went well", "What to change", "Action items", "Reading list",
    "Highlights", "Quotes", "Takeaways", "Setup", "Configuration",
    "Troubleshooting", "FAQ", "Glossary", "Log", "Ideas for later",
]

TAGS = [
    "project", "area", "resource", "archive", "inbox", "todo", "done", "idea",
    "reading", "reading/books", "reading/papers", "reading/articles",
    "garden", "garden/vegetables", "garden/trees", "cooking", "cooking/bread",
    "travel", "travel/europe", "travel/asia", "health", "fitness", "music",
    "writing", "work", "work/meetings", "work/1on1", "work/planning",
    "software", "software/databases", "software/ops", "review/weekly",
    "review/monthly", "people", "finance", "home", "learning", "language",
    "küche", "lesen", "idée", "recette", "música", "økonomi", "draft",
    "evergreen", "seedling", "status/active", "status/paused", "status/done",
    "private", "public", "reference", "howto", "journal", "daily",
]

AREAS = [
    "Projects", "Areas", "Resources", "Archive", "Reading notes",
    "Recettes de cuisine", "Wissensbasis", "Työ ja projektit", "Café & Bar",
    "Zettelkasten", "Música", "Research", "Meetings", "Home and Garden",
]

FOLDER_WORDS = [
    "Garden", "Kitchen", "Küche", "Reading", "Papers", "Clients", "Client Ä",
    "Server migration", "Budget 2024", "Travel", "Japan 2023", "Lisboa",
    "Sourdough", "Health", "Running", "Guitar", "Writing", "Novel draft",
    "Infrastructure", "Databases", "Frontend", "Onboarding", "Team",
    "Hiring", "Finance", "Taxes", "House", "Renovation", "Car", "Bike",
    "Courses", "Statistics", "Linear algebra", "Philosophy", "History",
    "Économie", "Société", "Pâtisserie", "Jardín", "Música antigua",
    "Økonomi", "Fjellturer", "Ações", "São Paulo trip", "Old", "Misc",
    "Inbox", "Templates", "Reviews", "Quarterly", "Ideas", "Someday",
]

ATTACHMENT_FOLDERS = ["attachments", "Anhänge", "images", "pièces jointes"]

MONTHS = ["01 Januar", "02 Februar", "03 März", "04 April", "05 Mai", "06 Juni",
          "07 Juli", "08 August", "09 September", "10 Oktober", "11 November",
          "12 Dezember"]

CODE_SAMPLES = [
    ("python", "def fold(items, start=0):\n    total = start\n    for item in items:\n"
               "        total += item.weight\n    return total\n"),
    ("sh", "rsync -av --delete ~/notes/ /mnt/backup/notes/\nfind . -name '*.tmp' -delete\n"),
    ("sql", "SELECT author, count(*) AS n\nFROM books\nWHERE read_at >= '2024-01-01'\n"
            "GROUP BY author\nORDER BY n DESC;\n"),
    ("js", "const total = rows\n  .filter((r) => r.done)\n  .reduce((sum, r) => sum + r.minutes, 0);\n"),
    ("cpp", "for (const auto& entry : index) {\n  if (entry.second > limit) break;\n"
            "  out.push_back(entry.first);\n}\n"),
    ("yaml", "retries: 3\ntimeout: 30s\nhosts:\n  - alpha.internal\n  - beta.internal\n"),
    ("", "  500 g flour\n  350 g water\n  100 g starter\n   10 g salt\n"),
]

CALLOUT_KINDS = ["note", "tip", "warning", "info", "quote", "todo", "example"]

REF_PHRASES = [
    "See {r}.", "Related: {r}.", "This builds on {r}.", "Compare {r} with {r2}.",
    "More in {r}.", "(from {r})", "Siehe auch {r}.", "Voir {r}.", "Ver {r}.",
    "Background is in {r}, details in {r2}.", "I wrote about this in {r}.",
    "{r} has the numbers.", "Open question, see {r}.",
]

EXTERNAL_LINKS = [
    "[the manual](https://example.org/manual)",
    "[this talk](https://example.com/talks/2024/notes)",
    "<https://example.net/reading-list>",
    "[a thread](https://forum.example.org/t/12345)",
    "[Wikipedia](https://en.wikipedia.org/wiki/Compost)",
]

# Share of references that name a note which does not exist.
MISSING_REFERENCE_SHARE = 0.03


class Generator:
    """Plans the whole vault first (names, folders, headings, attachments), so
    that references can point at real headings of real notes, then writes it."""

    def __init__(self, seed, note_count):
        self.seed = seed
        self.rng = random.Random(seed)
        self.uniform = self.rng.random
        self.note_count = note_count
        self.folders = []          # relative folder paths, in creation order
        self.notes = []            # dicts: path, name, headings, daily
        self.basename_count = {}   # name -> how many notes have it
        self.note_paths = set()    # planned note paths, so none is planned twice
        self.pictures = []         # relative paths
        self.pdfs = []
        self.others = []           # (relative path, bytes)
        self.sentences = []
        self.png_pool = []
        self.pdf_pool = []

    # random.choice and randrange cost several Python calls each; these draw
    # from the same stream with one, which halves the run time.
    def below(self, n):
        return int(self.uniform() * n)

    def pick(self, seq):
        return seq[int(self.uniform() * len(seq))]

    # -- pools --------------------------------------------------------------

    def build_pools(self):
        rng = self.rng
        decorations = ["**{w}**", "*{w}*", "`{w}`", "_{w}_", "~~{w}~~"]
        for _ in range(4000):
            n = rng.randint(6, 20)
            words = [self.pick(WORDS) for _ in range(n)]
            words[0] = words[0][:1].upper() + words[0][1:]
            roll = rng.random()
            if roll < 0.15:
                i = rng.randrange(1, n)
                words[i] = self.pick(decorations).format(w=words[i])
            elif roll < 0.20:
                words.insert(rng.randrange(1, n), self.pick(EXTERNAL_LINKS))
            elif roll < 0.25:
                words.append("#" + self.pick(TAGS))
            end = self.pick([".", ".", ".", ".", "?", "!", ":"]) if roll >= 0.25 else "."
            self.sentences.append(" ".join(words) + end)
        # Picture and PDF sizes: log-uniform, so most are small and a few
        # are large, as in a real vault.
        for _ in range(48):
            self.png_pool.append(make_png(rng, int(2 ** rng.uniform(11, 17.2))))
        for _ in range(16):
            self.pdf_pool.append(make_pdf(rng, int(2 ** rng.uniform(14, 18.6))))

    # -- plan ---------------------------------------------------------------

    def plan(self):
        rng = self.rng
        n = self.note_count
        folder_target = max(4, n // 30)
        area_count = min(len(AREAS), max(2, 3 + n // 2000))
        areas = AREAS[:area_count]
        children = {}
        for a in areas:
            self.folders.append(a)
            children[a] = set()
        depth_of = {a: 1 for a in areas}
        while len(self.folders) < folder_target:
            parent = self.folders[self.below(len(self.folders))]
            if depth_of[parent] >= 4:
                continue
            name = self.pick(FOLDER_WORDS)
            if rng.random() < 0.3:
                name += " " + str(rng.randint(1, 99))
            if name in children[parent]:
                continue
            path = parent + "/" + name
            children[parent].add(name)
            children[path] = set()
            depth_of[path] = depth_of[parent] + 1
            self.folders.append(path)

        # The journal: daily notes under Journal/YEAR/MONTH (three deep).
        daily = n * 12 // 100
        day_index = 0
        for year in range(2019, 2027):
            if day_index >= daily:
                break
            for month in range(12):
                if day_index >= daily:
                    break
                folder = "Journal/%d/%s" % (year, MONTHS[month])
                self.folders.append(folder)
                for day in range(1, 29):
                    if day_index >= daily:
                        break
                    name = "%d-%02d-%02d" % (year, month + 1, day)
                    self.add_note(folder, name, daily=True)
                    day_index += 1
        if day_index:
            years = sorted({f.split("/")[1] for f in self.folders if f.startswith("Journal/")})
            self.folders[:0] = ["Journal"] + ["Journal/" + y for y in years]

        # A few notes at the top, the rest spread over the folders; a tenth of
        # the folders get an "Overview" note, so that name is ambiguous and
        # its references name the folder.
        for name in ["Home", "Inbox", "Weekly review template"]:
            if len(self.notes) < n:
                self.add_note("", name)
        plain_folders = [f for f in self.folders if not f.startswith("Journal")]
        for folder in plain_folders:
            if len(self.notes) < n and rng.random() < 0.1:
                self.add_note(folder, "Overview")
        while len(self.notes) < n:
            folder = plain_folders[self.below(len(plain_folders))]
            self.add_note(folder, self.new_title())

        # Pictures and PDFs: beside the notes or in an attachments folder of
        # the note's area.
        for kind, count, ext in (("picture", n // 8, ".png"), ("pdf", n // 40, ".pdf")):
            for i in range(count):
                folder = plain_folders[self.below(len(plain_folders))]
                if rng.random() < 0.5:
                    folder = folder.split("/")[0] + "/" + self.pick(ATTACHMENT_FOLDERS)
                if kind == "picture":
                    stem = self.pick(["screenshot %d-%02d-%02d %04d", "photo %d-%02d-%02d %04d",
                                       "diagram %d-%02d-%02d %04d", "Skizze %d-%02d-%02d %04d",
                                       "schéma %d-%02d-%02d %04d"])
                    name = stem % (rng.randint(2019, 2026), rng.randint(1, 12), rng.randint(1, 28), i)
                    self.pictures.append(folder + "/" + name + ext)
                else:
                    stem = self.pick(["%s handout %d", "%s paper %d", "Rechnung %s %d",
                                       "%s manual %d", "facture %s %d"])
                    name = stem % (self.pick(TITLE_WORDS), i)
                    self.pdfs.append(folder + "/" + name + ext)

    def add_note(self, folder, name, daily=False):
        """Plans the note `name` in `folder`; returns False, planning nothing,
        when that folder already has a note of that name."""
        rng = self.rng
        path = (folder + "/" if folder else "") + name + ".md"
        if path in self.note_paths:
            return False
        self.note_paths.add(path)
        count = self.pick([1, 2, 2, 3, 3, 3, 4, 5, 6, 8]) if not daily else self.pick([0, 1, 2])
        headings = []
        for _ in range(count):
            h = self.pick(HEADINGS)
            if h not in headings:
                headings.append(h)
        if not daily and rng.random() < 0.01:
            # The long tail: book notes and logs with dozens of sections.
            headings = ["Chapter %d" % i for i in range(1, rng.randint(12, 40))]
        self.basename_count[name] = self.basename_count.get(name, 0) + 1
        self.notes.append({"path": path, "name": name, "headings": headings, "daily": daily})
        return True

    def new_title(self):
        rng = self.rng
        while True:
            words = [self.pick(TITLE_WORDS) for _ in range(rng.randint(1, 3))]
            if rng.random() < 0.5:
                words.append(self.pick(TITLE_QUALIFIERS))
            title = " ".join(words)
            # Real vaults have unique names almost everywhere; a repeated
            # title gets a number, as a person would add.
            if title not in self.basename_count:
                return title
            if rng.random() < 0.02:
                return title  # the occasional true duplicate in another folder
            title += " " + str(rng.randint(2, 999))
            if title not in self.basename_count:
                return title

    # -- references -----------------------------------------------------------

    def reference_target(self, note):
        """The file part of a reference to `note`: its name, or its folder
        path when the name is ambiguous (and now and then anyway)."""
        rng = self.rng
        stem = note["path"][:-3]
        if self.basename_count[note["name"]] > 1 or rng.random() < 0.05:
            return stem
        if rng.random() < 0.03:
            return note["name"] + ".md"
        return note["name"]

    def reference(self):
        """One reference text in one of the forms a user writes."""
        rng = self.rng
        if rng.random() < MISSING_REFERENCE_SHARE:
            return "[[%s %s]]" % (self.pick(TITLE_WORDS), self.pick(["(to write)", "someday", "TODO", "idea"]))
        note = self.notes[self.below(len(self.notes))]
        target = self.reference_target(note)
        roll = rng.random()
        if roll < 0.45 or not note["headings"]:
            if roll < 0.15:
                return "[[%s|%s]]" % (target, self.pick(["this", "here", "the note", "that idea",
                                                         note["name"].lower(), "ici", "hier"]))
            return "[[%s]]" % target
        heading = self.pick(note["headings"])
        if roll < 0.75:
            return "[[%s#%s]]" % (target, heading)
        return "[[%s#%s|%s]]" % (target, heading, self.pick(["see here", heading.lower(), "this part",
                                                            "the details", "más", "mehr dazu"]))

    def paragraph(self, refs):
        rng = self.rng
        parts = [self.sentences[self.below(len(self.sentences))] for _ in range(rng.randint(1, 6))]
        for _ in range(refs):
            phrase = self.pick(REF_PHRASES).format(r=self.reference(), r2=self.reference())
            parts.insert(self.below(len(parts) + 1), phrase)
        if rng.random() < 0.2 and len(parts) > 2:
            # A soft line break inside the paragraph.
            i = rng.randrange(1, len(parts))
            parts[i] = "\n" + parts[i]
        return " ".join(parts).replace(" \n", "\n")

    # -- note text ------------------------------------------------------------

    def frontmatter(self, note):
        rng = self.rng
        lines = ["---"]
        if rng.random() < 0.3:
            lines.append("title: " + yaml_quote(note["name"]))
        date = "%d-%02d-%02d" % (rng.randint(2019, 2026), rng.randint(1, 12), rng.randint(1, 28))
        if note["daily"]:
            date = note["name"]
        lines.append("created: " + date)
        tags = rng.sample(TAGS, rng.randint(1, 4))
        if note["daily"]:
            tags = ["journal", "daily"] + tags[:1]
        roll = rng.random()
        if roll < 0.55:
            lines.append("tags:")
            lines.extend("  - " + t for t in tags)
        elif roll < 0.9:
            lines.append("tags: [" + ", ".join(tags) + "]")
        else:
            lines.append("tags: " + tags[0])
        if rng.random() < 0.2:
            lines.append("aliases:")
            lines.append("  - " + yaml_quote(note["name"].lower()))
        if rng.random() < 0.4:
            lines.append("status: " + self.pick(["draft", "active", "done", "paused", "evergreen"]))
        if rng.random() < 0.15:
            lines.append("rating: %d" % rng.randint(1, 5))
        if rng.random() < 0.1:
            lines.append("source: https://example.org/item/%d" % rng.randint(1, 99999))
        if rng.random() < 0.1:
            lines.append('related: "%s"' % self.reference())
        if rng.random() < 0.05:
            lines.append("publish: false")
        lines.append("---")
        return "\n".join(lines) + "\n"

    def block(self, note, pictures_here):
        """One block of a section, chosen with the frequencies of real notes."""
        rng = self.rng
        roll = rng.random()
        if roll < 0.50:
            return self.paragraph(self.pick([0, 0, 1, 1, 1, 2, 3]))
        if roll < 0.62:
            items = []
            for _ in range(rng.randint(2, 7)):
                item = "- " + self.sentences[self.below(len(self.sentences))]
                if rng.random() < 0.25:
                    item += " " + self.reference()
                items.append(item)
                if rng.random() < 0.15:
                    items.append("    - " + self.sentences[self.below(len(self.sentences))])
            return "\n".join(items)
        if roll < 0.67:
            return "\n".join("%d. %s" % (i + 1, self.sentences[self.below(len(self.sentences))])
                             for i in range(rng.randint(2, 5)))
        if roll < 0.73:
            return "\n".join("- [%s] %s" % (self.pick([" ", " ", "x"]),
                                            short_sentence(self.sentences[self.below(len(self.sentences))]))
                             for _ in range(rng.randint(2, 6)))
        if roll < 0.77:
            cols = rng.randint(2, 4)
            header = ["Item", "Amount", "Notes", "Status", "Owner", "Menge"][:cols]
            rows = ["| " + " | ".join(header) + " |", "|" + "|".join([" --- "] * cols) + "|"]
            for _ in range(rng.randint(2, 8)):
                cells = [self.pick(TITLE_WORDS), str(rng.randint(1, 500)),
                         self.pick(WORDS), self.pick(["ok", "todo", "done", "✓"])][:cols]
                while len(cells) < cols:
                    cells.append(self.pick(WORDS))
                rows.append("| " + " | ".join(cells) + " |")
            return "\n".join(rows)
        if roll < 0.81:
            lang, code = CODE_SAMPLES[self.below(len(CODE_SAMPLES))]
            return "```" + lang + "\n" + code + "```"
        if roll < 0.85:
            kind = self.pick(CALLOUT_KINDS)
            body = self.sentences[self.below(len(self.sentences))]
            return "> [!%s] %s\n> %s" % (kind, self.pick(["Remember", "Careful", "Tip", "Achtung", ""]), body)
        if roll < 0.87:
            return "> " + self.sentences[self.below(len(self.sentences))]
        if roll < 0.92 and self.pictures:
            if pictures_here and rng.random() < 0.6:
                pic = pictures_here[self.below(len(pictures_here))]
            else:
                pic = self.pictures[self.below(len(self.pictures))]
            name = pic.rsplit("/", 1)[1]
            return "![[%s]]" % name if rng.random() < 0.9 else "![[%s|%d]]" % (name, self.pick([300, 480, 640]))
        if roll < 0.95:
            target = self.notes[self.below(len(self.notes))]
            if target is note:
                return self.paragraph(1)
            if target["headings"] and rng.random() < 0.5:
                return "![[%s#%s]]" % (self.reference_target(target), self.pick(target["headings"]))
            return "![[%s]]" % self.reference_target(target)
        if roll < 0.97 and self.pdfs:
            pdf = self.pdfs[self.below(len(self.pdfs))]
            name = pdf.rsplit("/", 1)[1]
            return ("![[%s]]" if rng.random() < 0.3 else "The handout: [[%s]].") % name
        if roll < 0.98:
            return "---"
        return self.paragraph(4)

    def note_text(self, note, pictures_here):
        rng = self.rng
        out = []
        if rng.random() < 0.88:
            out.append(self.frontmatter(note))
        if rng.random() < 0.02:
            return "".join(out)  # an empty note, only frontmatter or nothing
        if rng.random() < 0.4:
            out.append("# " + note["name"] + "\n\n")
        footnotes = []
        for _ in range(self.pick([0, 1, 1, 2])):
            out.append(self.block(note, pictures_here) + "\n\n")
        level = 2
        for heading in note["headings"]:
            out.append("#" * level + " " + heading + "\n\n")
            for _ in range(self.pick([1, 1, 2, 2, 3, 4])):
                text = self.block(note, pictures_here)
                if rng.random() < 0.05 and not text.startswith(("```", "|", "![[")):
                    footnotes.append(len(footnotes) + 1)
                    text += "[^%d]" % len(footnotes)
                out.append(text + "\n\n")
            # Headings go one level deeper now and then and back up again.
            level = max(2, min(4, level + self.pick([-1, 0, 0, 1])))
        for n in footnotes:
            out.append("[^%d]: %s\n" % (n, self.sentences[self.below(len(self.sentences))]))
        text = "".join(out)
        if not text.endswith("\n"):
            text += "\n"
        elif text.endswith("\n\n"):
            text = text[:-1]
        return text

    # -- write ----------------------------------------------------------------

    def reseed(self, key):
        """Starts the random stream named `key` (a text, hashed the same way on
        every machine): each note has its own, so notes can be written in
        any order, by any number of processes, with the same bytes."""
        self.rng = random.Random(key)
        self.uniform = self.rng.random

    def write_notes(self, root, start, stop):
        """Writes notes start..stop-1; returns the bytes written."""
        total = 0
        for i in range(start, stop):
            note = self.notes[i]
            self.reseed("%d/note/%d" % (self.seed, i))
            folder = note["path"].rsplit("/", 1)[0] if "/" in note["path"] else ""
            data = self.note_text(note, self.pictures_by_folder.get(folder, [])).encode("utf-8")
            with open(os.path.join(root, note["path"]), "wb") as f:
                f.write(data)
            total += len(data)
        return total

    def write(self, root, jobs):
        dirs = {n["path"].rsplit("/", 1)[0] for n in self.notes if "/" in n["path"]}
        dirs.update(p.rsplit("/", 1)[0] for p in self.pictures + self.pdfs)
        for rel in sorted(dirs):
            os.makedirs(os.path.join(root, rel), exist_ok=True)
        self.pictures_by_folder = {}
        for pic in self.pictures:
            self.pictures_by_folder.setdefault(pic.rsplit("/", 1)[0], []).append(pic)

        # Chunks of 1,000 notes: few enough for the pool's overhead not to
        # show, many enough to keep every process busy to the end.
        chunk = 1000
        ranges = [(i, min(i + chunk, len(self.notes))) for i in range(0, len(self.notes), chunk)]
        total = 0
        if jobs <= 1 or len(ranges) == 1:
            for start, stop in ranges:
                total += self.write_notes(root, start, stop)
        else:
            with multiprocessing.Pool(jobs, initializer=_worker_init, initargs=(self, root)) as pool:
                for written in pool.imap_unordered(_worker_write, ranges):
                    total += written

        self.reseed("%d/attachments" % self.seed)
        for rel in self.pictures:
            blob = self.png_pool[self.below(len(self.png_pool))]
            with open(os.path.join(root, rel), "wb") as f:
                f.write(blob)
            total += len(blob)
        for rel in self.pdfs:
            blob = self.pdf_pool[self.below(len(self.pdf_pool))]
            with open(os.path.join(root, rel), "wb") as f:
                f.write(blob)
            total += len(blob)

        def ensure_dir(rel):
            os.makedirs(os.path.join(root, rel), exist_ok=True)

        total += self.write_extras(root, ensure_dir)
        return total

    def write_extras(self, root, ensure_dir):
        """Ignore files, the private and drafts folders they exclude, a hidden
        trash folder, scratch files."""
        rng = self.rng
        files = []
        files.append((".export-ignore", "# Not for export\nprivate/\n*.tmp\n"))
        for i in range(3):
            files.append(("Areas/private/Passwords hint %d.md" % i,
                          "---\ntags: [private]\n---\nNothing to see %d.\n" % i))
        files.append(("Areas/private/Health insurance.md", "# Health insurance\n\nPolicy notes.\n"))
        projects = "Projects"
        files.append((projects + "/.export-ignore", "drafts/\n"))
        for i in range(max(2, self.note_count // 2000)):
            files.append((projects + "/drafts/Unfinished %d.md" % i,
                          "# Unfinished %d\n\n%s See [[Home]].\n" % (i, self.sentences[i % len(self.sentences)])))
        for i in range(max(1, self.note_count // 5000)):
            files.append(("Inbox scratch %d.tmp" % i, "scratch %d\n" % i))
            files.append((".trash/Deleted note %d.md" % i, "Deleted %d, links to [[Home]].\n" % i))
        files.append((".config/workspace.json", '{"open": ["Home.md"], "theme": "light"}\n'))
        files.append(("Resources/reading-log.csv", "date,title,pages\n" + "".join(
            "2024-%02d-%02d,%s,%d\n" % (rng.randint(1, 12), rng.randint(1, 28), self.pick(TITLE_WORDS),
                                        rng.randint(40, 600)) for _ in range(200))))
        total = 0
        for rel, text in files:
            if "/" in rel:
                ensure_dir(rel.rsplit("/", 1)[0])
            data = text.encode("utf-8")
            with open(os.path.join(root, rel), "wb") as f:
                f.write(data)
            total += len(data)
        return total


_worker_state = None


def _worker_init(generator, root):
    global _worker_state
    _worker_state = (generator, root)


def _worker_write(note_range):
    generator, root = _worker_state
    return generator.write_notes(root, note_range[0], note_range[1])


def short_sentence(text):
    """`text` cut at a word boundary to at most 60 characters: a task item."""
    if len(text) <= 60:
        return text
    return text[:60].rsplit(" ", 1)[0]


def yaml_quote(text):
    """`text` as a YAML scalar: plain when that is safe, double-quoted otherwise."""
    if text and all(c.isalnum() or c in " -_." for c in text) and not text[0].isdigit():
        return text
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def make_png(rng, size):
    """A valid RGB PNG of roughly `size` bytes: a gradient with noisy rows, so
    the deflate stream does not shrink to nothing."""
    side = max(8, int((size / 3) ** 0.5))
    noise_rows = side * 3 // 4
    rows = []
    for y in range(side):
        if y < noise_rows:
            rows.append(b"\x00" + rng.randbytes(side * 3))
        else:
            rows.append(b"\x00" + bytes((x * 7 + y) & 0xFF for x in range(side * 3)))
    raw = b"".join(rows)
    ihdr = struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) +
            png_chunk(b"IDAT", zlib.compress(raw, 1)) + png_chunk(b"IEND", b""))


def make_pdf(rng, size):
    """A valid one-page PDF of roughly `size` bytes: a text page and an
    embedded compressed image stream that carries the bulk."""
    side = max(8, int((size / 3) ** 0.5))
    image = zlib.compress(rng.randbytes(side * side * 3), 1)
    text = b"BT /F1 18 Tf 72 720 Td (Handout) Tj ET\nq 200 0 0 200 72 400 cm /Im1 Do Q\n"
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(text) + text + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
        b"/BitsPerComponent 8 /Filter /FlateDecode /Length %d >>\nstream\n" % (side, side, len(image))
        + image + b"\nendstream",
    ]
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


def main():
    parser = argparse.ArgumentParser(description="Generate a seeded synthetic vault.")
    parser.add_argument("--notes", type=int, required=True, help="number of notes")
    parser.add_argument("--seed", type=int, default=1, help="random seed (default 1)")
    parser.add_argument("--out", required=True, help="directory to create the vault in")
    parser.add_argument("--force", action="store_true", help="replace DIR if it exists")
    parser.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1),
                        help="processes writing notes (default: processors, at most 8); "
                             "the output does not depend on it")
    parser.add_argument("--quiet", action="store_true", help="print nothing on success")
    args = parser.parse_args()
    if args.notes < 1:
        parser.error("--notes must be at least 1")
    if os.path.lexists(args.out):
        if not args.force:
            print("generate_vault: %s exists (use --force to replace it)" % args.out, file=sys.stderr)
            return 1
        shutil.rmtree(args.out)
    start = time.monotonic()
    gen = Generator(args.seed, args.notes)
    gen.build_pools()
    gen.plan()
    os.makedirs(args.out)
    total = gen.write(args.out, args.jobs)
    if not args.quiet:
        print("generate_vault: %d notes, %d pictures, %d PDFs, %d folders, %.1f MB in %s (%.1f s)" % (
            len(gen.notes), len(gen.pictures), len(gen.pdfs), len(gen.folders), total / 1e6, args.out,
            time.monotonic() - start))
    return 0


if __name__ == "__main__":
    sys.exit(main())
