#!/usr/bin/env python3
"""Whole-run benchmark: generated glossaries through every front end.

For each glossary (about 10,000, 1,000,000 and 5,000,000 realistic entries,
and a damaged one: the 1,000,000-entry stream with 1,000,000 non-block bytes
in a row) it times, each in a process of its own:

  inflate   the member alone with plain zlib, 32 KB chunks, output dropped
  headless  PerformUnpackRun with a counting view (bench_tool headless)
  cli       glossmill-cli FILE, standard output to /dev/null
  window    the window's run, offscreen (window_run; the click alone)
  tab       glossmill-cli --to tab FILE (the complete mode; the narrow
            glossary and the real one only)
  jsonl     glossmill-cli --to jsonl FILE (likewise)
  pyglossary  Debian's pyglossary converting the real glossary to its
            Tabfile format, when installed, beside `tab`
  stardict, dsl, mdict  glossmill-cli --to stardict|dsl|mdict FILE (the
            dictionary formats; the clean glossary and the real one)
  pyglossary-stardict  Debian's pyglossary writing StarDict (with Debian's
            dictzip, so that it compresses too), beside `stardict`

then the converter window (convert_window_run: glossmill-convert's window
offscreen, the click on Convert to the summary, StarDict ticked alone)
beside glossmill-cli --to stardict -j 2 (the whole process) on the real
glossaries all at once, and on the narrow glossary with a 10 ms timer
probe of the window's event loop (its longest gap, worst of the runs)

with the peak resident memory of each process (wait4 of the child, started
from bench_tool's small launcher),
then checks the targets. Times are the best of --repeat runs; the spread
(worst run) is printed beside. Outputs go beside each glossary, in a real
directory under the build tree.

Usage: whole_runs.py --build BUILD_DIR [--repeat N] [--quick]
"""

import argparse
import hashlib
import json
import os
import shutil
import subprocess
import sys
import time

MIB = 1024 * 1024

# name, entries, non-block bytes in a row. The "-narrow" ones hold code 1A
# where the others hold 1B (bench_tool generate-narrow): the complete mode
# reads 1B blocks in the wide entry layout, so its runs take these, where
# it reads every entry.
GLOSSARIES = [
    ("10k", 10_000, 0),
    ("1m", 1_000_000, 0),
    ("1m-damaged", 1_000_000, 1_000_000),
    ("5m", 5_000_000, 0),
    ("1m-narrow", 1_000_000, 0),
]
QUICK_GLOSSARIES = [
    ("10k", 10_000, 0),
    ("100k", 100_000, 0),
    ("100k-damaged", 100_000, 100_000),
    ("100k-narrow", 100_000, 0),
]
CORPUS_FILE = "ar-en-large.bgl"  # the largest real glossary, when present


def raise_if_failed(command, status, err):
    if status != 0:
        sys.exit("failed (%d): %s\n%s" % (status, " ".join(command),
                                          err.decode(errors="replace")))


def measure(tool, command, env=None, quiet=False, accept_status=None):
    """Runs `command` once from bench_tool's launcher; returns (wall
    seconds, what it printed, peak RSS in bytes). `accept_status` is an exit
    status besides 0 that counts as a finished run."""
    launcher = [tool, "measure"] + (["--quiet"] if quiet else [])
    if accept_status is not None:
        launcher += ["--accept-status", str(accept_status)]
    child = subprocess.run(launcher + command, capture_output=True, env=env,
                           stdin=subprocess.DEVNULL)
    raise_if_failed(command, child.returncode, child.stderr)
    lines = child.stdout.decode().splitlines()
    fields = dict(f.split("=") for f in lines[-1].split())
    return (float(fields["wall"]), "\n".join(lines[:-1]),
            int(fields["maxrss"]))


def seconds_printed(out):
    for field in out.split():
        if field.startswith("seconds="):
            return float(field[len("seconds="):])
    return None


def source_digest(root):
    digest = hashlib.sha256()
    for path in ("testing/glossary_builder.cpp", "bench/bench_tool.cpp"):
        with open(os.path.join(root, path), "rb") as source:
            digest.update(source.read())
    return digest.hexdigest()[:12]


