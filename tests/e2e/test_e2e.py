"""End-to-end runs of the real q274.exe.

Each run goes the way a CAD user's does: the host stand-in writes the
selection into the tool's folder and starts the tool under Wine (Japanese
locale, code page 932) on a private Xvfb display with openbox; real X key
events (xdotool) act for the user; the host reads the file back.

Every test works on its own copy of the .exe folder.  Environment:
  Q274_EXE            the tool (default: build/e2e-win/app/q274.exe)
  Q274_GEN_SELECTION  native generator of large selections (optional)
  Q274_E2E_PREFIX     Wine prefix (default: build/e2e-wineprefix)
  Q274_E2E_ARTIFACTS  folder for screenshots (default: build/e2e-artifacts)
"""

from __future__ import annotations

import atexit
import contextlib
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
sys.path.insert(0, str(REPO / "tools"))

import host_standin as host  # noqa: E402

FIXTURES = HERE / "fixtures"
SAMPLE = REPO / "tools" / "samples" / "sample_selection.txt"
BOM = b"\xef\xbb\xbf"

# The built-in default mapping (デフォルト設定).
DEFAULT_CL = {c: 2 for c in range(101, 357)}
DEFAULT_CL.update({101: 2, 102: 8, 103: 3, 104: 6, 105: 4, 106: 5, 107: 1, 108: 2, 109: 5,
                   110: 4, 111: 4, 112: 3, 113: 6, 114: 5, 115: 2, 116: 2})
DEFAULT_TP = {31: 1, 32: 4, 33: 3, 34: 5, 35: 7, 36: 7, 37: 2, 38: 6, 39: 8, 40: 6, 41: 6,
              42: 8, 43: 8, 44: 8, 45: 8}
DEFAULT_TP.update({t: 1 for t in range(46, 63)})
FIRST_RUN_GEOMETRY = [50, 50, 610, 448, 355, 40, 40]
MONEY_GREEN = (192, 220, 192)

EXE: Path
WINE: host.Wine
DISPLAY: host.Display
ARTIFACTS: Path
_module_tmp: Path


def _find_exe() -> Path:
    if os.environ.get("Q274_EXE"):
        return Path(os.environ["Q274_EXE"]).resolve()
    for build in ("e2e-win", "windows-mingw"):
        p = REPO / "build" / build / "app" / "q274.exe"
        if p.exists():
            return p
    return REPO / "build" / "e2e-win" / "app" / "q274.exe"


def _find_file_helper() -> Path:
    """file_helper.exe: short names, files held open, the tool's message box."""
    if os.environ.get("Q274_FILE_HELPER"):
        return Path(os.environ["Q274_FILE_HELPER"]).resolve()
    return EXE.parent.parent / "tests" / "file_helper.exe"


def _find_probe() -> Path:
    """tooltip_probe.exe, which reads the shown tooltip's text out of the tool."""
    if os.environ.get("Q274_TOOLTIP_PROBE"):
        return Path(os.environ["Q274_TOOLTIP_PROBE"]).resolve()
    return EXE.parent.parent / "tests" / "tooltip_probe.exe"


def setUpModule() -> None:
    global EXE, WINE, DISPLAY, ARTIFACTS, _module_tmp
    EXE = _find_exe()
    if not EXE.exists():
        raise RuntimeError(f"{EXE} not found: build the Windows configuration first")
    ARTIFACTS = Path(os.environ.get("Q274_E2E_ARTIFACTS", REPO / "build" / "e2e-artifacts"))
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    WINE = host.Wine(Path(os.environ.get("Q274_E2E_PREFIX", REPO / "build" / "e2e-wineprefix")))
    WINE.prepare()
    _module_tmp = Path(tempfile.mkdtemp(prefix="q274-e2e-"))
    host.interrupt_on_term()
    DISPLAY = host.Display(headless=True, workdir=_module_tmp).__enter__()
    # Also on an interrupt, which skips tearDownModule.
    atexit.register(tearDownModule)


def tearDownModule() -> None:
    with contextlib.suppress(Exception):
        WINE.kill_server()
    with contextlib.suppress(Exception):
        DISPLAY.close()
    shutil.rmtree(_module_tmp, ignore_errors=True)


# --------------------------------------------------------------------------
# Helpers


def read_settings(folder: Path) -> list[int]:
    """The settings file beside the tool: UTF-8 with mark, CR LF, 295 numbers."""
    data = (folder / "q274.dat").read_bytes()
    if not data.startswith(BOM):
        raise AssertionError("settings file without UTF-8 mark")
    text = data[3:].decode("utf-8")
    if not text.endswith("\r\n"):
        raise AssertionError("settings file does not end with CR LF")
    lines = text[:-2].split("\r\n")
    if len(lines) != 295:
        raise AssertionError(f"settings file has {len(lines)} lines")
    return [int(x) for x in lines]


@contextlib.contextmanager
def held_still(run: host.ToolRun):
    """The tool's process stopped (SIGSTOP) for the block, then let go on: what
    is sent meanwhile waits for it, as for a program that is busy."""
    os.kill(run.proc.pid, signal.SIGSTOP)
    try:
        yield
    finally:
        os.kill(run.proc.pid, signal.SIGCONT)


def mapping_of(settings: list[int]) -> tuple[dict, dict]:
    cl = {101 + k: settings[7 + k] for k in range(256)}
    tp = {31 + k: settings[263 + k] for k in range(32)}
    return cl, tp


def to_utf8_with_mark(cp932: bytes) -> bytes:
    return BOM + cp932.decode("cp932").encode("utf-8")


def line_diff(expected: bytes, actual: bytes | None) -> str:
    import difflib
    if actual is None:
        return "no file came back"
    exp = host.split_lines(host.decode_exchange(expected)[0])
    act = host.split_lines(host.decode_exchange(actual)[0])
    return "\n".join(difflib.unified_diff(exp, act, "expected", "returned", lineterm="", n=2))


