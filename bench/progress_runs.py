#!/usr/bin/env python3
"""Progress benchmark: how a run on a large glossary keeps the user informed
and how fast it ends when asked.

On a generated glossary of about 520 MiB of data (11,000,000 realistic
entries, `testing::GenerateBlockStream` through bench_tool), for each front
end:

  cli     glossmill-cli FILE with standard error on a terminal (a pty) and
          standard output to /dev/null: every drawing of its progress bar
          is timed and parsed.
  window  the window's run offscreen (window_progress), which notes every
          change of its labels and bar as painted.

A whole run first gives the run's length T, the updates per second, the
longest time without an update (from the start to the end of the run) and
whether the bar showed the data's size before the data were all decoded.
Then one run each is ended at 25 %, 50 % and 75 % of T (Ctrl-C, i.e.
SIGINT, for the CLI; closing the window) and the time from the request to
the end of the process (CLI) or of the run with the window closed is
printed, with the status (130 for the CLI) and the process's resident
memory when it was asked (the data decoded by then count in it).

Usage: progress_runs.py --build BUILD_DIR [--quick]
"""

import argparse
import os
import pty
import re
import select
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import whole_runs  # noqa: E402  (the glossaries and the launcher)

MIB = 1024 * 1024
GLOSSARY = ("11m", 11_000_000, 0)
QUICK_GLOSSARY = ("1m", 1_000_000, 0)
FRACTIONS = (0.25, 0.50, 0.75)
STOP_LIMIT = 0.5  # seconds a close or Ctrl-C may take
GAP_LIMIT = 1.0   # seconds the progress may stand still

BAR = re.compile(rb"\r(\d+)% (-?\d+)/(-?\d+) bytes  entries (\d+)  "
                 rb"attached files (\d+)\x1b\[K")