def prepare(build, work, root, glossaries):
    """Generates the glossaries (kept while the generator is unchanged)."""
    tool = os.path.join(build, "bench", "bench_tool")
    digest = source_digest(root)
    prepared = []
    for name, entries, invalid in glossaries:
        folder = os.path.join(work, name)
        path = os.path.join(folder, name + ".bgl")
        info_path = os.path.join(folder, "generated.json")
        info = None
        if os.path.exists(info_path) and os.path.exists(path):
            with open(info_path) as f:
                info = json.load(f)
            if info.get("digest") != digest:
                info = None
        if info is None:
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
            print("generating %s (%d entries%s) ..." %
                  (name, entries,
                   ", %d non-block bytes" % invalid if invalid else ""),
                  file=sys.stderr, flush=True)
            command = [tool, "generate-narrow" if name.endswith("-narrow")
                       else "generate", path, str(entries)]
            if invalid:
                command.append(str(invalid))
            _, out, _ = measure(tool, command)
            fields = dict(f.split("=") for f in out.split())
            info = {"digest": digest, "entries": entries, "invalid": invalid,
                    "decompressed": int(fields["decompressed"]),
                    "file": int(fields["file"])}
            with open(info_path, "w") as f:
                json.dump(info, f)
        info["name"] = name
        info["path"] = path
        prepared.append(info)
    return prepared


def corpus_dir(root):
    """The real glossaries' folder: $GLOSSMILL_CORPUS_DIR, else the one
    beside the source tree (as CMake's GLOSSMILL_CORPUS_DIR)."""
    return os.environ.get("GLOSSMILL_CORPUS_DIR") or \
        os.path.join(root, "..", "shared", "corpus", "real")


def prepare_corpus(work, root):
    source = os.path.join(corpus_dir(root), CORPUS_FILE)
    if not os.path.exists(source):
        return None
    folder = os.path.join(work, "real")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, CORPUS_FILE)
    if not os.path.lexists(path):
        # A link: the outputs go beside it, here, and the file is not copied.
        os.symlink(os.path.abspath(source), path)
    return {"name": "real " + CORPUS_FILE[:-4], "path": path,
            "entries": None, "invalid": 0,
            "file": os.path.getsize(path), "decompressed": None}


def run_glossary(build, glossary, repeat, complete):
    """Times every step on `glossary`; `complete` adds the complete mode's
    steps (and pyglossary beside them on a real glossary)."""
    tool = os.path.join(build, "bench", "bench_tool")
    cli = os.path.join(build, "cli", "glossmill-cli")
    window = os.path.join(build, "bench", "window_run")
    path = glossary["path"]
    window_env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    # The complete mode's outputs go into a folder of their own beside the
    # glossary.
    converted = os.path.join(os.path.dirname(path), "converted")
    os.makedirs(converted, exist_ok=True)
    steps = [
        ("inflate", [tool, "inflate", path], None, False, False),
        ("headless", [tool, "headless", path], None, False, False),
        ("cli", [cli, path], None, False, True),
    ]
    if glossary["name"].endswith("-narrow"):
        # Here for the complete mode only, against the unpack run.
        steps = [steps[2]]
    elif os.path.exists(window):
        steps.append(("window", [window, path], window_env, True, False))
    if complete:
        for fmt in ("tab", "jsonl"):
            steps.append((fmt, [cli, "--to", fmt, "-j", "1", "-o", converted,
                                path], None, False, False))
        pyglossary = shutil.which("pyglossary")
        if glossary["name"].startswith("real") and pyglossary:
            steps.append(("pyglossary",
                          [pyglossary, path,
                           os.path.join(converted, "pyglossary.txt"),
                           "--write-format=Tabfile"], None, False, False))
        for fmt in DICTIONARY_FORMATS:
            steps.append((fmt, [cli, "--to", fmt, "-j", "1", "-o", converted,
                                path], None, False, False))
        if glossary["name"].startswith("real") and pyglossary:
            pyg_folder = os.path.join(converted, "pyglossary-stardict")
            os.makedirs(pyg_folder, exist_ok=True)
            steps.append(("pyglossary-stardict",
                          [pyglossary, path,
                           os.path.join(pyg_folder, "words.ifo"),
                           "--write-format=Stardict"], None, False, False))
    results = {}
    for name, command, env, own_clock, quiet in steps:
        times = []
        peak = 0
        for _ in range(repeat):
            # The unpack run ends in status 4 when it could not read all.
            wall, out, rss = measure(
                tool, command, env, quiet,
                accept_status=None if name in ("tab", "jsonl") else 4)
            if name == "inflate" and glossary["decompressed"] is None:
                fields = dict(f.split("=") for f in out.split())
                glossary["decompressed"] = int(fields["decompressed"])
            # The window's process also starts and ends Qt; the run is the
            # click, which it times itself.
            times.append(seconds_printed(out) if own_clock else wall)
            peak = max(peak, rss)
        results[name] = {"best": min(times), "worst": max(times),
                         "rss": peak}
    return results