def read_pixels(png: Path) -> tuple[int, int, bytes]:
    """Width, height and RGB bytes of a PNG, through ImageMagick's PPM output."""
    ppm = subprocess.run(["convert", str(png), "-depth", "8", "ppm:-"], capture_output=True,
                         timeout=30, check=True).stdout
    # Header: "P6", width, height, maximum, each followed by one whitespace byte.
    fields, pos = [], 0
    while len(fields) < 4:
        while ppm[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(ppm[pos:end])
        pos = end + 1
    if fields[0] != b"P6" or fields[3] != b"255":
        raise AssertionError("unexpected PPM header")
    width, height = int(fields[1]), int(fields[2])
    return width, height, ppm[pos:pos + 3 * width * height]


class Picture:
    def __init__(self, png: Path):
        self.width, self.height, self.rgb = read_pixels(png)

    def at(self, x: int, y: int) -> tuple[int, int, int]:
        i = 3 * (y * self.width + x)
        return tuple(self.rgb[i:i + 3])

    def row(self, y: int) -> list[tuple[int, int, int]]:
        return [self.at(x, y) for x in range(self.width)]

    def column(self, x: int) -> list[tuple[int, int, int]]:
        return [self.at(x, y) for y in range(self.height)]


def runs(colours: list, colour) -> list[tuple[int, int]]:
    """Maximal runs [start, end) where the colour equals `colour`."""
    out, start = [], None
    for i, c in enumerate(colours + [None]):
        if c == colour and start is None:
            start = i
        elif c != colour and start is not None:
            out.append((start, i))
            start = None
    return out


class ToolFolder:
    """A private copy of the tool's folder."""

    def __init__(self, root: Path, name: str = "tool"):
        self.path = root / name
        self.path.mkdir(parents=True)
        shutil.copy2(EXE, self.path / "q274.exe")

    @property
    def exe(self) -> Path:
        return self.path / "q274.exe"

    @property
    def exchange(self) -> Path:
        return self.path / host.EXCHANGE_NAME


class E2ETestCase(unittest.TestCase):
    def setUp(self) -> None:
        self.root = Path(tempfile.mkdtemp(prefix="q274-e2e-case-"))
        self.cases = 0

    def tearDown(self) -> None:
        shutil.rmtree(self.root, ignore_errors=True)

    def folder(self, name: str = "tool") -> ToolFolder:
        self.cases += 1
        return ToolFolder(self.root / f"case{self.cases}", name)

    def run_host(self, folder: ToolFolder, selection: bytes | None, steps: list[str],
                 timeout: float = 60, cwd: Path | None = None) -> host.RunResult:
        try:
            return host.run_host(folder.exe, selection, steps, timeout=timeout, display=DISPLAY,
                                 wine=WINE, cwd=cwd, logdir=self.root)
        finally:
            WINE.kill_server()

    @contextlib.contextmanager
    def running_tool(self, folder: ToolFolder, selection: bytes | None, timeout: float = 60,
                     wait_focus: bool = True, display: host.Display | None = None,
                     program: str | None = None):
        """The tool started on `selection` (through program, when given); by
        default it has the focus and waits for the user.  Ended by pid
        afterwards."""
        if selection is None:
            folder.exchange.unlink(missing_ok=True)
        else:
            folder.exchange.write_bytes(selection)
        run = host.ToolRun(folder.exe, display or DISPLAY, WINE, logdir=self.root, program=program)
        try:
            run.start()
            if wait_focus:
                run.wait_window(timeout)
                run.wait_idle(timeout)
            else:
                run.wait_visible(timeout)
            yield run
        finally:
            run.close()
            WINE.kill_server()

    def assert_exits(self, run: host.ToolRun, timeout: float = 30) -> None:
        code, timed_out = run.wait_exit(timeout)
        self.assertFalse(timed_out, "the tool did not end")
        self.assertEqual(code, 0)

    def wait_dialog_focus(self, run: host.ToolRun, timeout: float = 30) -> int:
        """Waits until another window of the tool than the dialog (a file
        dialog, a message box) has the keyboard focus."""
        deadline = time.monotonic() + timeout
        while True:
            out = DISPLAY.xdotool("getwindowfocus", check=False)
            if out.isdigit() and int(out) != run.window:
                pid = DISPLAY.xdotool("getwindowpid", out, check=False)
                if pid.isdigit() and int(pid) == run.proc.pid:
                    # Wine's file dialog fills itself in first.
                    run.wait_idle(60)
                    return int(out)
            if time.monotonic() > deadline:
                raise AssertionError("no file dialog or message box got the focus")
            time.sleep(0.05)

    def assert_open(self, run: host.ToolRun) -> None:
        run.wait_idle(20)
        time.sleep(0.3)
        self.assertTrue(run.alive(), "the dialog closed")


# --------------------------------------------------------------------------
# Tests


class ConversionTests(E2ETestCase):
    def test_ok_after_defaults_writes_the_expected_bytes(self):
        selection = (FIXTURES / "mapping_selection.txt").read_bytes()
        expected = (FIXTURES / "mapping_selection.expected").read_bytes()
        test_data = [
            ("code page 932", selection, expected),
            ("UTF-8 with mark", to_utf8_with_mark(selection), to_utf8_with_mark(expected)),
        ]
        for name, sent, want in test_data:
            with self.subTest(name):
                folder = self.folder()
                result = self.run_host(folder, sent, ["defaults-ok"])
                self.assertEqual(result.exit_code, 0)
                self.assertEqual(result.returned, want, line_diff(want, result.returned))
                settings = read_settings(folder.path)
                self.assertEqual(settings[:7], FIRST_RUN_GEOMETRY)
                self.assertEqual(mapping_of(settings), (DEFAULT_CL, DEFAULT_TP))

    def test_ok_without_selection_writes_hd(self):
        folder = self.folder()
        result = self.run_host(folder, None, ["ok"])
        self.assertEqual(result.exit_code, 0)
        self.assertEqual(result.returned, b"hd\r\n")

    def test_closing_without_ok_keeps_the_exchange_file(self):
        sent = SAMPLE.read_bytes()
        test_data = [
            ("キャンセル (Alt+N)", ["cancel"]),
            ("Escape", ["escape"]),
            ("close box", ["close"]),
            ("デフォルト設定 then キャンセル", ["defaults", "idle", "cancel"]),
        ]
        for name, steps in test_data:
            with self.subTest(name):
                folder = self.folder()
                result = self.run_host(folder, sent, steps)
                self.assertEqual(result.exit_code, 0)
                self.assertFalse(result.timed_out)
                self.assertEqual(result.returned, sent, "JWC_TEMP.TXT was changed")
                settings = read_settings(folder.path)
                self.assertEqual(settings[:7], FIRST_RUN_GEOMETRY)
                self.assertEqual(set(settings[7:]), {0}, "mapping stored without OK")


class ValidationTests(E2ETestCase):
    def test_invalid_value_keeps_the_dialog_open_on_its_row(self):
        # (case, keys to the cell, invalid text, valid text, settings index, value)
        test_data = [
            ("SG1 colour 105 = 10", ["key:Down Down Down Down"], "10", "7", 7 + 4, 7),
            ("SG2 line type 32 = 10", ["tab", "key:Down"], "10", "19", 263 + 1, 19),
            ("SG2 line type 31 = 20", ["tab"], "20", "11", 263, 11),
        ]
        sent = SAMPLE.read_bytes()
        for name, to_cell, bad, good, index, value in test_data:
            with self.subTest(name):
                folder = self.folder()
                with self.running_tool(folder, sent) as run:
                    for step in to_cell + [f"type:{bad}", "ok"]:
                        run.step(step)
                    self.assert_open(run)
                    # Away from the row and OK again: the invalid row becomes
                    # current again, so the next typing lands there.
                    for step in ["key:Down Down Down", "ok"]:
                        run.step(step)
                    self.assert_open(run)
                    for step in [f"type:{good}", "ok"]:
                        run.step(step)
                    self.assert_exits(run)
                returned = folder.exchange.read_bytes()
                self.assertTrue(returned.startswith(b"hd\r\n"), "OK did not convert")
                settings = read_settings(folder.path)
                self.assertEqual(settings[index], value)
                others = settings[7:index] + settings[index + 1:]
                self.assertEqual(set(others), {0})


class PersistenceTests(E2ETestCase):
    def test_geometry_and_mapping_persist_across_runs(self):
        selection = (FIXTURES / "mapping_selection.txt").read_bytes()
        expected = (FIXTURES / "mapping_selection.expected").read_bytes()
        folder = self.folder()
        moved = (137, 91, 702, 503)
        with self.running_tool(folder, selection) as run:
            run.step(f"move:{moved[0]},{moved[1]}")
            run.step(f"size:{moved[2]},{moved[3]}")
            run.wait_idle()
            self.assertEqual(run.geometry(), moved)
            # Splitter1 from Panel3's width 355 to 395.
            shot = self.root / "before-drag.png"
            DISPLAY.screenshot(shot, run.window)
            pic = Picture(shot)
            left, _, _ = client_geometry(pic)
            self.assertTrue(LayoutTests.splitter_at(pic, left, 356))
            y = pic.height // 2 - 7
            run.step(f"drag:{left + 357},{y},{left + 397},{y}")
            run.wait_idle()
            run.wait_focus()
            for step in host.expand_steps(["defaults-ok"]):
                run.step(step)
            self.assert_exits(run)
        self.assertEqual(folder.exchange.read_bytes(), expected)
        first = read_settings(folder.path)
        self.assertEqual(first[:4], list(moved))
        self.assertEqual(first[4:7], [395, 40, 40])
        self.assertEqual(mapping_of(first), (DEFAULT_CL, DEFAULT_TP))

        # Second run: the window comes back where it was left, and OK alone
        # converts with the saved mapping.
        with self.running_tool(folder, selection) as run:
            self.assertEqual(run.geometry(), moved)
            shot = ARTIFACTS / "restored.png"
            DISPLAY.screenshot(shot, run.window)
            pic = Picture(shot)
            self.assertTrue(LayoutTests.splitter_at(pic, client_geometry(pic)[0], 396),
                            "splitter restored right of a 395-wide Panel3")
            run.step("ok")
            self.assert_exits(run)
        self.assertEqual(folder.exchange.read_bytes(), expected,
                         line_diff(expected, folder.exchange.read_bytes()))
        self.assertEqual(read_settings(folder.path), first)

    def test_started_elsewhere_the_tool_uses_its_own_folder(self):
        selection = (FIXTURES / "mapping_selection.txt").read_bytes()
        expected = (FIXTURES / "mapping_selection.expected").read_bytes()
        # (case, folder name, current directory relative to the case root)
        test_data = [
            ("another current directory", "tool", "elsewhere"),
            ("folder with a Japanese name", "図面ツール", "作業フォルダ"),
        ]
        for name, folder_name, cwd_name in test_data:
            with self.subTest(name):
                folder = self.folder(folder_name)
                cwd = folder.path.parent / cwd_name
                cwd.mkdir()
                result = self.run_host(folder, selection, ["defaults-ok"], cwd=cwd)
                self.assertEqual(result.exit_code, 0)
                self.assertEqual(result.returned, expected, line_diff(expected, result.returned))
                self.assertEqual(mapping_of(read_settings(folder.path)), (DEFAULT_CL, DEFAULT_TP))
                self.assertEqual(list(cwd.iterdir()), [], "the tool wrote into its current directory")


def large_selection(path: Path, count: int) -> None:
    """A selection of `count` entities: the native generator, else a simple one here."""
    gen = os.environ.get("Q274_GEN_SELECTION") or str(REPO / "build" / "e2e" / "tools" / "gen_selection")
    if Path(gen).exists():
        subprocess.run([gen, str(path), str(count), "--encoding", "cp932", "--seed", "274"],
                       check=True, timeout=300, stdout=subprocess.DEVNULL)
        return
    lines = ["lg0", "ly0", "lw1"]
    for i in range(count):
        if i % 4 == 0:
            lines.append(f"lc{101 + i % 256}")
            lines.append(f"lt{31 + i % 32}")
        lines.append(f"{i % 1000} {i % 777} {i % 1000 + 10} {i % 777 + 5}")
    path.write_bytes(("\r\n".join(lines) + "\r\n").encode("cp932"))


class LargeSelectionTests(E2ETestCase):
    COUNT = 1_000_000

    @classmethod
    def setUpClass(cls) -> None:
        cls.big_dir = Path(tempfile.mkdtemp(prefix="q274-e2e-big-"))
        cls.big = cls.big_dir / "selection.txt"
        large_selection(cls.big, cls.COUNT)

    @classmethod
    def tearDownClass(cls) -> None:
        shutil.rmtree(cls.big_dir, ignore_errors=True)

    def test_escape_held_during_the_conversion_writes_only_hq(self):
        folder = self.folder()
        with self.running_tool(folder, self.big.read_bytes(), timeout=180) as run:
            run.step("ok")
            run.step("hold-escape")
            self.assert_exits(run, timeout=180)
        self.assertEqual(folder.exchange.read_bytes(), b"hq\r\n")
        self.assertEqual(len(read_settings(folder.path)), 295)

    def test_escape_during_the_read_stops_the_count_and_the_dialog_opens(self):
        # No key repeat on this display: one press, held, then released.
        with host.Display(headless=True, workdir=self.root,
                          xvfb_args=("-ardelay", "60000")) as display:
            reference = self.root / "empty-counts.png"
            with self.running_tool(self.folder(), None, display=display) as run:
                display.screenshot(reference, run.window)
                run.step("cancel")
                self.assert_exits(run)

            folder = self.folder()
            sent = self.big.read_bytes()
            with self.running_tool(folder, sent, timeout=180, wait_focus=False,
                              display=display) as run:
                # The tool is still reading; give its window the X focus so
                # that it sees the key, and hold Escape into the count.
                display.xdotool("windowfocus", str(run.window))
                run.step("keydown:Escape")
                run.wait_idle(180)
                run.step("keyup:Escape")
                self.assert_open(run)
                stopped = ARTIFACTS / "count-stopped.png"
                display.screenshot(stopped, run.window)
                run.wait_focus()
                run.step("cancel")
                self.assert_exits(run)
            self.assertEqual(folder.exchange.read_bytes(), sent)
            # Stopped before the first entity: every count cell is empty, so
            # the dialog looks exactly like the one for an empty selection.
            self.assertEqual(Picture(stopped).rgb, Picture(reference).rgb,
                             f"compare {stopped} with an empty selection's window")

    def test_whole_job_timing(self):
        """Start to exit of the real tool on the large selection, defaults and OK."""
        folder = self.folder()
        sent = self.big.read_bytes()
        folder.exchange.write_bytes(sent)
        run = host.ToolRun(folder.exe, DISPLAY, WINE, logdir=self.root)
        try:
            run.start()
            run.wait_visible(180)
            shown = time.monotonic() - run.started
            run.wait_window(180)
            run.wait_idle(180, quiet=0.2)
            counted = time.monotonic() - run.started - 0.2
            run.step("defaults")
            run.step("ok")
            pressed = time.monotonic() - run.started
            self.assert_exits(run, timeout=180)
            ended = time.monotonic() - run.started
        finally:
            run.close()
            WINE.kill_server()
        summary = host.summarize(folder.exchange.read_bytes())
        self.assertEqual(summary.first, "hd")
        print(f"\n[timing] {self.COUNT} entities, {len(sent) / 1e6:.1f} MB: window after "
              f"{shown:.2f} s, read and counted after {counted:.2f} s, OK pressed at "
              f"{pressed:.2f} s, tool ended at {ended:.2f} s ({ended - pressed:.2f} s convert, "
              f"save and exit); {summary.commands} commands back", file=sys.stderr)


def x_clipboard() -> str:
    """The text on the X clipboard of the display."""
    cp = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=DISPLAY.env(),
                        capture_output=True, timeout=10, check=True)
    return cp.stdout.decode("utf-8")


