#!/usr/bin/env python3
"""Whole-process start-up benchmark: the program from its start to the first page loaded, and
its peak resident memory (the program and its web engine processes together), against a bare
QWebEngineView loading the same index.html. Runs alternate, several of each, in one run."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
RUNS = int(os.environ.get("KROMO_BENCH_RUNS", "7"))


def tree_rss_kib(pid):
    """Resident memory of pid and all its descendants, in KiB."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            children.setdefault(ppid, []).append(int(entry))
        except (OSError, ValueError, IndexError):
            pass
    total, todo = 0, [pid]
    while todo:
        p = todo.pop()
        todo.extend(children.get(p, []))
        try:
            with open(f"/proc/{p}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def run_once(exe):
    start = time.monotonic()
    proc = subprocess.Popen([exe], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    peak = 0
    while proc.poll() is None:
        peak = max(peak, tree_rss_kib(proc.pid))
        time.sleep(0.005)
    elapsed = time.monotonic() - start
    out = proc.stdout.read().decode()
    if proc.returncode != 0 or "loaded 1" not in out:
        sys.exit(f"{exe} did not load its page (exit {proc.returncode})")
    return elapsed, peak


def main():
    build = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        app_dir, floor_dir = os.path.join(tmp, "app"), os.path.join(tmp, "floor")
        os.makedirs(app_dir)
        os.makedirs(floor_dir)
        shutil.copy(os.path.join(build, "bench", "kromo-startup"), app_dir)
        shutil.copy(os.path.join(build, "bin", "p.gif"), app_dir)
        subprocess.run([os.path.join(build, "bench", "kromo-benchdb"),
                        os.path.join(app_dir, "data.mdb")], check=True)
        # First start: makes param.ini; then a 90-day period, and the calendar in place.
        run_once(os.path.join(app_dir, "kromo-startup"))
        ini = os.path.join(app_dir, "param.ini")
        with open(ini, "rb") as f:
            text = f.read().replace(b"[disp]\r\n0\r\n", b"[disp]\r\n4\r\n")
        with open(ini, "wb") as f:
            f.write(text)
        run_once(os.path.join(app_dir, "kromo-startup"))
        shutil.copy(os.path.join(build, "bench", "kromo-webview-floor"), floor_dir)
        shutil.copy(os.path.join(app_dir, "index.html"), floor_dir)
        shutil.copy(os.path.join(app_dir, "p.gif"), floor_dir)
        page = os.path.getsize(os.path.join(floor_dir, "index.html"))

        app, floor = [], []
        for _ in range(RUNS):
            app.append(run_once(os.path.join(app_dir, "kromo-startup")))
            floor.append(run_once(os.path.join(floor_dir, "kromo-webview-floor")))

    def med(rows, i):
        return statistics.median(r[i] for r in rows)

    print(f"\nstart-up to first page, 90-day page of {page} bytes, {RUNS} runs each, medians")
    print(f"{'':24}{'time (ms)':>12}{'peak RSS (MiB)':>16}")
    print(f"{'kromo':24}{med(app, 0) * 1000:12.0f}{med(app, 1) / 1024:16.1f}")
    print(f"{'bare QWebEngineView':24}{med(floor, 0) * 1000:12.0f}{med(floor, 1) / 1024:16.1f}")
    print(f"{'ratio':24}{med(app, 0) / med(floor, 0):12.2f}{med(app, 1) / med(floor, 1):16.2f}")


if __name__ == "__main__":
    main()
