#!/usr/bin/env python3
"""Watches a folder while corvant runs in it, as another program reading the
results would, and checks that it never sees a result file half-built.

    tools/watch_results.py CORVANT FOLDER ANSWERS [ANSWERS ...]

Runs corvant in FOLDER once per ANSWERS (the lines typed at the input screen,
"\\n" for a newline), one after the other, over what the run before left.
While each run works, the folder is read over and over: every result file
(wrdYYYY.dbf, patYYYY.txt, zYYYY.txt, pajYYYY.txt) seen must be, byte for
byte, the one that stood there before the run or the one the run leaves; a
word table seen must hold as many records as its header announces. Prints one
line of figures per run; exit status 1 when any check failed.
"""
import hashlib
import os
import re
import struct
import subprocess
import sys

RESULT = re.compile(r"(wrd\d{4}\.dbf|pat\d{4}\.txt|z\d{4}\.txt|paj\d{4}\.txt)$")


def results(folder):
    """Every result file of the folder, by name, with the digest of its bytes."""
    found = {}
    for name in os.listdir(folder):
        if RESULT.match(name):
            data = read(os.path.join(folder, name))
            if data is not None:
                found[name] = digest(data)
    return found


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except (FileNotFoundError, IsADirectoryError):
        return None


def digest(data):
    return hashlib.sha1(data).hexdigest()


def word_table_fault(data):
    """What is wrong with the bytes of a word table; "" when they hold every
    record the header announces."""
    if len(data) < 32:
        return "%d bytes, less than a header" % len(data)
    records, header, length = struct.unpack_from("<IHH", data, 4)
    body = len(data) - header
    if body < records * length:
        return "the header announces %d records, the file holds %d" % (records, body // max(length, 1))
    return ""


def watch(corvant, folder, answers):
    """Runs corvant once while reading the folder; returns the faults seen and
    the number of looks."""
    before = results(folder)
    run = subprocess.Popen([corvant], cwd=folder, stdin=subprocess.PIPE,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    run.stdin.write(answers.encode())
    run.stdin.close()
    seen = {}  # name -> set of digests
    stamps = {}  # name -> (inode, size, mtime) when last read: a file not changed is not read again
    faults = []
    looks = 0
    while run.poll() is None:
        looks += 1
        for name in os.listdir(folder):
            if not RESULT.match(name):
                continue
            path = os.path.join(folder, name)
            try:
                st = os.stat(path)
            except FileNotFoundError:
                continue
            stamp = (st.st_ino, st.st_size, st.st_mtime_ns)
            if stamps.get(name) == stamp:
                continue
            stamps[name] = stamp
            data = read(path)
            if data is None:
                continue
            seen.setdefault(name, set()).add(digest(data))
            if name.startswith("wrd"):
                fault = word_table_fault(data)
                if fault:
                    faults.append("%s: %s" % (name, fault))
    after = results(folder)
    if run.returncode != 0:
        faults.append("the run ended with status %d" % run.returncode)
    for name, versions in sorted(seen.items()):
        allowed = {before.get(name), after.get(name)}
        for v in versions - allowed:
            faults.append("%s: seen with bytes that are neither the earlier ones nor the final ones" % name)
    return faults, looks, len(seen)


def main():
    if len(sys.argv) < 4:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    corvant, folder = os.path.abspath(sys.argv[1]), sys.argv[2]
    failed = 0
    for answers in sys.argv[3:]:
        answers = answers.replace("\\n", "\n")
        faults, looks, names = watch(corvant, folder, answers)
        for f in faults[:20]:
            print("watch_results: %r: %s" % (answers, f))
        print("watch_results: %r: %d looks at the folder, %d result files seen, %d faults"
              % (answers, looks, names, len(faults)))
        failed += len(faults)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
