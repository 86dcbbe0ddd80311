#!/usr/bin/env python3
"""Removes the wineservers' folders that this project's Wine prefixes left in
the temporary folder:

    python3 tools/wine_tidy.py [--wait SECONDS] DIR...

Debian's Wine keeps the lock and the socket of a prefix's wineserver in
``$TMPDIR/wine-XXXXXX/server-<device>-<inode>/`` (``/tmp`` without TMPDIR)
and writes that folder's name into the prefix's file ``wineserver``; copies
of a prefix share the folder. The socket goes when the wineserver ends, the
folder and its lock file stay. This script finds the prefixes under each DIR
(up to three levels down, plus $WINEPREFIX), and removes each named folder
once no wineserver holds a lock in it, waiting up to --wait seconds
(default 10) for wineservers that are still ending. A folder still in use
then stays. Wine makes the folder again when it next starts in the prefix.
Prints nothing unless --verbose; always exits 0.
"""

from __future__ import annotations

import argparse
import fcntl
import os
import shutil
import sys
import tempfile
import time
from pathlib import Path

MAX_DEPTH = 3


def prefixes_under(top: Path) -> list[Path]:
    """The Wine prefixes at most MAX_DEPTH levels below top (top included)."""
    found: list[Path] = []
    if not top.is_dir():
        return found
    base = len(top.parts)
    for dirpath, dirnames, filenames in os.walk(top):
        here = Path(dirpath)
        if "system.reg" in filenames and "wineserver" in filenames:
            found.append(here)
            dirnames[:] = []
            continue
        if len(here.parts) - base >= MAX_DEPTH:
            dirnames[:] = []
    return found


def server_folder(prefix: Path) -> Path | None:
    """The folder that the prefix's file 'wineserver' names, if it is one of
    Wine's own (wine-XXXXXX, ours, not a link)."""
    try:
        name = (prefix / "wineserver").read_text(encoding="utf-8", errors="replace").strip()
    except OSError:
        return None
    if not name:
        return None
    candidates = [Path(name)] if os.path.isabs(name) else [
        Path(os.environ.get("TMPDIR") or tempfile.gettempdir()) / name, Path("/tmp") / name]
    for folder in candidates:
        if not folder.name.startswith("wine-"):
            continue
        try:
            st = folder.lstat()
        except OSError:
            continue
        if os.path.isdir(folder) and not folder.is_symlink() and st.st_uid == os.getuid():
            return folder
    return None


def remove_when_free(folder: Path, deadline: float) -> bool:
    """Removes folder once every server-*/lock in it can be locked (no
    wineserver runs there), holding those locks while it removes."""
    held = []
    try:
        servers = sorted(p for p in folder.iterdir() if p.name.startswith("server-") and p.is_dir())
        for server in servers:
            lock = server / "lock"
            if not lock.exists():
                continue
            fd = os.open(lock, os.O_WRONLY)
            held.append(fd)
            while True:
                try:
                    fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                    break
                except OSError:
                    if time.monotonic() >= deadline:
                        return False
                    time.sleep(0.1)
        shutil.rmtree(folder)
        return True
    except OSError:
        return False
    finally:
        for fd in held:
            os.close(fd)


def tidy(prefixes: list[Path], wait: float) -> dict[Path, bool]:
    """Removes the wineservers' folders of these prefixes that no wineserver
    uses (waiting up to wait seconds in all); says of each whether it went."""
    folders = {f for f in map(server_folder, prefixes) if f is not None}
    deadline = time.monotonic() + wait
    return {folder: remove_when_free(folder, deadline) for folder in sorted(folders)}


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("dirs", nargs="*", type=Path)
    ap.add_argument("--wait", type=float, default=10.0)
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args()
    prefixes: list[Path] = []
    for top in args.dirs:
        prefixes += prefixes_under(top)
    if os.environ.get("WINEPREFIX"):
        prefixes.append(Path(os.environ["WINEPREFIX"]))
    for folder, removed in tidy(prefixes, args.wait).items():
        if args.verbose:
            print(f"wine_tidy: {folder}: {'removed' if removed else 'in use, kept'}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
