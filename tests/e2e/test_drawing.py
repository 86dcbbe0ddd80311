"""End-to-end runs of the drawing window of the real q274.exe.

The window is opened through the grids' context menu with real keys, its
picture is read from screenshots, and a click on a drawn line brings up the
line's row in the dialog.  Runs on a display of its own, large enough for
the window beside the dialog; uses test_e2e's Wine set-up and helpers.
"""

from __future__ import annotations

import contextlib
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

import test_e2e as e2e
from test_e2e import BOM, Picture, host, runs

# A long horizontal line in SXF colour 2 (red) and a shorter vertical one in
# SXF colour 3 (green) at 80 % of its length.
SELECTION = b"".join(line + b"\r\n" for line in [
    b"lc102", b"0 0 1000 0", b"lc103", b"800 0 800 300"])
RED, GREEN, GREY = (255, 0, 0), (0, 255, 0), (200, 200, 200)
PEN_7 = (0, 128, 128)
TITLE = "図面 - q274"
# The dialog at the top left, so that the drawing window opens beside it.
SETTINGS = BOM + b"".join(b"%d\r\n" % v for v in [0, 0, 610, 448, 355, 40, 40] + [0] * 288)

DISPLAY: host.Display
WINE: host.Wine
_tmp: Path


def setUpModule() -> None:
    global DISPLAY, WINE, _tmp
    e2e.setUpModule()
    # A prefix of its own: the display's scale is set in it.
    WINE = host.Wine(Path(str(e2e.WINE.prefix) + "-drawing"))
    WINE.prepare()
    _tmp = Path(tempfile.mkdtemp(prefix="q274-e2e-drawing-"))
    DISPLAY = host.Display(headless=True, size="2000x1200x24", workdir=_tmp).__enter__()


def tearDownModule() -> None:
    with contextlib.suppress(Exception):
        WINE.kill_server()
    with contextlib.suppress(Exception):
        DISPLAY.close()
    shutil.rmtree(_tmp, ignore_errors=True)
    e2e.tearDownModule()


def coloured_runs(pixels: list, colour) -> list[tuple[int, int]]:
    return [r for r in runs(pixels, colour) if r[1] - r[0] >= 2]


