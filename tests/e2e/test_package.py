"""The release package for Windows users (tools/package.sh).

Builds the package twice in separate build trees and compares the bytes,
checks what the zip holds, then unpacks it into a folder with a Japanese name
and runs the q274.exe from there under Wine through the host stand-in
(デフォルト設定, OK): the sample selection must come back as expected.

Environment: Q274_E2E_PREFIX (Wine prefix, default build/e2e-wineprefix).
"""

from __future__ import annotations

import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
sys.path.insert(0, str(REPO / "tools"))

import host_standin as host  # noqa: E402

SAMPLE = REPO / "tools" / "samples" / "sample_selection.txt"
SAMPLE_EXPECTED = REPO / "tools" / "samples" / "sample_selection.expected"
BOM = b"\xef\xbb\xbf"
ENTRIES = ["q274.exe", "readme.txt", "README.md", "SHA256SUMS"]


def project_version() -> str:
    text = (REPO / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(q274 VERSION (\d+\.\d+\.\d+)", text).group(1)


def build_package(root: Path, name: str) -> Path:
    """Runs tools/package.sh with its own build tree and output folder; returns the zip."""
    env = dict(os.environ, Q274_SKIP_APT="1", Q274_PACKAGE_BUILD=str(root / f"{name}-build"),
               Q274_DIST=str(root / f"{name}-dist"))
    cp = subprocess.run(["bash", str(REPO / "tools" / "package.sh")], env=env,
                        stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=1200)
    if cp.returncode != 0:
        raise AssertionError(f"tools/package.sh failed:\n{cp.stdout}\n{cp.stderr}")
    return root / f"{name}-dist" / f"q274-{project_version()}-win-x64.zip"


class PackageTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls) -> None:
        cls.root = Path(tempfile.mkdtemp(prefix="q274-package-"))
        cls.first = build_package(cls.root, "first")
        cls.second = build_package(cls.root, "second")

    @classmethod
    def tearDownClass(cls) -> None:
        shutil.rmtree(cls.root, ignore_errors=True)

    def test_two_builds_give_the_same_bytes(self):
        self.assertEqual(self.first.read_bytes(), self.second.read_bytes())
        exes = [self.root / f"{n}-build" / "app" / "q274.exe" for n in ("first", "second")]
        self.assertEqual(exes[0].read_bytes(), exes[1].read_bytes())

    def test_contents_in_fixed_order_with_fixed_times(self):
        with zipfile.ZipFile(self.first) as z:
            infos = z.infolist()
            self.assertEqual([i.filename for i in infos], ENTRIES)
            for info in infos:
                self.assertEqual(info.date_time, (2000, 1, 1, 0, 0, 0), info.filename)
            data = {i.filename: z.read(i) for i in infos}
        exe = self.root / "first-build" / "app" / "q274.exe"
        self.assertEqual(data["q274.exe"], exe.read_bytes())
        # The version block shows the version of the package's name.
        quad = (project_version() + ".0").encode("utf-16-le")
        self.assertIn(quad, data["q274.exe"])

    def test_texts_are_utf8_with_mark_and_crlf(self):
        with zipfile.ZipFile(self.first) as z:
            for name, must_hold in (("readme.txt", "外部変形"), ("README.md", "## For CAD users")):
                data = z.read(name)
                self.assertTrue(data.startswith(BOM), name)
                self.assertNotIn(b"\n", data.replace(b"\r\n", b""), f"{name}: lone LF")
                self.assertNotIn(b"\r", data.replace(b"\r\n", b""), f"{name}: lone CR")
                self.assertIn(must_hold, data[3:].decode("utf-8"), name)
            readme = z.read("README.md").decode("utf-8-sig")
            self.assertNotIn("## For developers", readme)

    def test_checksums_match_the_files(self):
        with zipfile.ZipFile(self.first) as z:
            sums = z.read("SHA256SUMS").decode("ascii").splitlines()
            expected = [f"{hashlib.sha256(z.read(n)).hexdigest()}  {n}" for n in ENTRIES[:3]]
        self.assertEqual(sums, expected)

    def test_unpacked_into_a_japanese_folder_the_tool_converts_the_sample(self):
        folder = self.root / "図面ツール" / "q274"
        folder.mkdir(parents=True)
        with zipfile.ZipFile(self.first) as z:
            z.extractall(folder)
        exe = folder / "q274.exe"
        wine = host.Wine(Path(os.environ.get("Q274_E2E_PREFIX", REPO / "build" / "e2e-wineprefix")))
        wine.prepare()
        with host.Display(headless=True, workdir=self.root) as display:
            try:
                result = host.run_host(exe, SAMPLE.read_bytes(), ["defaults-ok"], timeout=60,
                                       display=display, wine=wine, logdir=self.root)
            finally:
                wine.kill_server()
        self.assertFalse(result.timed_out)
        self.assertEqual(result.exit_code, 0)
        self.assertEqual(result.returned, SAMPLE_EXPECTED.read_bytes())
        self.assertTrue((folder / "q274.dat").exists(), "no settings file beside the tool")


if __name__ == "__main__":
    unittest.main()
