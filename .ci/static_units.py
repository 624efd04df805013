#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Picks our own translation units out of compile_commands.json for .ci/static.

Writes into OUT:
  files.txt     every source file of ours (for clang-tidy), one a line;
  cc-qt.json    the compile commands of the units that use Qt;
  cc-plain.json the others (the simulator): cppcheck reads them without Qt's
                macro definitions, which would turn a member named "emit" into
                a signal.
Generated files (moc output, anything in a build folder) are skipped.

usage: static_units.py compile_commands.json SOURCE_DIR OUT
"""
import json
import os
import sys


def main() -> None:
    db, src, out = sys.argv[1], os.path.realpath(sys.argv[2]), sys.argv[3]
    ours, qt, plain, seen = [], [], [], set()
    for entry in json.load(open(db)):
        path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        rel = os.path.relpath(path, src)
        if rel.startswith("..") or rel.split(os.sep)[0].startswith("build") or path in seen:
            continue
        seen.add(path)
        ours.append(path)
        command = entry.get("command") or " ".join(entry.get("arguments", []))
        (qt if "-DQT_CORE_LIB" in command else plain).append(entry)
    with open(os.path.join(out, "files.txt"), "w") as f:
        f.writelines(p + "\n" for p in ours)
    with open(os.path.join(out, "cc-qt.json"), "w") as f:
        json.dump(qt, f)
    with open(os.path.join(out, "cc-plain.json"), "w") as f:
        json.dump(plain, f)


if __name__ == "__main__":
    main()