def convert_window_runs(build, work, corpus_dir, narrow, repeat):
    """The converter window beside the command line: every real glossary
    in `corpus_dir` to StarDict, then the `narrow` glossary; returns
    {"real-cli", "real-window", "narrow-window"} results, the window's with
    "gap" (the longest gap of its event loop, worst of the runs). Empty
    when the window was not built."""
    tool = os.path.join(build, "bench", "bench_tool")
    cli = os.path.join(build, "cli", "glossmill-cli")
    window = os.path.join(build, "bench", "convert_window_run")
    if not os.path.exists(window):
        return {}
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    real = []
    if corpus_dir and os.path.isdir(corpus_dir):
        real = sorted(os.path.join(corpus_dir, name)
                      for name in os.listdir(corpus_dir)
                      if name.lower().endswith(".bgl"))
    runs = []
    if real:
        runs.append(("real-cli", [cli, "--to", "stardict", "-j", "2", "-o",
                                  None] + real, None, False))
        runs.append(("real-window", [window, None] + real, env, True))
    if narrow is not None:
        runs.append(("narrow-window", [window, None, narrow["path"]], env,
                     True))
    results = {}
    for name, command, run_env, own_clock in runs:
        out = os.path.join(work, "converter-window", name)
        times, gaps, peak = [], [], 0
        for _ in range(repeat):
            # A folder emptied for each run: every output is new.
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            filled = [out if part is None else part for part in command]
            wall, printed, rss = measure(tool, filled, run_env,
                                         not own_clock)
            if own_clock:
                fields = dict(f.split("=") for f in printed.split())
                times.append(float(fields["seconds"]))
                gaps.append(float(fields["longest_gap"]))
            else:
                times.append(wall)
            peak = max(peak, rss)
        results[name] = {"best": min(times), "worst": max(times), "rss": peak,
                         "files": len(real)}
        if gaps:
            results[name]["gap"] = max(gaps)
    return results


# The dictionary formats and how many times the unpack run each may take.
DICTIONARY_FORMATS = ("stardict", "dsl", "mdict", "mdx")
DICTIONARY_LIMITS = {"stardict": 6.0, "dsl": 5.0, "mdict": 4.0, "mdx": 4.0}


def mdx_read_back(glossary):
    """Reads the .mdx written for `glossary` back with pyglossary: a check
    line, PASS when it reads a record for every headword of the glossary,
    n/a without pyglossary."""
    pyglossary = shutil.which("pyglossary")
    stem = os.path.splitext(os.path.basename(glossary["path"]))[0]
    folder = os.path.join(os.path.dirname(glossary["path"]), "converted")
    text = "pyglossary reads the .mdx back, %s" % glossary["name"]
    if not pyglossary:
        return ("n/a ", text, "pyglossary not installed (Debian package "
                "python3-pyglossary)")
    out = os.path.join(folder, "pyglossary-mdx.txt")
    child = subprocess.run(
        [pyglossary, os.path.join(folder, stem + ".mdx"), out,
         "--read-format=OctopusMdict", "--write-format=Tabfile"],
        capture_output=True, stdin=subprocess.DEVNULL)
    if child.returncode != 0 or not os.path.exists(out):
        return ("FAIL", text, "status %d" % child.returncode)
    with open(out, encoding="utf-8", errors="replace") as f:
        read = sum(1 for line in f if not line.startswith("##"))
    # The headwords the glossary holds, from the JSON Lines output of the
    # same run: each distinct one is one record of the .mdx.
    terms = set()
    with open(os.path.join(folder, stem + ".jsonl"), encoding="utf-8") as f:
        for line in f:
            entry = json.loads(line)
            if entry.get("term", "").strip():
                terms.add(entry["term"].strip())
    return ("PASS" if read == len(terms) else "FAIL", text,
            "%d headwords read, %d in the glossary" % (read, len(terms)))


def fmt_seconds(result):
    if result is None:
        return "-"
    return "%.3f (%.3f)" % (result["best"], result["worst"])


def fmt_mib(result):
    return "-" if result is None else "%.1f" % (result["rss"] / MIB)