@contextlib.contextmanager
def x_clipboard_holding(text: str):
    """`text` on the X clipboard, as another program copied it, until the block ends."""
    owner = subprocess.Popen(["xclip", "-i", "-selection", "clipboard", "-quiet"],
                             stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, env=DISPLAY.env())
    try:
        owner.stdin.write(text.encode("utf-8"))
        owner.stdin.close()
        time.sleep(0.3)
        yield
    finally:
        owner.terminate()
        owner.wait(timeout=10)


def fixed_cell_tops(pic: Picture, x: int) -> list[int]:
    """Tops of the gradient-drawn fixed cells in column x: white above, clMoneyGreen 23 below."""
    column = pic.column(x)
    return [y for y in range(1, len(column) - 24)
            if column[y] == (255, 255, 255) and
            max(abs(a - b) for a, b in zip(column[y + 23], MONEY_GREEN)) <= 4]


class GridEditingTests(E2ETestCase):
    """Selecting, copying, pasting and clearing values with real keys and the mouse."""

    def value_cells(self, run: host.ToolRun):
        """Window point of SG1's value cell of a row shown from the top."""
        shot = self.root / "cells.png"
        DISPLAY.screenshot(shot, run.window)
        pic = Picture(shot)
        left, _, _ = client_geometry(pic)
        tops = fixed_cell_tops(pic, left + 60)
        # The header row is the first of the cells 25 pixels apart.
        header = next(y for y in tops if y + 25 in tops)
        # SG1 starts 3 pixels into the client area (Panel3's bevel, the
        # grid's edge); its value column follows seven 40-wide columns.
        x = left + 3 + 7 * 41 + 20
        return lambda row: (x, header + 25 * row + 12)

    def test_a_selected_range_is_copied_as_a_column_and_pasted(self):
        # (case, steps that select SG1 rows 2 to 4)
        test_data = [
            ("Shift+Down", lambda cell: ["click:%d,%d" % cell(2), "key:shift+Down shift+Down"]),
            ("Shift+click", lambda cell: ["click:%d,%d" % cell(2), "keydown:shift",
                                          "click:%d,%d" % cell(4), "keyup:shift"]),
            ("drag", lambda cell: ["drag:%d,%d,%d,%d" % (cell(2) + cell(4))]),
        ]
        for name, select in test_data:
            with self.subTest(name):
                folder = self.folder()
                # A mouse move with --sync waits for the pointer to move:
                # start each case from elsewhere.
                DISPLAY.xdotool("mousemove", "0", "0")
                with self.running_tool(folder, SAMPLE.read_bytes()) as run:
                    run.step("defaults")
                    run.wait_idle()
                    cell = self.value_cells(run)
                    for step in select(cell):
                        run.step(step)
                    run.wait_idle()
                    shot = ARTIFACTS / f"selected-range-{name.replace('+', '-').lower()}.png"
                    DISPLAY.screenshot(shot, run.window)
                    pic = Picture(shot)
                    x = cell(2)[0] + 12
                    colours = [pic.at(x, cell(row)[1] + 8) for row in range(1, 6)]
                    unselected = MONEY_GREEN
                    self.assertEqual(colours[0], unselected, f"row 1 drawn as selected: {shot}")
                    self.assertEqual(colours[4], unselected, f"row 5 drawn as selected: {shot}")
                    self.assertNotEqual(colours[1], unselected, f"row 2 not selected: {shot}")
                    self.assertEqual(colours[1:4], [colours[1]] * 3, f"rows 2 to 4: {shot}")
                    run.step("key:ctrl+c")
                    run.wait_idle()
                    # Wine hands CF_UNICODETEXT's CR LF to X as LF.
                    self.assertEqual(x_clipboard().replace("\r\n", "\n"), "8\n3\n6\n")
                    # Row 5 alone is current; the column goes in from there down.
                    for step in ["key:Down", "key:ctrl+v", "idle", "ok"]:
                        run.step(step)
                    self.assert_exits(run)
                cl, tp = mapping_of(read_settings(folder.path))
                expected = dict(DEFAULT_CL)
                expected.update({105: 8, 106: 3, 107: 6})
                self.assertEqual((cl, tp), (expected, DEFAULT_TP))

    def test_a_column_copied_elsewhere_is_pasted_and_values_deleted(self):
        # A spreadsheet column typed with the input method on: full-width
        # digits and an ideographic space, CR LF line ends.
        copied = "3\r\n\uff14\r\n\u30005\t\r\n"
        folder = self.folder()
        with x_clipboard_holding(copied):
            with self.running_tool(folder, SAMPLE.read_bytes()) as run:
                for step in ["defaults", "idle", "key:ctrl+v", "idle",
                             "key:Down Down Down shift+Down", "key:Delete", "idle",
                             "key:Down Down", "type:\uff13", "ok"]:
                    run.step(step)
                self.assert_exits(run)
        cl, tp = mapping_of(read_settings(folder.path))
        expected = dict(DEFAULT_CL)
        expected.update({101: 3, 102: 4, 103: 5, 104: 0, 105: 0, 107: 3})
        self.assertEqual((cl, tp), (expected, DEFAULT_TP))


    def test_keys_typed_while_the_tool_is_busy_all_come(self):
        # The tool's thread held still while full-width and ASCII digits are
        # typed, as on a machine where other work runs: every key reaches its
        # cell once the tool runs again, the ones typed while the editor
        # opens too (SG2 row 1: "1", then "７" into the new editor).
        folder = self.folder()
        with self.running_tool(folder, SAMPLE.read_bytes()) as run:
            for step in ["defaults", "idle", "key:Down Down Down Down Down Down"]:
                run.step(step)
            run.wait_idle()
            with held_still(run):
                for step in ["type:\uff13", "key:Down", "type:\uff15", "key:Down", "type:6",
                             "key:Tab", "type:1\uff17"]:
                    run.step(step)
            run.wait_idle()
            run.step("ok")
            self.assert_exits(run)
        cl, tp = mapping_of(read_settings(folder.path))
        expected = dict(DEFAULT_CL)
        expected.update({107: 3, 108: 5, 109: 6})
        self.assertEqual((cl, tp), (expected, {**DEFAULT_TP, 31: 17}))

    def test_spreadsheet_cells_side_by_side_and_a_lone_cr_paste_their_first_column(self):
        # (case, clipboard, steps before OK, SG1 values stored on top of the
        # first run's zeros). A row of spreadsheet cells comes with tabs
        # between them; the X clipboard passes a lone CR through as it is.
        test_data = [
            ("two cells side by side", "1\t2", ["key:ctrl+v"], {101: 1}),
            ("a lone CR", "5\r6", ["key:ctrl+v"], {101: 5, 102: 6}),
            ("a block of two rows and columns", "1\t2\r\n3\t4\r\n", ["key:ctrl+v"], {101: 1, 102: 3}),
            ("two cells into an open editor", "7\t8", ["key:F2", "key:ctrl+v"], {101: 7}),
        ]
        zeros = {c: 0 for c in range(101, 357)}
        zero_tp = {t: 0 for t in range(31, 63)}
        for name, copied, steps, stored in test_data:
            with self.subTest(name):
                folder = self.folder()
                with x_clipboard_holding(copied):
                    with self.running_tool(folder, SAMPLE.read_bytes()) as run:
                        for step in steps + ["idle", "ok"]:
                            run.step(step)
                        self.assert_exits(run)
                expected = dict(zeros)
                expected.update(stored)
                self.assertEqual(mapping_of(read_settings(folder.path)), (expected, zero_tp))

    def test_click_a_cell_then_paste_a_column(self):
        # A click on the current cell opens its editor; a column pasted then
        # goes into the cells from that row down, as a spreadsheet gives it
        # (LF line ends through X).
        folder = self.folder()
        DISPLAY.xdotool("mousemove", "0", "0")
        with x_clipboard_holding("3\n4\n5\n"):
            with self.running_tool(folder, SAMPLE.read_bytes()) as run:
                cell = self.value_cells(run)
                run.step("click:%d,%d" % cell(2))
                run.wait_idle()
                # Off the cell and back: a mouse move with --sync waits for
                # the pointer to move.
                x, y = cell(2)
                run.step("click:%d,%d" % (x + 2, y))
                for step in ["idle", "key:ctrl+v", "idle", "ok"]:
                    run.step(step)
                self.assert_exits(run)
        cl, _ = mapping_of(read_settings(folder.path))
        self.assertEqual([cl[c] for c in range(101, 106)], [0, 3, 4, 5, 0])

    def test_ctrl_z_takes_back_a_change_whole(self):
        # (case, clipboard or None, steps, SG1 values expected on top of the
        # first-run mapping of zeros, or None for the default mapping)
        zeros = {c: 0 for c in range(101, 357)}
        zero_tp = {t: 0 for t in range(31, 63)}
        test_data = [
            ("デフォルト設定, Ctrl+Z", None,
             ["defaults", "idle", "key:ctrl+z", "idle"], (zeros, zero_tp)),
            ("デフォルト設定, Ctrl+Z, Ctrl+Y", None,
             ["defaults", "idle", "key:ctrl+z ctrl+y", "idle"], (DEFAULT_CL, DEFAULT_TP)),
            ("デフォルト設定, Ctrl+Z, Ctrl+Shift+Z", None,
             ["defaults", "idle", "key:ctrl+z ctrl+shift+z", "idle"], (DEFAULT_CL, DEFAULT_TP)),
            ("a paste, Ctrl+Z", "7\r\n6\r\n5\r\n",
             ["defaults", "idle", "key:Down", "key:ctrl+v", "idle", "key:ctrl+z", "idle"],
             (DEFAULT_CL, DEFAULT_TP)),
            ("a paste, Ctrl+Z twice", "7\r\n6\r\n5\r\n",
             ["defaults", "idle", "key:ctrl+v", "idle", "key:ctrl+z ctrl+z", "idle"],
             (zeros, zero_tp)),
            # In an open editor Ctrl+Z is the editor's own: the typed 7 goes,
            # the defaults stay.
            ("Ctrl+Z in the editor", None,
             ["defaults", "idle", "key:F2", "type:7", "key:ctrl+z", "idle"],
             (DEFAULT_CL, DEFAULT_TP)),
            # Typing over a cell opens its editor with the typed character:
            # Ctrl+Z goes back to the cell's value, Ctrl+Y forward again.
            ("デフォルト設定, type 9, Ctrl+Z, Tab", None,
             ["defaults", "idle", "type:9", "key:ctrl+z", "tab", "idle"],
             (DEFAULT_CL, DEFAULT_TP)),
            ("type 34, Ctrl+Z twice, Ctrl+Y, Tab", None,
             ["defaults", "idle", "type:34", "key:ctrl+z ctrl+z ctrl+y", "tab", "idle"],
             ({**DEFAULT_CL, 101: 3}, DEFAULT_TP)),
        ]
        for name, copied, steps, expected in test_data:
            with self.subTest(name):
                folder = self.folder()
                holding = x_clipboard_holding(copied) if copied else contextlib.nullcontext()
                with holding:
                    with self.running_tool(folder, SAMPLE.read_bytes()) as run:
                        for step in steps + ["ok"]:
                            run.step(step)
                        self.assert_exits(run)
                self.assertEqual(mapping_of(read_settings(folder.path)), expected)


