#!/usr/bin/env python3
"""Writes the release zip of q274 for Windows users, byte for byte the same
from the same inputs.

  make_zip.py EXE README_MD READ_ME_JA OUT.zip

The zip holds, in this order: q274.exe; readme.txt (the Japanese read-me);
README.md (the title, the introduction and the section for CAD users of the
project's README); SHA256SUMS of the three. Both texts are written as UTF-8
with a byte-order mark and CR LF, so that Notepad on any Windows shows them.
Every entry has the same fixed time and attributes.
"""

from __future__ import annotations

import hashlib
import sys
import zipfile
from pathlib import Path

FIXED_TIME = (2000, 1, 1, 0, 0, 0)
USER_SECTION = "## For CAD users"


def windows_text(text: str) -> bytes:
    """UTF-8 with byte-order mark and CR LF line ends."""
    lines = text.replace("\r\n", "\n").split("\n")
    return b"\xef\xbb\xbf" + "\r\n".join(lines).encode("utf-8")


def user_readme(readme: str) -> str:
    """The README up to its first section, followed by the section for CAD users."""
    sections = readme.split("\n## ")
    head = sections[0]
    users = [s for s in sections[1:] if ("## " + s).startswith(USER_SECTION)]
    if not users:
        raise SystemExit(f"make_zip: no '{USER_SECTION}' section in the README")
    return head.rstrip("\n") + "\n\n## " + users[0].rstrip("\n") + "\n"


def entry(name: str, executable: bool = False) -> zipfile.ZipInfo:
    info = zipfile.ZipInfo(name, date_time=FIXED_TIME)
    info.compress_type = zipfile.ZIP_DEFLATED
    info.create_system = 0  # MS-DOS: attributes as Windows reads them
    info.external_attr = 0x20  # archive bit only
    return info


def main(argv: list[str]) -> int:
    if len(argv) != 5:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    exe, readme_md, readme_ja, out = (Path(a) for a in argv[1:])
    files = [
        ("q274.exe", exe.read_bytes()),
        ("readme.txt", windows_text(readme_ja.read_text(encoding="utf-8"))),
        ("README.md", windows_text(user_readme(readme_md.read_text(encoding="utf-8")))),
    ]
    sums = "".join(f"{hashlib.sha256(data).hexdigest()}  {name}\n" for name, data in files)
    files.append(("SHA256SUMS", sums.encode("ascii")))
    out.parent.mkdir(parents=True, exist_ok=True)
    tmp = out.with_name(out.name + ".tmp")
    with zipfile.ZipFile(tmp, "w") as z:
        for name, data in files:
            z.writestr(entry(name), data, compresslevel=9)
    tmp.replace(out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