def print_table(rows):
    header = ["glossary", "entries", "file MB", "data MB", "inflate s",
              "headless s", "cli s", "window s", "tab s", "jsonl s",
              "RSS inflate", "RSS headless", "RSS cli", "RSS window",
              "RSS tab", "RSS jsonl"]
    table = [header]
    for glossary, results in rows:
        table.append([
            glossary["name"],
            "-" if glossary["entries"] is None else
            "{:,}".format(glossary["entries"]),
            "%.1f" % (glossary["file"] / MIB),
            "%.1f" % (glossary["decompressed"] / MIB),
            fmt_seconds(results.get("inflate")),
            fmt_seconds(results.get("headless")),
            fmt_seconds(results.get("cli")),
            fmt_seconds(results.get("window")),
            fmt_seconds(results.get("tab")),
            fmt_seconds(results.get("jsonl")),
            fmt_mib(results.get("inflate")),
            fmt_mib(results.get("headless")),
            fmt_mib(results.get("cli")),
            fmt_mib(results.get("window")),
            fmt_mib(results.get("tab")),
            fmt_mib(results.get("jsonl")),
        ])
    widths = [max(len(row[i]) for row in table) for i in range(len(header))]
    for index, row in enumerate(table):
        print("  ".join(cell.rjust(widths[i]) if i else cell.ljust(widths[i])
                        for i, cell in enumerate(row)))
        if index == 0:
            print("  ".join("-" * w for w in widths))