def resident(pid):
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def cli_run(cli, path, stop_at=None):
    """Runs glossmill-cli on `path` with standard error on a pty; returns
    (seconds, bar drawings as (time, total, position, entries), exit status,
    seconds from SIGINT to the end, RSS when interrupted)."""
    master, slave = pty.openpty()
    start = time.monotonic()
    child = subprocess.Popen([cli, path], stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    drawings = []
    pending = b""
    stopped_at = None
    rss_at_stop = 0
    while True:
        timeout = None
        if stop_at is not None and stopped_at is None:
            timeout = max(0.0, start + stop_at - time.monotonic())
        ready, _, _ = select.select([master], [], [], timeout)
        now = time.monotonic()
        if not ready:
            rss_at_stop = resident(child.pid)
            stopped_at = time.monotonic()
            child.send_signal(signal.SIGINT)
            continue
        try:
            chunk = os.read(master, 65536)
        except OSError:
            chunk = b""
        if not chunk:
            break
        pending += chunk
        used = 0
        for match in BAR.finditer(pending):
            drawings.append((now - start, int(match.group(3)),
                             int(match.group(2)), int(match.group(4))))
            used = match.end()
        # A drawing cut by the read stays for the next one.
        pending = pending[used:][-4096:]
    status = child.wait()
    end = time.monotonic()
    os.close(master)
    latency = None if stopped_at is None else end - stopped_at
    return end - start, drawings, status, latency, rss_at_stop


def window_run(window, path, close_at=None):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    command = [window, path] + ([] if close_at is None else
                                ["%.3f" % close_at])
    child = subprocess.run(command, capture_output=True, env=env,
                           stdin=subprocess.DEVNULL)
    whole_runs.raise_if_failed(command, child.returncode, child.stderr)
    return dict(f.split("=") for f in child.stdout.decode().split())


def longest_gap(times, end):
    """The longest time without an update, from 0 to `end`."""
    gap, last = 0.0, 0.0
    for t in times:
        gap = max(gap, t - last)
        last = t
    return max(gap, end - last)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--quick", action="store_true",
                        help="the 1,000,000-entry glossary instead")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    work = os.path.join(build, "bench", "glossaries")
    os.makedirs(work, exist_ok=True)
    glossary = whole_runs.prepare(
        build, work, root, [QUICK_GLOSSARY if args.quick else GLOSSARY])[0]
    cli = os.path.join(build, "cli", "glossmill-cli")
    window = os.path.join(build, "bench", "window_progress")
    size = glossary["decompressed"]
    print("Progress and stopping: %s, %.1f MB file, %.1f MB of data." %
          (glossary["name"], glossary["file"] / MIB, size / MIB))
    print()
    checks = []

    # glossmill-cli
    print("running glossmill-cli ...", file=sys.stderr, flush=True)
    seconds, drawings, status, _, _ = cli_run(cli, glossary["path"])
    if status != 0:
        sys.exit("glossmill-cli failed (%d)" % status)
    changed = []
    last = None
    for t, total, position, entries in drawings:
        if (total, position, entries) != last:
            changed.append(t)
            last = (total, position, entries)
    gap = longest_gap(changed, seconds)
    sized = [d for d in drawings if d[1] == size]
    print("cli     run %.2f s, %d bar drawings, %.1f updates/s, longest "
          "gap %.2f s, first bar with the size at %s" %
          (seconds, len(drawings), len(changed) / seconds, gap,
           "%.2f s" % sized[0][0] if sized else "never"))
    checks.append(("cli longest time without an update", gap, GAP_LIMIT))
    for fraction in FRACTIONS:
        print("running glossmill-cli, Ctrl-C at %d %% ..." % (fraction * 100),
              file=sys.stderr, flush=True)
        _, _, status, latency, rss = cli_run(cli, glossary["path"],
                                             fraction * seconds)
        if latency is None:
            # Runs vary in length with the machine's load.
            print("cli     Ctrl-C at %2d %% (%.2f s): the run had ended "
                  "before" % (fraction * 100, fraction * seconds))
            continue
        # Negative: the process ended by the signal's default action.
        status = 128 - status if status < 0 else status
        print("cli     Ctrl-C at %2d %% (%.2f s): ended in %.3f s, status %d, "
              "RSS when asked %.0f MiB" %
              (fraction * 100, fraction * seconds, latency, status,
               rss / MIB))
        checks.append(("cli Ctrl-C at %d %% (status 130)" % (fraction * 100),
                       latency if status == 130 else 1e9, STOP_LIMIT))

    # The window
    if os.path.exists(window):
        print("running the window ...", file=sys.stderr, flush=True)
        whole = window_run(window, glossary["path"])
        seconds = float(whole["seconds"])
        updates = int(whole["updates"])
        gap = float(whole["longest_gap"])
        print("window  run %.2f s, %d updates, %.1f updates/s, longest gap "
              "%.2f s, first update at %.3f s" %
              (seconds, updates, updates / seconds, gap,
               float(whole["first_update"])))
        checks.append(("window longest time without an update", gap,
                       GAP_LIMIT))
        for fraction in FRACTIONS:
            print("running the window, closed at %d %% ..." %
                  (fraction * 100), file=sys.stderr, flush=True)
            closed = window_run(window, glossary["path"], fraction * seconds)
            latency = float(closed["close_latency"])
            if latency < 0:
                print("window  closed at %2d %% (%.2f s): the run had ended "
                      "before" % (fraction * 100, fraction * seconds))
                continue
            print("window  closed at %2d %% (%.2f s): run ended in %.3f s, "
                  "window closed: %s" %
                  (fraction * 100, fraction * seconds, latency,
                   "yes" if closed["closed"] == "1" else "no"))
            checks.append(("window close at %d %%" % (fraction * 100),
                           latency if closed["closed"] == "1" else 1e9,
                           STOP_LIMIT))
    print()
    for text, value, limit in checks:
        print("%s  %-58s %.3f s (limit %.1f s)" %
              ("PASS" if value <= limit else "FAIL", text, value, limit))


if __name__ == "__main__":
    main()