def frame_width(pic: Picture) -> int:
    """Thickness of the window frame: the rows above the caption's colour."""
    column = pic.column(pic.width // 2)
    for y, (r, g, b) in enumerate(column[:20]):
        if b > r + 60:
            return y
    raise AssertionError("no active caption found at the top of the window")


def non_green_runs(pixels: list) -> list[tuple[int, int]]:
    """(start, length) of the runs whose colour is not clMoneyGreen."""
    out, start = [], None
    for i, c in enumerate(pixels + [MONEY_GREEN]):
        if c != MONEY_GREEN and start is None:
            start = i
        elif c == MONEY_GREEN and start is not None:
            out.append((start, i - start))
            start = None
    return out


def client_geometry(pic: Picture) -> tuple[int, int, int]:
    """Client left, right and bottom edges (exclusive) in window pixels."""
    frame = frame_width(pic)
    return frame, pic.width - frame, pic.height - frame


def grid_cells(pic: Picture):
    """Window point of a cell of SG1 or SG2 (column, row, as shown from the
    top): the cell's top left corner."""
    left, _, _ = client_geometry(pic)
    tops = fixed_cell_tops(pic, left + 60)
    header = next(y for y in tops if y + 25 in tops)
    # SG1's cells start 4 pixels into the client area (Panel1's and Panel3's
    # bevels, the grid's edge), SG2's at 361 (right of the 355-wide Panel3,
    # the 3 pixel splitter and the grid's edge); columns are 40 wide with a
    # 1 pixel line.
    def cell(grid: int, col: int, row: int) -> tuple[int, int]:
        x = left + (4 if grid == 1 else 361) + 41 * col
        return x, header + 25 * row
    return cell


class CatalogueTests(E2ETestCase):
    maxDiff = None
    """The SXF colours and line types in the number cells, the tooltips, and
    Ctrl+Down / Ctrl+Up between the rows in use."""

    def tooltip_text(self, timeout: float = 8.0, awaited: str | None = None) -> str:
        """The text of the tooltip the tool shows, once it shows one; with
        awaited, once it shows that text. Each grid has a tip of its own:
        right after the mouse crossed from one grid to the other, the tip
        of the first may still be up or on its way out (no current tool)."""
        probe = _find_probe()
        deadline = time.monotonic() + timeout
        while True:
            out = subprocess.run([str(host.WINE), str(probe)], env=WINE.env(DISPLAY.env()),
                                 stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
            late = time.monotonic() > deadline
            if out.returncode == 0:
                text = out.stdout.decode("utf-8").rstrip("\r\n")
                if awaited is None or text == awaited or late:
                    return text
            elif out.returncode not in (1, 3) or late:
                return f"(no tooltip: {probe.name} exit {out.returncode}, " \
                       f"{out.stderr.decode(errors='replace').strip()})"
            time.sleep(0.2)

    def test_swatches_samples_and_tooltips(self):
        DISPLAY.xdotool("mousemove", "0", "0")
        with self.running_tool(self.folder(), SAMPLE.read_bytes()) as run:
            run.step("defaults")
            run.wait_idle()
            shot = ARTIFACTS / "catalogue.png"
            DISPLAY.screenshot(shot, run.window)
            pic = Picture(shot)
            cell = grid_cells(pic)
            # A 9 x 9 square 3 pixels into the cell, centred in its 24 rows.
            def swatch(row: int) -> tuple[tuple, tuple]:
                x, y = cell(1, 0, row)
                return pic.at(x + 3 + 4, y + 7 + 4), pic.at(x + 3, y + 7)
            self.assertEqual(swatch(2), ((255, 0, 0), (48, 48, 48)), f"row 2: {shot}")
            self.assertEqual(swatch(8), ((255, 255, 255), (48, 48, 48)), f"row 8: {shot}")
            self.assertEqual(swatch(7)[0], (0, 255, 255), f"row 7: {shot}")
            # The line samples 4 pixels above the cell's bottom: continuous in
            # row 1, dashes of 5 with gaps of 2 in row 2, none in row 12 (SG1
            # rows shown reach 12 at least).
            x, y = cell(2, 0, 1)
            self.assertEqual(set(pic.row(y + 20)[x + 3:x + 37]), {(48, 48, 48)}, f"SG2 row 1: {shot}")
            x, y = cell(2, 0, 2)
            dashes = runs(pic.row(y + 20)[x + 3:x + 37], (48, 48, 48))
            self.assertEqual(dashes[:3], [(0, 5), (7, 12), (14, 19)], f"SG2 row 2: {shot}")
            x, y = cell(1, 0, 12)
            self.assertNotIn((48, 48, 48), pic.row(y + 20)[x + 3:x + 37], f"SG1 row 12: {shot}")

            # Hovering: the tip of a number cell, of a value cell, of SG2.
            test_data = [
                ("SG1 row 9", cell(1, 0, 9), "SXF-No 9 (線色番号 109) deeppink RGB(192, 0, 128)"),
                ("SG2 row 4", cell(2, 0, 4), "SXF-No 4 (線種番号 34) long dashed dotted"),
                ("SG2 value of row 10", cell(2, 4, 10), "→ 線種 6"),
                ("SG1 value of row 2", cell(1, 7, 2), "→ 線色 8"),
            ]
            wx, wy, _, _ = run.geometry()
            for name, (x, y), text in test_data:
                with self.subTest(name):
                    DISPLAY.xdotool("mousemove", "--sync", str(wx + x + 20), str(wy + y + 12))
                    self.assertEqual(self.tooltip_text(awaited=text), text)
            # The screen with the last tip (its swatch drawn in the tip).
            DISPLAY.screenshot(ARTIFACTS / "catalogue-tooltip.png")
            # While a value is typed there is no tip, over the edited cell or
            # elsewhere.
            DISPLAY.xdotool("mousemove", "0", "0")
            run.step("type:5")
            run.wait_idle()
            x, y = cell(1, 7, 1)
            DISPLAY.xdotool("mousemove", "--sync", str(wx + x + 20), str(wy + y + 12))
            self.assertTrue(self.tooltip_text(timeout=2.5).startswith("(no tooltip: "))
            DISPLAY.xdotool("mousemove", "0", "0")
            run.step("cancel")
            self.assert_exits(run)

    def test_value_cells_show_the_colour_and_line_type_ok_stores(self):
        DISPLAY.xdotool("mousemove", "0", "0")
        with self.running_tool(self.folder(), SAMPLE.read_bytes()) as run:
            run.step("defaults")
            run.wait_idle()
            shot = ARTIFACTS / "value-swatches.png"
            DISPLAY.screenshot(shot, run.window)
            pic = Picture(shot)
            cell = grid_cells(pic)

            def swatch(row: int) -> tuple[tuple, tuple]:
                """Centre and corner of the square in SG1's value cell."""
                x, y = cell(1, 7, row)
                return pic.at(x + 3 + 4, y + 7 + 4), pic.at(x + 3, y + 7)
            # The defaults: SG1 row 2 is pen colour 8, in the drawing's
            # colour for it; SG2 row 2 line type 4, dotted (1 drawn, 2 gap)
            # 4 pixels above the cell's bottom.
            self.assertEqual(swatch(2), ((255, 0, 128), (48, 48, 48)), f"SG1 row 2: {shot}")
            x, y = cell(2, 4, 2)
            dots = runs(pic.row(y + 20)[x + 3:x + 37], (48, 48, 48))
            self.assertEqual(dots[:3], [(0, 1), (3, 4), (6, 7)], f"SG2 row 2: {shot}")
            # The value stays readable right of the square.
            x, y = cell(1, 7, 2)
            text = [pic.at(px, py) for py in range(y + 4, y + 20) for px in range(x + 15, x + 38)]
            self.assertTrue(any(max(c) < 128 for c in text), f"SG1 row 2's digit: {shot}")

            # 0 typed into row 1: no square once the edit ends; 5 being typed
            # into row 2: the editor alone, no square until it ends.
            for step in ["type:0", "key:Down", "type:5"]:
                run.step(step)
            run.wait_idle()
            shot = ARTIFACTS / "value-swatches-typed.png"
            DISPLAY.screenshot(shot, run.window)
            pic = Picture(shot)
            self.assertEqual(swatch(1), (MONEY_GREEN, MONEY_GREEN), f"SG1 row 1: {shot}")
            x, y = cell(1, 7, 2)
            edited = {pic.at(px, py) for py in range(y, y + 24) for px in range(x, x + 40)}
            self.assertFalse(edited & {(255, 0, 128), (192, 0, 192)}, f"SG1 row 2: {shot}")
            run.step("key:Down")
            run.wait_idle()
            shot = ARTIFACTS / "value-swatches-entered.png"
            DISPLAY.screenshot(shot, run.window)
            pic = Picture(shot)
            self.assertEqual(swatch(2)[0], (192, 0, 192), f"SG1 row 2 after the edit: {shot}")
            run.step("cancel")
            self.assert_exits(run)

    def test_ctrl_down_and_up_go_to_the_rows_in_use(self):
        # SXF colours 103, 110 and 356 in use: SG1 rows 3, 10 and 256.
        selection = b"".join(line + b"\r\n" for line in [
            b"lc103", b"lt31", b"0 0 1 0", b"lc110", b"ci 0 0 5", b"lc356", b"0 0 2 0"])
        folder = self.folder()
        with self.running_tool(folder, selection) as run:
            for step in ["key:ctrl+Down", "type:7",          # row 3
                         "key:ctrl+Down ctrl+Down", "type:4",  # rows 10, 256
                         "key:ctrl+Down ctrl+Up",              # round to 3, back to 256
                         "key:ctrl+Up", "type:6",              # row 10
                         "ok"]:
                run.step(step)
            self.assert_exits(run)
        cl, tp = mapping_of(read_settings(folder.path))
        expected = {c: 0 for c in range(101, 357)}
        expected.update({103: 7, 110: 6, 356: 4})
        self.assertEqual(cl, expected)


def windows_path(path: Path) -> str:
    """path as Wine's file dialogs take it typed: on drive Z."""
    return "Z:" + str(path).replace("/", "\\")


def mapping_file_bytes(cl: dict, tp: dict) -> bytes:
    """What マッピングを書き出す writes for these values."""
    lines = ["種別,SXF-No,値"]
    lines += [f"線色,{c - 100},{cl[c]}" for c in range(101, 357)]
    lines += [f"線種,{t - 30},{tp[t]}" for t in range(31, 63)]
    return BOM + "".join(line + "\r\n" for line in lines).encode("utf-8")


class MappingFileTests(E2ETestCase):
    """The grids' context menu and the mapping files through the system's
    file dialogs, with real keys and the mouse."""

    def right_click(self, run: host.ToolRun, x: int, y: int) -> None:
        wx, wy, _, _ = run.geometry()
        # A move with --sync waits for the pointer to move: from elsewhere.
        DISPLAY.xdotool("mousemove", "0", "0")
        DISPLAY.xdotool("mousemove", "--sync", str(wx + x), str(wy + y))
        DISPLAY.xdotool("click", "3")

    def wait_windows(self, run: host.ToolRun, count: int, timeout: float = 30) -> list[int]:
        """Waits until the tool shows at least count windows (menus and
        dialogs are windows of their own)."""
        deadline = time.monotonic() + timeout
        while True:
            out = DISPLAY.xdotool("search", "--onlyvisible", "--pid", str(run.proc.pid), check=False)
            ids = [int(x) for x in out.split()]
            if len(ids) >= count:
                return ids
            if time.monotonic() > deadline:
                raise AssertionError(f"the tool shows {len(ids)} windows, not {count}")
            time.sleep(0.05)

    def wait_one_menu(self, run: host.ToolRun) -> None:
        """Waits for the menu and checks that exactly one opened."""
        self.wait_windows(run, 2)
        time.sleep(0.5)
        self.assertEqual(len(self.wait_windows(run, 2)), 2, "more than one menu opened")

    def type_into_file_dialog(self, run: host.ToolRun, path: Path) -> None:
        self.wait_dialog_focus(run)
        time.sleep(0.3)
        for step in ["key:ctrl+a", f"type:{windows_path(path)}", "key:Return"]:
            run.step(step)

    def wait_file(self, path: Path, timeout: float = 30) -> bytes:
        deadline = time.monotonic() + timeout
        while not path.exists():
            if time.monotonic() > deadline:
                raise AssertionError(f"{path} was not written")
            time.sleep(0.05)
        time.sleep(0.2)
        return path.read_bytes()

    def test_export_through_the_menu_then_import_an_edited_file(self):
        folder = self.folder()
        exported = self.root / "exported.csv"
        edited = self.root / "edited.csv"
        DISPLAY.xdotool("mousemove", "0", "0")
        with self.running_tool(folder, SAMPLE.read_bytes()) as run:
            run.step("defaults")
            run.wait_idle()
            cell = GridEditingTests.value_cells(self, run)
            # Right click on a value cell: the menu; E: マッピングを書き出す.
            self.right_click(run, *cell(3))
            self.wait_one_menu(run)
            run.step("key:e")
            self.type_into_file_dialog(run, exported)
            data = self.wait_file(exported)
            self.assertEqual(data, mapping_file_bytes(DEFAULT_CL, DEFAULT_TP))
            DISPLAY.screenshot(ARTIFACTS / "mapping-exported.png", run.window)
            # Again, taking what the Save dialog proposes: マッピング.csv in
            # the tool's folder.
            run.wait_focus()
            self.right_click(run, *cell(3))
            self.wait_one_menu(run)
            run.step("key:e")
            self.wait_dialog_focus(run)
            time.sleep(0.3)
            DISPLAY.screenshot(ARTIFACTS / "mapping-save-dialog.png")
            run.step("key:Return")
            self.assertEqual(self.wait_file(folder.path / "マッピング.csv"), data)

            # The file as a spreadsheet saves it: code page 932, LF, no
            # header, rows sorted otherwise; two values changed.
            text = data[3:].decode("utf-8").replace("\r\n", "\n")
            rows = text.splitlines()[1:]
            rows = [("線色,5,9" if r == "線色,5,4" else "線種,3,１１" if r == "線種,3,3" else r)
                    for r in rows]
            edited.write_bytes(("\n".join(reversed(rows)) + "\n").encode("cp932"))
            run.wait_focus()
            # Shift+F10: the menu; I: マッピングを読み込む.
            run.step("key:shift+F10")
            self.wait_one_menu(run)
            run.step("key:i")
            self.type_into_file_dialog(run, edited)
            run.wait_focus()
            run.wait_idle()
            run.step("ok")
            self.assert_exits(run)
        cl, tp = mapping_of(read_settings(folder.path))
        want_cl, want_tp = dict(DEFAULT_CL), dict(DEFAULT_TP)
        want_cl[105] = 9
        want_tp[33] = 11
        self.assertEqual((cl, tp), (want_cl, want_tp))

    def test_a_right_click_makes_a_cell_current_or_keeps_the_selected_range(self):
        # (case, steps before the right click, row clicked, steps in the menu,
        #  the colour values stored after OK)
        test_data = [
            ("an unselected cell becomes current", [], 5, ["key:Escape", "type:9"], {105: 9}),
            ("a selected cell keeps the range", ["key:Down shift+Down shift+Down"], 3, ["key:d"],
             {102: 0, 103: 0, 104: 0}),
        ]
        for name, before, row, in_menu, changed in test_data:
            with self.subTest(name):
                folder = self.folder()
                DISPLAY.xdotool("mousemove", "0", "0")
                with self.running_tool(folder, SAMPLE.read_bytes()) as run:
                    run.step("defaults")
                    run.wait_idle()
                    cell = GridEditingTests.value_cells(self, run)
                    for step in before:
                        run.step(step)
                    self.right_click(run, *cell(row))
                    self.wait_one_menu(run)
                    for step in in_menu:
                        run.step(step)
                    run.wait_idle()
                    run.step("ok")
                    self.assert_exits(run)
                cl, tp = mapping_of(read_settings(folder.path))
                want = dict(DEFAULT_CL)
                want.update(changed)
                self.assertEqual((cl, tp), (want, DEFAULT_TP))

    def test_a_failed_import_shows_its_message_and_changes_nothing(self):
        folder = self.folder()
        bad = self.root / "bad.csv"
        bad.write_bytes("種別,SXF-No,値\r\n線色,1,7\r\n線色,2,3\r\n\r\n線色,300,1\r\n".encode("utf-8"))
        with self.running_tool(folder, SAMPLE.read_bytes()) as run:
            run.step("defaults")
            run.wait_idle()
            # The menu key: the menu; I: マッピングを読み込む.
            run.step("key:Menu")
            self.wait_one_menu(run)
            run.step("key:i")
            self.type_into_file_dialog(run, bad)
            # The message box, with the dialog's caption.
            box = self.wait_dialog_focus(run)
            self.assertIn("q274", DISPLAY.xdotool("getwindowname", str(box)))
            DISPLAY.screenshot(ARTIFACTS / "mapping-import-failed.png")
            run.step("key:Return")
            run.wait_focus()
            run.wait_idle()
            run.step("ok")
            self.assert_exits(run)
        self.assertEqual(mapping_of(read_settings(folder.path)), (DEFAULT_CL, DEFAULT_TP))


class SmallDisk:
    """A tmpfs of size bytes mounted on folder while in use (root only);
    the test is skipped where mounting is not allowed."""

    def __init__(self, folder: Path, size: int):
        self.folder = folder
        self.size = (size + 4095) // 4096 * 4096
        self.mounted = False

    def __enter__(self) -> "SmallDisk":
        self.folder.mkdir(parents=True, exist_ok=True)
        result = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={self.size}", "q274-e2e", str(self.folder)],
                                capture_output=True, text=True, timeout=30)
        if result.returncode != 0:
            raise unittest.SkipTest("cannot mount a small tmpfs here (mount needs root): "
                                    + (result.stderr.strip() or f"exit code {result.returncode}"))
        self.mounted = True
        return self

    def __exit__(self, *exc) -> None:
        if self.mounted:
            subprocess.run(["umount", "-l", str(self.folder)], capture_output=True, timeout=30)

    def fill(self, folder: Path) -> None:
        """Takes the last free byte with one file in folder."""
        fd = os.open(folder / "filler", os.O_WRONLY | os.O_CREAT | os.O_APPEND)
        try:
            for block in (4096, 1):
                with contextlib.suppress(OSError):
                    while os.write(fd, b"x" * block) == block:
                        pass
        finally:
            os.close(fd)


class WriteFailureTests(E2ETestCase):
    def test_a_full_disk_keeps_the_hosts_file_and_says_so(self):
        # Circles whose numbers are written out in full: the output is larger
        # than the selection, and the disk has room for the exe, the
        # selection and a little more, not for a second copy.
        selection = b"lc101\r\nlt31\r\n" + b"ci 1e14 1e14 1e14\r\n" * 60000
        test_data = [
            ("no room for a second copy", False),
            ("the last free byte taken", True),
        ]
        for name, fill in test_data:
            with self.subTest(name):
                self.cases += 1
                disk_folder = self.root / f"disk{self.cases}"
                with SmallDisk(disk_folder, EXE.stat().st_size + len(selection) + 256 * 1024) as disk:
                    folder = ToolFolder(disk_folder, "tool")
                    with self.running_tool(folder, selection, timeout=120) as run:
                        if fill:
                            disk.fill(folder.path)
                        for step in ["defaults", "idle", "ok"]:
                            run.step(step)
                        # The message box, before the tool ends.
                        box = self.wait_dialog_focus(run, 120)
                        self.assertIn("q274", DISPLAY.xdotool("getwindowname", str(box)))
                        self.assertTrue(run.alive())
                        self.assertEqual(folder.exchange.read_bytes(), selection)
                        DISPLAY.screenshot(ARTIFACTS / f"write-failed-{self.cases}.png")
                        run.step("key:Return")
                        self.assert_exits(run)
                    self.assertEqual(folder.exchange.read_bytes(), selection, "the host's file changed")
                    names = sorted(p.name for p in folder.path.iterdir())
                    expected = ["JWC_TEMP.TXT", "filler", "q274.exe"] if fill else \
                        ["JWC_TEMP.TXT", "q274.dat", "q274.exe"]
                    self.assertEqual(names, expected, "a stray file was left")


class HeldFileTests(E2ETestCase):
    @contextlib.contextmanager
    def held(self, path: Path, ms: int):
        """A second process under the same Wine holds path open without
        delete sharing for ms milliseconds, from the moment this yields."""
        proc = subprocess.Popen([str(host.WINE), str(_find_file_helper()), "hold", windows_path(path), "read", str(ms)],
                                env=WINE.env(DISPLAY.env()), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 60
            line = b""
            while not line.endswith(b"\n"):
                ready, _, _ = select.select([proc.stdout], [], [], 0.05)
                if ready:
                    chunk = os.read(proc.stdout.fileno(), 64)
                    if not chunk:
                        break
                    line += chunk
                if time.monotonic() > deadline:
                    break
            self.assertEqual(line.strip(), b"holding", "the second process did not hold the file")
            yield proc
        finally:
            host.end_process(proc)
            proc.stdout.close()

    def test_a_file_held_for_a_moment_is_waited_for_and_one_held_longer_is_told(self):
        sent = SAMPLE.read_bytes()
        expected = SAMPLE.with_suffix(".expected").read_bytes()
        test_data = [
            ("held 1.5 s: replaced once it lets go, no message", 1500, True),
            ("held 15 s: the message, the host's file as it was", 15000, False),
        ]
        for name, ms, replaced in test_data:
            with self.subTest(name):
                folder = self.folder()
                with self.running_tool(folder, sent) as run:
                    run.step("defaults")
                    run.wait_idle()
                    with self.held(folder.exchange, ms):
                        started = time.monotonic()
                        run.step("ok")
                        if not replaced:
                            box = self.wait_dialog_focus(run, 60)
                            self.assertIn("q274", DISPLAY.xdotool("getwindowname", str(box)))
                            self.assertEqual(folder.exchange.read_bytes(), sent)
                            waited = time.monotonic() - started
                            self.assertLess(waited, 10, "the retries took too long")
                            DISPLAY.screenshot(ARTIFACTS / "write-held.png")
                            run.step("key:Return")
                        # No message box keeps the tool open when it was replaced.
                        self.assert_exits(run, 30)
                self.assertEqual(folder.exchange.read_bytes(), expected if replaced else sent)
                names = sorted(p.name for p in folder.path.iterdir())
                self.assertEqual(names, ["JWC_TEMP.TXT", "q274.dat", "q274.exe"], "a stray file was left")
def file_helper(*args: str) -> subprocess.CompletedProcess:
    return subprocess.run([host.WINE, str(_find_file_helper()), *args], env=WINE.env(DISPLAY.env()),
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=60)


@contextlib.contextmanager
def file_held(path: Path, share: str):
    """path held open to read and write by another program (as a spreadsheet
    holds the file it shows), sharing share ("none", "read-write")."""
    holder = subprocess.Popen([host.WINE, str(_find_file_helper()), "hold", windows_path(path), share],
                              env=WINE.env(DISPLAY.env()), stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        line = holder.stdout.readline().decode(errors="replace").strip()
        if line != "holding":
            raise AssertionError(f"the helper does not hold {path} (exit {holder.poll()})")
        yield
    finally:
        holder.stdin.close()
        try:
            holder.wait(timeout=30)
        except subprocess.TimeoutExpired:
            host.end_process(holder)
        holder.stdout.close()


class ToolsOwnFilesTests(E2ETestCase):
    """マッピングを書き出す never replaces the tool's own files, whatever
    spelling reaches them; マッピングを読み込む reads a file that another
    program holds open, unless it allows no reading."""

    # The menu and the file dialogs as MappingFileTests drive them.
    wait_windows = MappingFileTests.wait_windows
    wait_one_menu = MappingFileTests.wait_one_menu

    def message_after_file_dialog(self, run: host.ToolRun, file_dialog: int,
                                  timeout: float = 30) -> str | None:
        """After Return in a file dialog: answers yes when the dialog asks
        whether to overwrite, then gives the text of the tool's message box
        and closes it; None when the dialog has the focus back, idle,
        without a message."""
        deadline = time.monotonic() + timeout
        while True:
            out = DISPLAY.xdotool("getwindowfocus", check=False)
            if time.monotonic() > deadline:
                name = DISPLAY.xdotool("getwindowname", out, check=False) if out.isdigit() else ""
                raise AssertionError(f"neither a message box nor the dialog got the focus: {out} {name!r}, "
                                     f"dialog {run.window}, file dialog {file_dialog}")
            if not out.isdigit() or int(out) == file_dialog:
                time.sleep(0.05)
                continue
            if int(out) == run.window:
                run.wait_idle()
                if DISPLAY.xdotool("getwindowfocus", check=False) == out:
                    return None
                continue
            pid = DISPLAY.xdotool("getwindowpid", out, check=False)
            if not pid.isdigit() or int(pid) != run.proc.pid:
                # The window manager may keep the focus once the file dialog
                # is gone. Once the tool is idle, a message box it shows is
                # up and is seen above; only when nothing of the tool's took
                # the focus meanwhile does it go back to the dialog.
                shown = DISPLAY.xdotool("search", "--onlyvisible", "--pid", str(run.proc.pid), check=False)
                if file_dialog not in [int(x) for x in shown.split()] and len(shown.split()) == 1:
                    run.wait_idle()
                    if DISPLAY.xdotool("getwindowfocus", check=False) == out:
                        DISPLAY.xdotool("windowactivate", str(run.window), check=False)
                time.sleep(0.05)
                continue
            run.wait_idle()
            if "q274" in DISPLAY.xdotool("getwindowname", out, check=False):
                shown = file_helper("message")
                self.assertEqual(shown.returncode, 0, "the message box's text was not read")
                run.step("key:Return")
                run.wait_focus()
                return shown.stdout.decode("utf-8").replace("\r\n", "\n")
            # The file dialog's question whether to overwrite: yes.
            run.step("key:Return")
            while DISPLAY.xdotool("getwindowfocus", check=False) == out:
                if time.monotonic() > deadline:
                    raise AssertionError("the question whether to overwrite stayed")
                time.sleep(0.05)

    def through_file_dialog(self, run: host.ToolRun, item: str, typed: str) -> str | None:
        """The menu item with access key item (the menu key opens the menu),
        typed into the file dialog's name box; the message it ends in, if any."""
        run.step("key:Menu")
        self.wait_one_menu(run)
        run.step(f"key:{item}")
        dialog = self.wait_dialog_focus(run)
        time.sleep(0.3)
        for step in ["key:ctrl+a", f"type:{typed}", "key:Return"]:
            run.step(step)
        return self.message_after_file_dialog(run, dialog)

    def test_an_export_never_replaces_the_tools_own_files(self):
        refused = "\n\nq274 が使うファイルには書き出せません"
        folder = self.folder("long tool folder")
        long_folder = windows_path(folder.path)
        link = folder.path.parent / "link"
        link.symlink_to(folder.path, target_is_directory=True)
        short = file_helper("short", long_folder)
        self.assertEqual(short.returncode, 0, "no short name")
        short_folder = short.stdout.decode("utf-8").strip()
        self.assertNotEqual(short_folder.lower(), long_folder.lower())
        # (started through, typed into the Save dialog); a name alone is in the
        # folder the dialog opens, the tool's as it was started (the dialog
        # hands back its long path).
        test_data = [
            (short_folder, long_folder + "\\JWC_TEMP.TXT"),
            (short_folder, "JWC_TEMP.TXT"),
            (short_folder, "q274.dat."),
            (short_folder, long_folder + "\\q274.exe"),
            (windows_path(link), long_folder + "\\JWC_TEMP.TXT"),
            (windows_path(link), "JWC_TEMP.TXT."),
            (windows_path(link), long_folder + "\\q274.dat."),
        ]
        selection = SAMPLE.read_bytes()
        for started in dict.fromkeys(row[0] for row in test_data):
            with self.subTest(started=started):
                with self.running_tool(folder, selection, program=started + "\\q274.exe") as run:
                    for _, typed in (row for row in test_data if row[0] == started):
                        text = self.through_file_dialog(run, "e", typed)
                        self.assertIsNotNone(text, f"{typed}: written without a message")
                        self.assertTrue(text.startswith("マッピングを書き出せませんでした。\n\n"), text)
                        self.assertTrue(text.rstrip("\n").endswith(refused), text)
                        named = text.split("\n\n")[1]
                        self.assertTrue(named.endswith("\\" + typed.split("\\")[-1]), text)
                        self.assertEqual(folder.exchange.read_bytes(), selection, typed)
                    DISPLAY.screenshot(ARTIFACTS / "mapping-export-refused.png", run.window)
                    run.step("key:Escape")
                    self.assert_exits(run)
                self.assertEqual(folder.exchange.read_bytes(), selection, "the host's file is its own")
                self.assertEqual(len(read_settings(folder.path)), 295, "the settings file is the tool's")
                self.assertEqual(sorted(p.name for p in folder.path.iterdir()),
                                 sorted([host.EXCHANGE_NAME, "q274.dat", "q274.exe"]))

    def test_an_import_reads_a_file_another_program_holds(self):
        folder = self.folder()
        locked = self.root / "locked.csv"
        locked.write_bytes(BOM + "線色,6,7\r\n".encode("utf-8"))
        held = self.root / "held.csv"
        held.write_bytes(BOM + "種別,SXF-No,値\r\n線色,5,9\r\n線種,3,11\r\n".encode("utf-8"))
        with self.running_tool(folder, SAMPLE.read_bytes()) as run:
            run.step("defaults")
            run.wait_idle()
            # Held for the holder's use alone: the system's refusal.
            with file_held(locked, "none"):
                text = self.through_file_dialog(run, "i", windows_path(locked))
            self.assertIsNotNone(text, "read without a message")
            self.assertTrue(text.startswith(f"マッピングを読み込めませんでした。\n\n{windows_path(locked)}\n\n"),
                            text)
            self.assertGreater(len(text.strip("\n").split("\n\n")), 2, "the system's why")
            # Held to read and write, sharing both, as a spreadsheet: read.
            with file_held(held, "read-write"):
                text = self.through_file_dialog(run, "i", windows_path(held))
            self.assertIsNone(text, "the file was not read")
            run.step("ok")
            self.assert_exits(run)
        cl, tp = mapping_of(read_settings(folder.path))
        want_cl, want_tp = dict(DEFAULT_CL), dict(DEFAULT_TP)
        want_cl[105] = 9
        want_tp[33] = 11
        self.assertEqual((cl, tp), (want_cl, want_tp))


class LayoutTests(E2ETestCase):
    def test_window_layout(self):
        shot = ARTIFACTS / "window.png"
        with self.running_tool(self.folder(), SAMPLE.read_bytes()) as run:
            run.step("defaults")
            run.wait_idle()
            DISPLAY.screenshot(shot, run.window)
            self.assertEqual(run.geometry(), (50, 50, 610, 448))
            run.step("cancel")
            self.assert_exits(run)
        pic = Picture(shot)
        self.assertEqual((pic.width, pic.height), (610, 448))
        left, right, bottom = client_geometry(pic)

        # Panel2: 41 high along the bottom; the buttons at top 4, height 35.
        panel2_top = bottom - 41
        button_row = pic.row(panel2_top + 4 + 17)[left + 2:right - 2]
        buttons = [(x + 2, n) for x, n in non_green_runs(button_row)][:4]
        self.assertEqual(buttons, [(4, 85), (100, 130), (240, 130), (380, 130)],
                         "buttons (client left, width)")
        button_column = pic.column(left + 4 + 42)
        y = panel2_top + 4 + 17
        top = y
        while button_column[top - 1] != MONEY_GREEN:
            top -= 1
        end = y
        while button_column[end] != MONEY_GREEN:
            end += 1
        self.assertEqual((top - panel2_top, end - top), (4, 35), "button top and height")
        gap = pic.column(left + 95)[panel2_top + 2:bottom - 2]
        self.assertEqual(set(gap), {MONEY_GREEN}, "Panel2 background between the buttons")

        # Splitter1: a clMoneyGreen gap right of Panel3 (355 wide).
        self.assertTrue(self.splitter_at(pic, left, 356), "splitter right of a 355-wide Panel3")

        # Fixed cells: a vertical gradient from light to clMoneyGreen, one per row.
        column = pic.column(left + 60)
        ends = [y for y in range(1, len(column) - 24)
                if column[y] == (255, 255, 255) and
                max(abs(a - b) for a, b in zip(column[y + 23], MONEY_GREEN)) <= 4]
        self.assertGreaterEqual(len(ends), 8, "gradient-drawn fixed cells in SG1")

    def test_a_narrow_window_is_stored_at_its_minimum(self):
        # Made 300 x 200 pixels, the dialog keeps its minimum client area of
        # 514 x 240 and stores that size. (Windows holds the frame there too;
        # Wine leaves the window manager's resize of the X window alone.) The
        # next start shows every button whole and SG2 scrolled sideways with
        # its SXF-No column in view and its value column whole.
        folder = self.folder()
        with self.running_tool(folder, SAMPLE.read_bytes()) as run:
            _, _, width, height = run.geometry()
            shot = self.root / "default.png"
            DISPLAY.screenshot(shot, run.window)
            left, right, _ = client_geometry(Picture(shot))
            frame = width - (right - left)
            for step in ["size:300,200", "idle", "cancel"]:
                run.step(step)
            self.assert_exits(run)
        stored = read_settings(folder.path)
        self.assertEqual(stored[:3], [50, 50, 514 + frame])
        self.assertTrue(200 < stored[3] < height, stored[3])
        shot = ARTIFACTS / "minimum.png"
        with self.running_tool(folder, SAMPLE.read_bytes()) as run:
            self.assertEqual(run.geometry(), tuple(stored[:4]))
            DISPLAY.screenshot(shot, run.window)
            pic = Picture(shot)
            left, right, _ = client_geometry(pic)
            self.assertEqual(right - left, 514, f"client width: {shot}")
            value = check_minimum_window(self, pic, 96, shot)
            for step in ["click:%d,%d" % value(3), "type:5", "ok"]:
                run.step(step)
            self.assert_exits(run)
        again = read_settings(folder.path)
        self.assertEqual(again[:4], stored[:4])
        self.assertEqual(again[263 + 33 - 31], 5)

    @staticmethod
    def splitter_at(pic: Picture, left: int, client_x: int) -> bool:
        """True when a 3-pixel clMoneyGreen gap starts at client_x (±1) mid-window."""
        row = pic.row(pic.height // 2 - 7)
        for start, end in runs(row, MONEY_GREEN):
            if end - start == 3 and abs(start - left - client_x) <= 1:
                return True
        return False


def px(units: int, dpi: int) -> int:
    """The dialog's scaling rule: units * dpi / 96, rounded half away from zero."""
    return (units * dpi + 48) // 96 if units >= 0 else -((-units * dpi + 48) // 96)


FIXED_LINE = (112, 128, 112)


def scaled_cells(pic: Picture, dpi: int):
    """Window point inside a cell of SG1 or SG2 (column, row as shown from the
    top) of the dialog drawn at dpi, found from the picture: the fixed cells'
    gradient rows and the fixed cells' vertical lines of the header row."""
    height = px(24, dpi)
    line = 2 if dpi >= 144 else 1
    pitch = height + line
    left, right, _ = client_geometry(pic)
    column = pic.column(left + px(60, dpi))
    tops = [y for y in range(1, len(column) - height)
            if column[y] == (255, 255, 255) and
            max(abs(a - b) for a, b in zip(column[y + height - 1], MONEY_GREEN)) <= 6]
    header = next(y for y in tops if y + pitch in tops)
    # The header row's vertical lines: 8 of SG1 (its columns' right edges),
    # then those of SG2.
    lines = [start for start, _ in runs(pic.row(header + 3)[left:right], FIXED_LINE)]
    sg1_left = left + lines[0] - px(40, dpi)
    sg2_left = left + lines[8] - px(40, dpi)

    def cell(grid: int, col: int, row: int) -> tuple[int, int]:
        x = (sg1_left if grid == 1 else sg2_left) + col * (px(40, dpi) + line) + px(20, dpi)
        return x, header + row * pitch + height // 2
    return cell


SAMPLE_LINE = (48, 48, 48)


def check_minimum_window(case: unittest.TestCase, pic: Picture, dpi: int, shot: Path):
    """Checks the dialog drawn at its minimum size at dpi: the four buttons
    whole, SG2's SXF-No column at its left (row 1's continuous line sample)
    and its value column whole.  Gives the window point of SG2's value cell
    of a row shown from the top."""
    left, right, bottom = client_geometry(pic)
    panel2_top = bottom - px(41, dpi)
    button_row = pic.row(panel2_top + px(4, dpi) + px(17, dpi))[left + 2:right - 2]
    buttons = [(x + 2, n) for x, n in non_green_runs(button_row)]
    case.assertEqual(buttons, [(px(l, dpi), px(l + w, dpi) - px(l, dpi))
                               for l, w in ((4, 85), (100, 130), (240, 130), (380, 130))],
                     f"buttons (client left, width): {shot}")
    cell = scaled_cells(pic, dpi)
    height = px(24, dpi)
    x, y = cell(2, 0, 1)
    case.assertEqual(pic.at(x, y - height // 2 + height - px(4, dpi)), SAMPLE_LINE,
                     f"SG2's row 1 without its line sample: {shot}")
    # Row 3 of SG2: fixed cells start white, the value cell is clMoneyGreen,
    # the last green run of a cell's width before the scroll bar (beyond it
    # only Panel1's edge is green).
    sg2_left = x - px(20, dpi)
    _, row3 = cell(2, 0, 3)
    row3_top = row3 - height // 2
    greens = [(a, b - a) for a, b in runs(pic.row(row3_top + 1)[sg2_left:right], MONEY_GREEN)
              if b - a >= px(30, dpi)]
    case.assertTrue(greens, f"no value cell in SG2: {shot}")
    start, width = greens[-1]
    case.assertEqual(width, px(40, dpi), f"SG2's value cell: {shot}")
    value_x = sg2_left + start + px(20, dpi)
    pitch = height + (2 if dpi >= 144 else 1)
    return lambda row: (value_x, row3 + (row - 3) * pitch)


class ScaledDisplayTests(E2ETestCase):
    """The dialog on displays at 100 %, 125 %, 150 % and 200 % (LogPixels in
    a prefix of its own, on a display large enough for 200 %)."""

    DPIS = (96, 120, 144, 192)

    @classmethod
    def setUpClass(cls) -> None:
        cls.wine = host.Wine(Path(str(WINE.prefix) + "-dpi"))
        cls.wine.prepare()
        workdir = _module_tmp / "scaled"
        workdir.mkdir(exist_ok=True)
        cls.display = host.Display(headless=True, size="1600x1200x24", workdir=workdir).__enter__()

    @classmethod
    def tearDownClass(cls) -> None:
        with contextlib.suppress(Exception):
            cls.wine.kill_server()
        cls.display.close()

    def test_size_clicks_jumps_and_output_at_each_scale(self):
        # SXF colours 105 and 250 (SG1 rows 5 and 150), line types 33 and 60
        # (SG2 rows 3 and 30): rows 150 and 30 lie below the rows shown.
        selection = b"".join(line + b"\r\n" for line in [
            b"lc105", b"lt33", b"0 0 100 0", b"lc250", b"lt60", b"ci 0 0 5"])
        geometry = [40, 30, 610, 448, 355, 40, 40]
        loaded = [*geometry] + [0] * 288
        loaded[7 + 105 - 101] = 1
        settings_bytes = BOM + b"".join(b"%d\r\n" % v for v in loaded)
        expected = list(loaded)
        for colour, value in ((105, 6), (250, 3)):
            expected[7 + colour - 101] = value
        for ltp, value in ((33, 5), (60, 9)):
            expected[263 + ltp - 31] = value
        output_at_96 = None
        for dpi in self.DPIS:
            with self.subTest(dpi=dpi):
                folder = self.folder()
                (folder.path / "q274.dat").write_bytes(settings_bytes)
                folder.exchange.write_bytes(selection)
                self.wine.set_dpi(dpi)
                self.display.xdotool("mousemove", "0", "0")
                run = host.ToolRun(folder.exe, self.display, self.wine, logdir=self.root)
                try:
                    run.start()
                    run.wait_window(60)
                    run.wait_idle(60)
                    self.assertEqual(run.geometry(), (40, 30, px(610, dpi), px(448, dpi)))
                    shot = ARTIFACTS / f"dpi-{dpi}.png"
                    self.display.screenshot(shot, run.window)
                    cell = scaled_cells(Picture(shot), dpi)
                    for step in ["click:%d,%d" % cell(1, 7, 5), "type:6",
                                 "key:ctrl+Down", "type:3",          # SG1 row 150
                                 "click:%d,%d" % cell(2, 4, 3), "type:5",
                                 "key:ctrl+Down", "type:9",          # SG2 row 30
                                 "ok"]:
                        run.step(step)
                    self.assert_exits(run)
                finally:
                    run.close()
                    self.wine.kill_server()
                returned = folder.exchange.read_bytes()
                if output_at_96 is None:
                    output_at_96 = returned
                    self.assertIn(b"lc6", returned)
                self.assertEqual(returned, output_at_96, line_diff(output_at_96, returned))
                stored = (folder.path / "q274.dat").read_bytes()
                self.assertEqual(stored, BOM + b"".join(b"%d\r\n" % v for v in expected),
                                 f"settings at {dpi} dpi (screen: {shot})")

    def test_a_smaller_stored_size_opens_at_the_minimum_at_each_scale(self):
        # A window stored 300 x 200 opens at the minimum client area of
        # 514 x 240 units at the display's scale, with every button and both
        # value columns whole; the stored size is saved as it was.
        geometry = [40, 30, 300, 200, 355, 40, 40]
        settings = geometry + [0] * 288
        for dpi in self.DPIS:
            with self.subTest(dpi=dpi):
                folder = self.folder()
                (folder.path / "q274.dat").write_bytes(
                    BOM + b"".join(b"%d\r\n" % v for v in settings))
                folder.exchange.write_bytes(SAMPLE.read_bytes())
                self.wine.set_dpi(dpi)
                self.display.xdotool("mousemove", "0", "0")
                run = host.ToolRun(folder.exe, self.display, self.wine, logdir=self.root)
                try:
                    run.start()
                    run.wait_window(60)
                    run.wait_idle(60)
                    shot = ARTIFACTS / f"minimum-{dpi}.png"
                    self.display.screenshot(shot, run.window)
                    pic = Picture(shot)
                    left, right, _ = client_geometry(pic)
                    # The frame Wine draws may be a pixel thinner than the
                    # system's metrics of the scale say.
                    self.assertIn(right - left, range(px(514, dpi), px(514, dpi) + 3),
                                  f"client width: {shot}")
                    value = check_minimum_window(self, pic, dpi, shot)
                    for step in ["click:%d,%d" % value(3), "type:5", "ok"]:
                        run.step(step)
                    self.assert_exits(run)
                finally:
                    run.close()
                    self.wine.kill_server()
                stored = read_settings(folder.path)
                self.assertEqual(stored[:7], geometry, f"at {dpi} dpi")
                self.assertEqual(stored[263 + 33 - 31], 5, f"at {dpi} dpi")


if __name__ == "__main__":
    unittest.main(verbosity=2)