class DrawingWindowTests(e2e.E2ETestCase):
    def start(self, folder: e2e.ToolFolder, dpi: int = 96) -> host.ToolRun:
        (folder.path / "q274.dat").write_bytes(SETTINGS)
        folder.exchange.write_bytes(SELECTION)
        WINE.set_dpi(dpi)
        DISPLAY.xdotool("mousemove", "0", "0")
        run = host.ToolRun(folder.exe, DISPLAY, WINE, logdir=self.root)
        run.start()
        run.wait_window(60)
        run.wait_idle(60)
        return run

    def drawing_window(self, run: host.ToolRun, timeout: float = 30) -> int:
        deadline = time.monotonic() + timeout
        while True:
            out = DISPLAY.xdotool("search", "--onlyvisible", "--name", f"^{TITLE}$", check=False)
            ids = [int(x) for x in out.split()]
            if ids:
                run.wait_idle(30)
                return ids[0]
            if time.monotonic() > deadline:
                raise AssertionError("the drawing window did not open")
            time.sleep(0.05)

    def wait_focus_on(self, window: int, timeout: float = 10) -> None:
        deadline = time.monotonic() + timeout
        while DISPLAY.xdotool("getwindowfocus", check=False) != str(window):
            if time.monotonic() > deadline:
                raise AssertionError(f"window {window} did not get the focus")
            time.sleep(0.05)

    def geometry(self, window: int) -> tuple[int, int, int, int]:
        out = DISPLAY.xdotool("getwindowgeometry", "--shell", str(window))
        v = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        return int(v["X"]), int(v["Y"]), int(v["WIDTH"]), int(v["HEIGHT"])

    def shot(self, window: int, name: str) -> Picture:
        path = e2e.ARTIFACTS / name
        DISPLAY.screenshot(path, window)
        return Picture(path)

    def lines_in(self, pic: Picture, colour) -> tuple[list, list]:
        """The horizontal lines (y, start, end) and vertical lines (x, start,
        end) of a colour at least 40 px long, as far as they reach: a line
        crossed by another is one line."""
        def spans(lines):
            out = []
            for k, line in enumerate(lines):
                found = [r for r in coloured_runs(line, colour)]
                if found and max(b - a for a, b in found) >= 20 and found[-1][1] - found[0][0] >= 40:
                    out.append((k, found[0][0], found[-1][1]))
            return out
        return (spans([pic.row(y) for y in range(pic.height)]),
                spans([pic.column(x) for x in range(pic.width)]))

    def cells(self, run: host.ToolRun, dpi: int):
        """Window point of SG1's value cell of a row shown from the top."""
        shot = self.root / "cells.png"
        DISPLAY.screenshot(shot, run.window)
        cell = e2e.scaled_cells(Picture(shot), dpi)
        return lambda row: cell(1, 7, row)

    def open_drawing(self, run: host.ToolRun) -> int:
        # Shift+F10: the grid's menu; V: 図面を表示.
        run.step("key:shift+F10")
        time.sleep(0.3)
        run.wait_idle(30)
        run.step("key:v")
        return self.drawing_window(run)

    def test_at_96_dpi(self):
        self.open_pick_out_click_and_convert(96)

    def test_at_144_dpi(self):
        self.open_pick_out_click_and_convert(144)

    def open_pick_out_click_and_convert(self, dpi: int):
        folder = self.folder()
        run = self.start(folder, dpi)
        line = 2 if dpi >= 144 else 1
        try:
            cell = self.cells(run, dpi)
            # SG1 rows 2 and 3 selected: both lines picked out.
            run.step("click:%d,%d" % cell(2))
            run.step("key:shift+Down")
            run.wait_idle()
            window = self.open_drawing(run)
            wx, wy, ww, wh = self.geometry(window)
            dx, dy, dw, dh = run.geometry()
            self.assertGreaterEqual(wx, dx + dw - 1, "the window opens beside the dialog")
            self.assertLessEqual(abs(wh - dh), 2, "about as tall as the dialog")
            pic = self.shot(window, f"drawing-both-{dpi}.png")
            red_rows, _ = self.lines_in(pic, RED)
            _, green_cols = self.lines_in(pic, GREEN)
            self.assertTrue(red_rows, "no red line")
            self.assertTrue(green_cols, "no green line")
            red_y, red_a, red_b = red_rows[0]
            green_x, green_a, green_b = green_cols[0]
            red_length, green_length = red_b - red_a, green_b - green_a
            self.assertGreater(red_length, 0.8 * pic.width, "the red line runs across most of the window")
            self.assertAlmostEqual(green_length / red_length, 0.3, delta=0.02)
            self.assertAlmostEqual((green_x - red_a) / red_length, 0.8, delta=0.02)
            # Picked out: one step wider than a line.
            self.assertEqual(len(red_rows), line + 1)

            # SG1's current row on SXF colour 3: the red line turns grey.
            run.step("click:%d,%d" % cell(3))
            run.wait_idle()
            pic = self.shot(window, f"drawing-row3-{dpi}.png")
            self.assertFalse(self.lines_in(pic, RED)[0], "the red line is still red")
            grey_rows = self.lines_in(pic, GREY)[0]
            self.assertEqual(len(grey_rows), line, "the horizontal line is not grey")
            self.assertTrue(self.lines_in(pic, GREEN)[1], "the green line is not picked out")

            # A click on the horizontal line brings up SG1 row 2 with the focus.
            DISPLAY.xdotool("mousemove", "--sync", str(wx + (red_a + red_b) // 2), str(wy + red_y))
            DISPLAY.xdotool("click", "1")
            run.wait_focus()
            run.wait_idle()
            run.step("type:7")
            run.wait_idle()

            # 変換後 shows SXF colour 2 as pen 7 (the grid's current row is 2).
            DISPLAY.xdotool("windowactivate", str(window), check=False)
            self.wait_focus_on(window)
            run.step("key:alt+v")
            time.sleep(0.3)
            run.wait_idle()
            run.step("key:a")
            run.wait_idle()
            pic = self.shot(window, f"drawing-after-{dpi}.png")
            self.assertTrue(self.lines_in(pic, PEN_7)[0], "変換後 does not show pen 7")
            # Escape closes the drawing window only.
            run.step("key:Escape")
            run.wait_focus()
            run.wait_idle()
            self.assertTrue(run.alive())
            run.step("ok")
            self.assert_exits(run)
        finally:
            run.close()
            WINE.kill_server()
        with_window = folder.exchange.read_bytes()
        self.assertIn(b"lc7\r\nlt1\r\n0 0 1000 0\r\n", with_window)
        settings = e2e.read_settings(folder.path)

        # The same value typed without the window writes the same files.
        plain = self.folder()
        run = self.start(plain, dpi)
        try:
            cell = self.cells(run, dpi)
            run.step("click:%d,%d" % cell(2))
            run.step("type:7")
            run.step("key:Return")
            run.wait_idle()
            run.step("ok")
            self.assert_exits(run)
        finally:
            run.close()
            WINE.kill_server()
        self.assertEqual(plain.exchange.read_bytes(), with_window)
        self.assertEqual(e2e.read_settings(plain.path), settings)
        self.assertEqual(settings[7 + 102 - 101], 7)


    def red_line(self, window: int, name: str, timeout: float = 20, moved_from=None) -> tuple[int, int, int]:
        """The red line (y, start, end) on the window, once it is drawn; with
        moved_from, once it stands elsewhere than there and the window is
        idle again (the exact picture follows the moved one)."""
        deadline = time.monotonic() + timeout
        while True:
            rows = self.lines_in(self.shot(window, name), RED)[0]
            line = rows[0] if rows else None
            if line is not None and (moved_from is None or
                                     max(abs(a - b) for a, b in zip(line, moved_from)) > 2):
                return line
            if time.monotonic() > deadline:
                raise AssertionError(f"the red line did not show as awaited: {line}")
            time.sleep(0.05)

    def settled(self, run: host.ToolRun, window: int, name: str, moved_from) -> tuple[int, int, int]:
        line = self.red_line(window, name, moved_from=moved_from)
        run.wait_idle()
        return self.red_line(window, name)

    def tooltip_text(self, awaited: str, timeout: float = 10.0) -> str:
        """The text of the tool's shown tooltip, once it is the awaited one
        (or the last one read when it does not come)."""
        probe = e2e._find_probe()
        deadline = time.monotonic() + timeout
        text = ""
        while True:
            out = subprocess.run([str(host.WINE), str(probe)], env=WINE.env(DISPLAY.env()),
                                 stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
            if out.returncode == 0:
                # The tip's lines end in CR LF on the window.
                text = out.stdout.decode("utf-8").rstrip("\r\n").replace("\r\n", "\n")
                if text == awaited:
                    return text
            if time.monotonic() > deadline:
                return text or f"(no tooltip: exit {out.returncode})"
            time.sleep(0.2)

    def test_drag_wheel_double_click_tooltip_and_escape(self):
        """A left drag pans without a click, a wheel notch zooms around the
        pointer, a double click on empty paper fits the whole again, the
        hover tip tells the entity's kind and SXF colour, and Escape closes
        the drawing window alone."""
        folder = self.folder()
        run = self.start(folder)
        try:
            cell = self.cells(run, 96)
            # SG1 rows 2 and 3 selected: both lines picked out; a click on a
            # line would make its row alone current and grey the other one.
            run.step("click:%d,%d" % cell(2))
            run.step("key:shift+Down")
            run.wait_idle()
            window = self.open_drawing(run)
            wx, wy, ww, wh = self.geometry(window)
            fitted = self.red_line(window, "drawing-fitted.png")
            y, a, b = fitted

            # A drag from empty paper, past the drag distance in small moves.
            px, py = wx + (a + b) // 2, wy + y - 100
            DISPLAY.xdotool("mousemove", "--sync", str(px), str(py))
            DISPLAY.xdotool("mousedown", "1")
            for k in range(1, 11):
                DISPLAY.xdotool("mousemove", "--sync", str(px + 6 * k), str(py + 4 * k))
            DISPLAY.xdotool("mouseup", "1")
            moved = self.settled(run, window, "drawing-dragged.png", fitted)
            self.assertLessEqual(abs(moved[0] - (y + 40)), 1, moved)
            self.assertLessEqual(abs(moved[1] - (a + 60)), 1, moved)
            pic = self.shot(window, "drawing-dragged.png")
            self.assertTrue(self.lines_in(pic, GREEN)[1], "the drag made a click: the green line is grey")

            # A wheel notch up at a point of the red line zooms in by 1.25
            # around it: the line stays under the pointer, its left end moves
            # away from the pointer by a quarter.
            y, a, b = moved
            qx = a + 200
            DISPLAY.xdotool("mousemove", "--sync", str(wx + qx), str(wy + y))
            DISPLAY.xdotool("click", "4")
            zoomed = self.settled(run, window, "drawing-zoomed.png", moved)
            self.assertLessEqual(abs(zoomed[0] - y), 1, zoomed)
            self.assertLessEqual(abs(zoomed[1] - (qx - 1.25 * (qx - a))), 2, zoomed)

            # A double click on empty paper: the whole selection fitted again.
            DISPLAY.xdotool("mousemove", "--sync", str(wx + qx), str(wy + y - 80))
            DISPLAY.xdotool("click", "--repeat", "2", "--delay", "80", "1")
            again = self.settled(run, window, "drawing-fitted-again.png", zoomed)
            self.assertLessEqual(max(abs(p - q) for p, q in zip(again, fitted)), 1, again)

            # Resting on the vertical green line: its tip.
            pic = self.shot(window, "drawing-fitted-again.png")
            green_x, green_a, green_b = self.lines_in(pic, GREEN)[1][0]
            DISPLAY.xdotool("mousemove", "--sync", str(wx + green_x), str(wy + (green_a + green_b) // 2))
            tip = "線\nSXF-No 3 (線色番号 103) green RGB(0, 255, 0)\n線種 1"
            self.assertEqual(self.tooltip_text(tip), tip)

            # Escape: the drawing window goes, the dialog stays.
            DISPLAY.xdotool("mousemove", "--sync", str(wx + 5), str(wy + wh - 5))
            DISPLAY.xdotool("windowactivate", str(window), check=False)
            self.wait_focus_on(window)
            run.step("key:Escape")
            deadline = time.monotonic() + 10
            while DISPLAY.xdotool("search", "--onlyvisible", "--name", f"^{TITLE}$", check=False).split():
                self.assertLess(time.monotonic(), deadline, "Escape did not close the drawing window")
                time.sleep(0.05)
            run.wait_focus()
            self.assertTrue(run.alive())
            run.step("cancel")
            self.assert_exits(run)
        finally:
            run.close()
            WINE.kill_server()

if __name__ == "__main__":
    unittest.main(verbosity=2)
