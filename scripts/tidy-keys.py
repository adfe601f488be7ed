#!/usr/bin/env python3
"""Prints one line "KEY FILE" for every translation unit given: KEY is a SHA-256 of everything
clang-tidy's verdict on the unit rests on, so that a clean verdict can be kept between runs and
clones. It covers the clang-tidy binary, .clang-tidy, the unit's compile command (with the tree's
own path taken out) and the contents of the unit and of every header it includes, system headers
too, as the compiler lists them.

Usage: scripts/tidy-keys.py BUILD_DIR JOBS FILE...   (FILEs relative to the top of the tree)
"""

import concurrent.futures
import hashlib
import json
import os
import shlex
import shutil
import subprocess
import sys


def dependency_command(entry, top):
    """The unit's compile command turned into one that lists its headers on standard output."""
    if "arguments" in entry:
        args = list(entry["arguments"])
    else:
        args = shlex.split(entry["command"])
    if os.path.basename(args[0]) == "ccache":
        args = args[1:]
    listing = [args[0]]
    skip = False
    for arg in args[1:]:
        if skip:
            skip = False
            continue
        if arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if arg in ("-c", "-MD", "-MMD"):
            continue
        listing.append(arg)
    return listing + ["-M", "-MF", "/dev/stdout"]


def parse_depfile(text):
    """The files a make rule from -M names, in its order."""
    body = text.replace("\\\n", " ")
    body = body.split(":", 1)[1] if ":" in body else ""
    files, current, escaped = [], "", False
    for ch in body:
        if escaped:
            current += ch
            escaped = False
        elif ch == "\\":
            escaped = True
        elif ch.isspace():
            if current:
                files.append(current)
            current = ""
        else:
            current += ch
    if current:
        files.append(current)
    return files


class FileHashes:
    def __init__(self):
        self.known = {}

    def of(self, path):
        digest = self.known.get(path)
        if digest is None:
            with open(path, "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
            self.known[path] = digest
        return digest


def main():
    build, jobs, units = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    top = os.getcwd()
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = {os.path.realpath(e["file"]): e for e in json.load(f)}

    tidy = shutil.which("clang-tidy")
    common = hashlib.sha256()
    common.update(subprocess.run([tidy, "--version"], capture_output=True, check=True).stdout)
    with open(os.path.join(top, ".clang-tidy"), "rb") as f:
        common.update(f.read())

    def normalised(text):
        return text.replace(top, "@TOP@")

    def headers(unit):
        entry = entries[os.path.realpath(os.path.join(top, unit))]
        command = dependency_command(entry, top)
        listed = subprocess.run(command, cwd=entry["directory"], capture_output=True, text=True)
        if listed.returncode != 0:
            return entry, None
        return entry, parse_depfile(listed.stdout)

    hashes = FileHashes()
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        for unit, (entry, files) in zip(units, pool.map(headers, units)):
            if files is None:
                # No key: the unit is checked every time (and clang-tidy says what is wrong).
                print(f"none {unit}")
                continue
            key = common.copy()
            key.update(normalised(" ".join(dependency_command(entry, top))).encode())
            # In the order of the paths with the tree's own taken out, which is the same in
            # every clone.
            named = {}
            for path in files:
                absolute = os.path.realpath(os.path.join(entry["directory"], path))
                named[normalised(absolute)] = absolute
            for name in sorted(named):
                key.update(name.encode() + b"\0" + hashes.of(named[name]).encode())
            print(f"{key.hexdigest()} {unit}")


if __name__ == "__main__":
    main()