def check_targets(rows, clean, damaged, large, narrow, converter):
    by_name = {glossary["name"]: (glossary, results)
               for glossary, results in rows}
    checks = []

    def best(name, step):
        result = by_name[name][1].get(step)
        return None if result is None else result["best"]

    def add(text, value, limit, unit="", at_least=False):
        if value is None:
            checks.append(("n/a ", text, "not measured"))
            return
        passed = value >= limit if at_least else value <= limit
        mark = "PASS" if passed else "FAIL"
        checks.append((mark, text, "%.2f%s (%s %.2f%s)" %
                       (value, unit, "at least" if at_least else "limit",
                        limit, unit)))

    if clean in by_name:
        add("cli / inflate, %s" % clean,
            best(clean, "cli") / best(clean, "inflate"), 1.3)
    for glossary, results in rows:
        if glossary["name"].startswith("real"):
            continue
        limit = (glossary["file"] + 1.05 * glossary["decompressed"] +
                 16 * MIB) / MIB
        add("cli peak RSS, %s: file + 1.05 x data + 16 MiB" %
            glossary["name"], results["cli"]["rss"] / MIB, limit, " MiB")
    if clean in by_name and best(clean, "window") is not None:
        add("window / cli, %s" % clean,
            best(clean, "window") / best(clean, "cli"), 2.0)
    if damaged in by_name and clean in by_name:
        add("cli damaged / cli clean, %s" % damaged,
            best(damaged, "cli") / best(clean, "cli"), 3.0)
        if best(damaged, "window") is not None:
            add("window / cli, %s" % damaged,
                best(damaged, "window") / best(damaged, "cli"), 2.0)
        lines = by_name[damaged][0]["invalid"]
        for step in ("cli", "window"):
            d = by_name[damaged][1].get(step)
            c = by_name[clean][1].get(step)
            if d and c:
                checks.append(("info", "%s memory per INVALID line" % step,
                               "%.1f bytes ((%.1f - %.1f) MiB / %d lines)" %
                               ((d["rss"] - c["rss"]) / lines, d["rss"] / MIB,
                                c["rss"] / MIB, lines)))
    if large in by_name and clean in by_name:
        add("cli %s / cli %s" % (large, clean),
            best(large, "cli") / best(clean, "cli"), 5.5)
    for glossary, results in rows:
        for fmt in ("tab", "jsonl"):
            if fmt not in results:
                continue
            name = glossary["name"]
            if name == narrow:
                add("--to %s / cli, %s" % (fmt, name),
                    best(name, fmt) / best(name, "cli"), 4.0)
            limit = (glossary["file"] + 2 * glossary["decompressed"] +
                     64 * MIB) / MIB
            add("--to %s peak RSS, %s: file + 2 x data + 64 MiB" % (fmt, name),
                results[fmt]["rss"] / MIB, limit, " MiB")
        if glossary["name"].startswith("real") and "tab" in results:
            if "pyglossary" in results:
                add("pyglossary Tabfile / --to tab, %s" % glossary["name"],
                    results["pyglossary"]["best"] / results["tab"]["best"],
                    10.0, " x", at_least=True)
                checks.append(("info", "pyglossary Tabfile, %s" %
                               glossary["name"], "%s s, peak %s MiB" %
                               (fmt_seconds(results["pyglossary"]),
                                fmt_mib(results["pyglossary"]))))
            else:
                checks.append(("n/a ", "pyglossary Tabfile / --to tab",
                               "pyglossary not installed (Debian package "
                               "python3-pyglossary); not compared"))
    for glossary, results in rows:
        name = glossary["name"]
        for fmt in DICTIONARY_FORMATS:
            if fmt not in results:
                continue
            checks.append(("info", "--to %s, %s" % (fmt, name),
                           "%s s, peak %s MiB" % (fmt_seconds(results[fmt]),
                                                 fmt_mib(results[fmt]))))
            # The dictionary formats run on the narrow glossary, beside its
            # own unpack run.
            if name == narrow:
                add("--to %s / cli, %s" % (fmt, name),
                    best(name, fmt) / best(name, "cli"),
                    DICTIONARY_LIMITS[fmt])
            limit = (glossary["file"] + 2 * glossary["decompressed"] +
                     64 * MIB) / MIB
            if fmt == "mdx":
                checks.append(mdx_read_back(glossary))
            add("--to %s peak RSS, %s: file + 2 x data + 64 MiB" %
                (fmt, name), results[fmt]["rss"] / MIB, limit, " MiB")
        if name.startswith("real") and "stardict" in results:
            if "pyglossary-stardict" in results:
                add("pyglossary Stardict / --to stardict, %s" % name,
                    results["pyglossary-stardict"]["best"] /
                    results["stardict"]["best"], 10.0, " x", at_least=True)
                checks.append(("info", "pyglossary Stardict, %s" % name,
                               "%s s, peak %s MiB" %
                               (fmt_seconds(results["pyglossary-stardict"]),
                                fmt_mib(results["pyglossary-stardict"]))))
            else:
                checks.append(("n/a ", "pyglossary Stardict / --to stardict",
                               "pyglossary not installed (Debian package "
                               "python3-pyglossary); not compared"))
    if "real-window" in converter and "real-cli" in converter:
        cli_run, window_run = converter["real-cli"], converter["real-window"]
        add("converter window / --to stardict -j 2, %d real glossaries" %
            cli_run["files"], window_run["best"] / cli_run["best"], 1.2)
        checks.append(("info", "converter window, %d real glossaries" %
                       cli_run["files"], "%s s, peak %s MiB; cli -j 2 %s s, "
                       "peak %s MiB" % (fmt_seconds(window_run),
                                        fmt_mib(window_run),
                                        fmt_seconds(cli_run),
                                        fmt_mib(cli_run))))
    if "narrow-window" in converter:
        run = converter["narrow-window"]
        add("converter window's longest event-loop gap, %s" % narrow,
            run["gap"] * 1000, 50.0, " ms")
        checks.append(("info", "converter window, %s" % narrow,
                       "%s s, peak %s MiB" % (fmt_seconds(run),
                                              fmt_mib(run))))
    print()
    for mark, text, value in checks:
        print("%s  %-58s %s" % (mark, text, value))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--quick", action="store_true",
                        help="small glossaries only, for trying the suite")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    work = os.path.join(build, "bench", "glossaries")
    os.makedirs(work, exist_ok=True)

    glossaries = QUICK_GLOSSARIES if args.quick else GLOSSARIES
    clean, damaged, large, narrow = (
        ("100k", "100k-damaged", None, "100k-narrow") if args.quick
        else ("1m", "1m-damaged", "5m", "1m-narrow"))
    prepared = prepare(build, work, root, glossaries)
    corpus = prepare_corpus(work, root)
    if corpus:
        prepared.append(corpus)

    tool = os.path.join(build, "bench", "bench_tool")
    _, _, floor = measure(tool, ["true"])
    rows = []
    for glossary in prepared:
        print("running %s ..." % glossary["name"], file=sys.stderr,
              flush=True)
        complete = glossary["name"] == narrow or \
            glossary["name"].startswith("real")
        rows.append((glossary, run_glossary(build, glossary, args.repeat,
                                            complete)))

    print("Whole runs: best of %d (worst in brackets), seconds; peak RSS in "
          "MiB (a process started by the launcher counts at least %.1f MiB)."
          % (args.repeat, floor / MIB))
    print("inflate, headless, cli: the whole process; window: the click, "
          "offscreen.")
    print()
    print_table(rows)
    print("converter window (convert_window_run) ...", file=sys.stderr,
          flush=True)
    narrow_glossary = next((g for g in prepared if g["name"] == narrow), None)
    converter = convert_window_runs(
        build, work, corpus_dir(root), narrow_glossary, args.repeat)
    check_targets(rows, clean, damaged, large, narrow, converter)


if __name__ == "__main__":
    main()
