#!/usr/bin/env python3
"""Stand-in for the host CAD program.

Does what the host does with the tool: writes a selection as JWC_TEMP.TXT into
the tool's folder, starts the tool (directly on Windows, under Wine on Linux,
on a private Xvfb display with openbox when there is no display), waits for it
to end, reads the file back and prints what came back.

It can also act as the user: press keys through xdotool (real X key events,
the way a person types) and save screenshots.  Everything it starts (Xvfb,
openbox, the tool, the Wine server of its prefix) it ends again by process id.

Standard-library Python 3 only; usable as a command and as a module (the
end-to-end tests import it).
"""

from __future__ import annotations

import argparse
import ctypes
import ctypes.util
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from collections import Counter
from dataclasses import dataclass, field
from pathlib import Path

EXCHANGE_NAME = "JWC_TEMP.TXT"
WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
REPO = Path(__file__).resolve().parent.parent
WINE_ENV_SCRIPT = REPO / "tools" / "wine-env.sh"
POLL = 0.05

# The named steps of --keys.  A step is performed on the running tool (ToolRun.step).
NAMED_KEYS = {
    "ok": ["Return"],
    "ok-accel": ["alt+y"],
    "cancel": ["alt+n"],
    "escape": ["Escape"],
    "defaults": ["alt+d"],
    "clear": ["alt+z"],
    "tab": ["Tab"],
}
MACROS = {
    "defaults-ok": ["defaults", "idle", "ok"],
    "clear-ok": ["clear", "idle", "ok"],
}
# Steps that end the dialog: --screenshot is taken just before the first of them.
CLOSING = {"ok", "ok-accel", "cancel", "escape", "close"}


class HostError(RuntimeError):
    """A step of the run failed (timeout, no window, tool missing)."""


def log(msg: str) -> None:
    print(f"[host] {msg}", file=sys.stderr, flush=True)


# --------------------------------------------------------------------------
# Exchange file: decoding and summary


def decode_exchange(data: bytes) -> tuple[str, str]:
    """Decodes an exchange file the way the tool reads and writes it.

    Returns (text, encoding name).  A UTF-8 or UTF-16 byte-order mark decides;
    without one the file is in code page 932.
    """
    if data.startswith(b"\xef\xbb\xbf"):
        return data[3:].decode("utf-8", errors="replace"), "UTF-8 with mark"
    if data.startswith(b"\xff\xfe"):
        return data[2:].decode("utf-16-le", errors="replace"), "UTF-16 LE"
    if data.startswith(b"\xfe\xff"):
        return data[2:].decode("utf-16-be", errors="replace"), "UTF-16 BE"
    return data.decode("cp932", errors="replace"), "code page 932"


def split_lines(text: str) -> list[str]:
    """Cuts text at CR LF, lone CR and lone LF; no empty line after the last break."""
    lines = re.split(r"\r\n|\r|\n", text)
    if lines and lines[-1] == "":
        lines.pop()
    return lines


_ATTR_RE = re.compile(r"^(lc|lt)(-?\d+)")


@dataclass
class ExchangeSummary:
    encoding: str
    lines: list[str]
    first: str
    colours: Counter = field(default_factory=Counter)
    line_types: Counter = field(default_factory=Counter)

    @property
    def commands(self) -> int:
        return len(self.lines)


def summarize(data: bytes | None) -> ExchangeSummary | None:
    if data is None:
        return None
    text, encoding = decode_exchange(data)
    lines = split_lines(text)
    colours: Counter = Counter()
    line_types: Counter = Counter()
    for line in lines:
        m = _ATTR_RE.match(line)
        if m:
            (colours if m.group(1) == "lc" else line_types)[int(m.group(2))] += 1
    first = lines[0].split(" ")[0] if lines else ""
    return ExchangeSummary(encoding, lines, first, colours, line_types)


def _range_name(kind: str, value: int) -> str:
    if kind == "lc":
        if 101 <= value <= 356:
            return "SXF 101-356"
        if value == 10:
            return "RGB 10"
        if 0 <= value <= 9:
            return "normal 0-9"
    else:
        if 31 <= value <= 62:
            return "SXF 31-62"
        if 0 <= value <= 19:
            return "normal 0-19"
    return "other"


def _attr_table(kind: str, title: str, before: Counter, after: Counter) -> list[str]:
    out = [f"{title} (\"{kind}\" commands)"]
    groups: dict[str, list[int]] = {}
    for value in sorted(set(before) | set(after)):
        groups.setdefault(_range_name(kind, value), []).append(value)
    if not groups:
        out.append("  none")
        return out
    for name, values in groups.items():
        b = sum(before[v] for v in values)
        a = sum(after[v] for v in values)
        out.append(f"  {name:<12} before {b:>7}  after {a:>7}")
    cells = [f"{kind}{v}: {before[v]}->{after[v]}" for v in sorted(set(before) | set(after))]
    width = max(len(c) for c in cells) + 2
    per_row = max(1, 76 // width)
    for i in range(0, len(cells), per_row):
        out.append("    " + "".join(c.ljust(width) for c in cells[i:i + per_row]).rstrip())
    return out


def format_report(before: ExchangeSummary | None, after: ExchangeSummary | None,
                  changed: bool) -> str:
    out = []
    if before is None:
        out.append("sent: no selection (no JWC_TEMP.TXT)")
    else:
        out.append(f"sent: {before.commands} lines, {before.encoding}")
    if after is None:
        out.append("came back: no JWC_TEMP.TXT")
        return "\n".join(out)
    if changed:
        head = after.first if after.first in ("hd", "hq") else f"first command {after.first!r}"
        out.append(f"came back: {head}, {after.commands} commands, {after.encoding}, "
                   "rewritten by the tool")
    else:
        out.append(f"came back: the selection as sent, byte for byte ({after.commands} lines, "
                   f"{after.encoding}): nothing converted")
    empty = Counter()
    out += _attr_table("lc", "line colours", before.colours if before else empty, after.colours)
    out += _attr_table("lt", "line types", before.line_types if before else empty, after.line_types)
    return "\n".join(out)


# --------------------------------------------------------------------------
# Processes


def run_quiet(cmd: list[str], env: dict | None = None, timeout: float = 30,
              check: bool = False) -> subprocess.CompletedProcess:
    """Runs a short helper command with a timeout, output captured."""
    try:
        cp = subprocess.run(cmd, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                            text=True, timeout=timeout)
    except subprocess.TimeoutExpired as exc:
        raise HostError(f"timed out after {timeout:g} s: {' '.join(cmd)}") from exc
    if check and cp.returncode != 0:
        raise HostError(f"failed ({cp.returncode}): {' '.join(cmd)}: {cp.stderr.strip()}")
    return cp


def end_process(proc: subprocess.Popen | None, grace: float = 3.0) -> None:
    """Ends one process that we started, by its pid: TERM, then KILL."""
    if proc is None or proc.poll() is not None:
        return
    try:
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait(timeout=grace)
    except ProcessLookupError:
        pass


def cpu_ticks(pid: int) -> int | None:
    """User plus system time of a process in clock ticks, None when it is gone."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            stat = f.read().decode("ascii", "replace")
    except OSError:
        return None
    fields = stat[stat.rfind(")") + 2:].split()
    return int(fields[11]) + int(fields[12])


# --------------------------------------------------------------------------
# X display


HIGHEST_KEYCODE_WINE_TYPES = 149


def keysym_of(ch: str) -> int:
    """The X keysym of a character: Latin-1 as it is, the rest as Unicode keysyms."""
    cp = ord(ch)
    if 0x20 <= cp <= 0x7E or 0xA0 <= cp <= 0xFF:
        return cp
    return 0x1000000 + cp


def bind_keysyms(display_name: str, keysyms: list[int]) -> bool:
    """Puts every keysym that no key of the display gives onto a free keycode,
    where it stays (Xlib through ctypes).  False when Xlib cannot be used."""
    path = ctypes.util.find_library("X11")
    if not path:
        return False
    try:
        x11 = ctypes.CDLL(path)
    except OSError:
        return False
    c_ulong_p = ctypes.POINTER(ctypes.c_ulong)
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                     ctypes.POINTER(ctypes.c_int)]
    x11.XGetKeyboardMapping.restype = c_ulong_p
    x11.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int,
                                        ctypes.POINTER(ctypes.c_int)]
    x11.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                           c_ulong_p, ctypes.c_int]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display_name.encode())
    if not dpy:
        return False
    try:
        low, high = ctypes.c_int(), ctypes.c_int()
        x11.XDisplayKeycodes(dpy, ctypes.byref(low), ctypes.byref(high))
        count = high.value - low.value + 1
        per = ctypes.c_int()
        table = x11.XGetKeyboardMapping(dpy, low.value, count, ctypes.byref(per))
        if not table:
            return False
        try:
            rows = [[table[k * per.value + i] for i in range(per.value)] for k in range(count)]
        finally:
            x11.XFree(table)
        present = {sym for row in rows for sym in row if sym}
        free = [low.value + k for k, row in enumerate(rows) if not any(row)]
        # The first free keycode stays xdotool's scratch key.  Wine turns
        # only the lower keycodes into characters (measured on Xvfb's map:
        # 93 to 149 do, 168 and above do not).
        free = [code for code in free[1:] if code <= HIGHEST_KEYCODE_WINE_TYPES]
        for sym in dict.fromkeys(keysyms):
            if sym in present:
                continue
            if not free:
                return False  # xdotool binds the rest for each keystroke
            code = free.pop(0)
            x11.XChangeKeyboardMapping(dpy, code, 1, (ctypes.c_ulong * 1)(sym), 1)
            present.add(sym)
        x11.XSync(dpy, 0)
        return True
    finally:
        x11.XCloseDisplay(dpy)



def display_opens(name: str) -> bool:
    """True when an X display of that name is set and can be opened.

    Wine cannot say why it fails on a display that is not there (its messages
    are off), so the stand-in finds out before it starts the tool.
    """
    if not name:
        return False
    if not shutil.which("xprop"):
        return True  # cannot tell; Wine will try it
    try:
        cp = run_quiet(["xprop", "-root", "-display", name], timeout=10)
    except HostError:
        cp = None
    if cp is not None and cp.returncode == 0:
        return True
    log(f"cannot open the display {name}: using a private Xvfb instead")
    return False


class Display:
    """An X display to run the tool on: the user's one, or a private Xvfb with openbox."""

    def __init__(self, headless: bool | None = None, size: str = "1024x768x24",
                 workdir: Path | None = None, xvfb_args: tuple[str, ...] = ()):
        if headless is None:
            headless = not display_opens(os.environ.get("DISPLAY", ""))
        self.headless = headless
        self.size = size
        self.xvfb_args = tuple(xvfb_args)
        self.workdir = workdir
        self.name = os.environ.get("DISPLAY", "")
        self.xvfb: subprocess.Popen | None = None
        self.wm: subprocess.Popen | None = None
        self._logs: list = []

    def env(self) -> dict:
        env = dict(os.environ)
        env["DISPLAY"] = self.name
        return env

    def __enter__(self) -> "Display":
        if self.headless:
            try:
                self._start()
            except BaseException:
                self.close()
                raise
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def _start(self) -> None:
        for tool in ("Xvfb", "openbox", "xdotool", "xprop"):
            if not shutil.which(tool):
                raise HostError(f"{tool} is not installed")
        read_fd, write_fd = os.pipe()
        logdir = self.workdir or Path(tempfile.gettempdir())
        xlog = open(logdir / "xvfb.log", "wb")
        self._logs.append(xlog)
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", self.size,
             "-nolisten", "tcp", "-noreset", *self.xvfb_args],
            stdin=subprocess.DEVNULL, stdout=xlog, stderr=xlog, pass_fds=(write_fd,))
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 15
        with os.fdopen(read_fd, "rb", buffering=0) as pipe:
            while not number.endswith(b"\n"):
                if time.monotonic() > deadline or self.xvfb.poll() is not None:
                    raise HostError("Xvfb did not start")
                chunk = pipe.read(16)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            raise HostError("Xvfb did not report its display number")
        self.name = ":" + number.decode().strip()
        wmlog = open(logdir / "openbox.log", "wb")
        self._logs.append(wmlog)
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env(),
                                   stdin=subprocess.DEVNULL, stdout=wmlog, stderr=wmlog)
        deadline = time.monotonic() + 15
        while True:
            cp = run_quiet(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env(), timeout=5)
            if "window id" in cp.stdout:
                break
            if time.monotonic() > deadline or self.wm.poll() is not None:
                raise HostError("openbox did not start")
            time.sleep(POLL)

    def close(self) -> None:
        end_process(self.wm)
        end_process(self.xvfb)
        self.wm = self.xvfb = None
        for f in self._logs:
            f.close()
        self._logs.clear()

    # xdotool and screenshots on this display

    def bind_characters(self, text: str) -> None:
        """Gives each character of text that no key types a key of its own,
        for as long as the display lives.  xdotool would bind such a
        character for one keystroke and take the binding back at once: a
        program that is busy reads the key only after that, as no character."""
        bind_keysyms(self.name, [keysym_of(ch) for ch in text if ch.isprintable()])

    def xdotool(self, *args: str, timeout: float = 10, check: bool = True) -> str:
        cp = run_quiet(["xdotool", *args], env=self.env(), timeout=timeout, check=check)
        return cp.stdout.strip()

    def screenshot(self, path: Path | str, window: int | None = None) -> None:
        target = str(window) if window else "root"
        run_quiet(["import", "-window", target, str(path)], env=self.env(), timeout=20, check=True)


# --------------------------------------------------------------------------
# Wine


class Wine:
    """A Wine prefix set up for the tool, and the environment to run it in.

    The locale and the prefix are prepared by tools/wine-env.sh, the one
    Wine set-up of the project.
    """

    def __init__(self, prefix: Path | None = None, japanese: bool = True):
        self.prefix = Path(prefix) if prefix else None
        self.japanese = japanese
        self._env: dict[str, str] = {}

    def env(self, base: dict | None = None) -> dict:
        env = dict(base if base is not None else os.environ)
        # Any LC_* of the caller would override the LANG that sets Wine's code page.
        for key in [k for k in env if k.startswith("LC_")]:
            del env[key]
        env.update(self._env)
        if not self.japanese:
            env["LANG"] = "C.UTF-8"
            env.pop("LOCPATH", None)
        return env

    def prepare(self) -> None:
        """Makes the prefix ready (once) and fixes the environment for it."""
        if not Path(WINE).exists():
            raise HostError(f"{WINE} not found (install wine64)")
        if not WINE_ENV_SCRIPT.exists():
            raise HostError(f"{WINE_ENV_SCRIPT} not found")
        cmd = '. "$1" && q274_wine_env "$2" >&2 && env -0'
        cp = subprocess.run(["bash", "-c", cmd, "bash", str(WINE_ENV_SCRIPT),
                             str(self.prefix) if self.prefix else ""],
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
        if cp.returncode != 0:
            raise HostError("tools/wine-env.sh could not prepare Wine: " +
                            cp.stderr.decode(errors="replace").strip())
        wanted = ("WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES", "LOCPATH", "LANG", "HOME")
        for item in cp.stdout.split(b"\0"):
            key, _, value = item.decode(errors="replace").partition("=")
            if key in wanted:
                self._env[key] = value
        self.prefix = Path(self._env["WINEPREFIX"])

    def set_dpi(self, dpi: int) -> None:
        """Sets the display scale that Wine reports (LogPixels) for the next start."""
        cp = subprocess.run([WINE, "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels",
                             "/t", "REG_DWORD", "/d", str(dpi), "/f"], env=self.env(),
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        if cp.returncode != 0:
            raise HostError(f"could not set LogPixels to {dpi}: "
                            + cp.stderr.decode(errors="replace").strip())
        # A running Wine server keeps the old value.
        self.kill_server()

    def kill_server(self) -> None:
        """Ends the Wine server of this prefix and every Wine process in it."""
        if not self._env:
            return
        run_quiet([WINESERVER, "-k"], env=self.env(), timeout=30)
        run_quiet([WINESERVER, "-w"], env=self.env(), timeout=30)

    def tidy_server_folder(self) -> None:
        """Removes the folder that the ended wineserver leaves in the
        temporary folder (tools/wine_tidy.py), unless a wineserver of another
        prefix still uses it."""
        if not self._env or self.prefix is None:
            return
        try:
            import wine_tidy  # tools/wine_tidy.py, beside this file
        except ImportError:
            return
        wine_tidy.tidy([self.prefix], wait=0.0)


# --------------------------------------------------------------------------
# One run of the tool


@dataclass
class RunResult:
    exit_code: int | None
    timed_out: bool
    sent: bytes | None
    returned: bytes | None
    seconds: float
    window: int | None = None

    @property
    def changed(self) -> bool:
        return self.sent != self.returned


class ToolRun:
    """The tool started by the host; the keys and screenshots of its user."""

    def __init__(self, exe: Path, display: Display, wine: Wine | None,
                 cwd: Path | None = None, logdir: Path | None = None,
                 program: str | None = None):
        self.exe = Path(exe).resolve()
        # The path the tool is started through, as a host may have it
        # registered (a short name, a link); default: the exe's own path.
        self.program = program or str(self.exe)
        self.display = display
        self.wine = wine
        self.cwd = Path(cwd) if cwd else self.exe.parent
        self.logdir = logdir or Path(tempfile.gettempdir())
        self.proc: subprocess.Popen | None = None
        self.window: int | None = None
        self.started = 0.0
        self.held: list[str] = []
        self._log = None

    @property
    def folder(self) -> Path:
        return self.exe.parent

    @property
    def exchange(self) -> Path:
        return self.folder / EXCHANGE_NAME

    def start(self) -> None:
        if not self.exe.exists():
            raise HostError(f"tool not found: {self.exe}")
        self._log = open(self.logdir / "tool.log", "wb")
        if os.name == "nt":
            cmd, env = [self.program], dict(os.environ)
        else:
            cmd, env = [WINE, self.program], self.wine.env(self.display.env())
        self.started = time.monotonic()
        self.proc = subprocess.Popen(cmd, cwd=self.cwd, env=env, stdin=subprocess.DEVNULL,
                                     stdout=self._log, stderr=self._log)

    def alive(self) -> bool:
        return self.proc is not None and self.proc.poll() is None

    def wait_window(self, timeout: float = 30) -> int:
        """Waits until the tool's window is visible and has the X focus.

        Under Wine the focus arrives once the tool pumps messages, that is
        after it has read and counted the selection.
        """
        deadline = time.monotonic() + timeout
        self.wait_visible(timeout)
        self.wait_focus(deadline - time.monotonic())
        return self.window

    def wait_visible(self, timeout: float = 30) -> int:
        """Waits until the tool's window is mapped (it may not have the focus yet)."""
        deadline = time.monotonic() + timeout
        while self.window is None:
            if not self.alive():
                raise HostError(f"the tool ended before its window appeared "
                                f"(exit code {self.proc.returncode})")
            out = self.display.xdotool("search", "--onlyvisible", "--pid", str(self.proc.pid),
                                       check=False)
            ids = [int(x) for x in out.split()]
            if ids:
                self.window = ids[0]
                break
            if time.monotonic() > deadline:
                raise HostError("the tool's window did not appear")
            time.sleep(POLL)
        return self.window

    def wait_focus(self, timeout: float = 10) -> None:
        deadline = time.monotonic() + max(timeout, 1)
        asked = False
        while True:
            out = self.display.xdotool("getwindowfocus", check=False)
            if out.isdigit() and int(out) == self.window:
                return
            if not self.alive():
                raise HostError("the tool ended while waiting for the focus")
            if time.monotonic() > deadline:
                raise HostError("the tool's window did not get the keyboard focus")
            if not asked and time.monotonic() > deadline - max(timeout, 1) / 2:
                self.display.xdotool("windowactivate", str(self.window), check=False)
                asked = True
            time.sleep(POLL)

    def wait_idle(self, timeout: float = 120, quiet: float = 0.3) -> None:
        """Waits until the tool uses no CPU for `quiet` seconds (it waits for the user)."""
        deadline = time.monotonic() + timeout
        last = cpu_ticks(self.proc.pid)
        still_since = time.monotonic()
        while time.monotonic() - still_since < quiet:
            time.sleep(POLL * 2)
            now = cpu_ticks(self.proc.pid)
            if now is None or not self.alive():
                return
            if now != last:
                last, still_since = now, time.monotonic()
            if time.monotonic() > deadline:
                raise HostError("the tool stayed busy")

    def geometry(self) -> tuple[int, int, int, int]:
        """Outer window position and size as X sees them (x, y, width, height)."""
        out = self.display.xdotool("getwindowgeometry", "--shell", str(self.window))
        v = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        return int(v["X"]), int(v["Y"]), int(v["WIDTH"]), int(v["HEIGHT"])

    def click(self, x: int, y: int) -> None:
        """Clicks at a point given relative to the window's top-left corner."""
        wx, wy, _, _ = self.geometry()
        self.display.xdotool("mousemove", "--sync", str(wx + x), str(wy + y))
        self.display.xdotool("click", "1")

    def drag(self, x1: int, y1: int, x2: int, y2: int) -> None:
        """Drags with the left button between two window-relative points."""
        wx, wy, _, _ = self.geometry()
        self.display.xdotool("mousemove", "--sync", str(wx + x1), str(wy + y1))
        self.display.xdotool("mousedown", "1")
        try:
            for k in range(1, 6):
                x = x1 + (x2 - x1) * k // 5
                y = y1 + (y2 - y1) * k // 5
                time.sleep(0.03)
                self.display.xdotool("mousemove", "--sync", str(wx + x), str(wy + y))
        finally:
            time.sleep(0.03)
            self.display.xdotool("mouseup", "1")

    def click_close_box(self) -> None:
        """Clicks the close box at the right end of the caption that Wine draws."""
        _, _, w, _ = self.geometry()
        self.click(w - 14, 13)

    def step(self, name: str) -> None:
        """Performs one step of a --keys list (macros expanded by expand_steps)."""
        kind, _, arg = name.partition(":")
        if name in NAMED_KEYS:
            self.display.xdotool("key", "--delay", "30", *NAMED_KEYS[name])
        elif name == "idle":
            self.wait_idle()
        elif name == "close":
            self.click_close_box()
        elif name == "hold-escape":
            self.display.xdotool("keydown", "Escape")
            self.held.append("Escape")
        elif kind == "key":
            self.display.xdotool("key", "--delay", "30", *arg.split())
        elif kind == "type":
            self.display.bind_characters(arg)
            self.display.xdotool("type", "--delay", "30", arg)
        elif kind == "keydown":
            self.display.xdotool("keydown", arg)
            self.held.append(arg)
        elif kind == "keyup":
            self.display.xdotool("keyup", arg)
            if arg in self.held:
                self.held.remove(arg)
        elif kind == "sleep":
            time.sleep(float(arg))
        elif kind == "move":
            x, y = arg.split(",")
            self.display.xdotool("windowmove", "--sync", str(self.window), x, y, check=False)
        elif kind == "size":
            w, h = arg.split(",")
            self.display.xdotool("windowsize", "--sync", str(self.window), w, h, check=False)
        elif kind == "click":
            x, y = arg.split(",")
            self.click(int(x), int(y))
        elif kind == "drag":
            x1, y1, x2, y2 = (int(v) for v in arg.split(","))
            self.drag(x1, y1, x2, y2)
        elif kind == "shot":
            self.display.screenshot(arg, self.window)
        else:
            raise HostError(f"unknown key step {name!r}")

    def release_keys(self) -> None:
        while self.held:
            self.display.xdotool("keyup", self.held.pop(), check=False)

    def wait_exit(self, timeout: float) -> tuple[int | None, bool]:
        try:
            return self.proc.wait(timeout=max(timeout, 0.1)), False
        except subprocess.TimeoutExpired:
            return None, True

    def close(self) -> None:
        if self.display.name:
            self.release_keys()
        end_process(self.proc)
        if self._log:
            self._log.close()
            self._log = None

    def log_tail(self) -> str:
        try:
            return (self.logdir / "tool.log").read_text(errors="replace")[-2000:]
        except OSError:
            return ""


def expand_steps(steps: list[str]) -> list[str]:
    out: list[str] = []
    for step in steps:
        out += expand_steps(MACROS[step]) if step in MACROS else [step]
    return out


def run_host(exe: Path, selection: bytes | None, steps: list[str], *, timeout: float,
             display: Display, wine: Wine | None, cwd: Path | None = None,
             screenshot: Path | None = None, logdir: Path | None = None,
             window_timeout: float = 60) -> RunResult:
    """One exchange with the tool, as the host does it.

    Writes `selection` as JWC_TEMP.TXT (or removes the file when None), starts
    the tool, performs `steps`, waits until the tool ends (at most `timeout`
    seconds after the start) and returns what came back.
    """
    exe = Path(exe)
    exchange = exe.parent / EXCHANGE_NAME
    if selection is None:
        exchange.unlink(missing_ok=True)
    else:
        exchange.write_bytes(selection)
    run = ToolRun(exe, display, wine, cwd=cwd, logdir=logdir)
    try:
        run.start()
        deadline = run.started + timeout
        interactive = os.name != "nt" and (steps or screenshot)
        if interactive:
            run.wait_window(min(window_timeout, deadline - time.monotonic()))
            run.wait_idle(max(deadline - time.monotonic(), 1))
            shot_taken = False
            for step in expand_steps(steps):
                if not run.alive():
                    break
                if screenshot and not shot_taken and step in CLOSING:
                    run.wait_idle(max(deadline - time.monotonic(), 1))
                    display.screenshot(screenshot, run.window)
                    shot_taken = True
                run.step(step)
            if screenshot and not shot_taken and run.alive():
                run.wait_idle(max(deadline - time.monotonic(), 1))
                display.screenshot(screenshot, run.window)
        code, timed_out = run.wait_exit(deadline - time.monotonic())
        seconds = time.monotonic() - run.started
        if timed_out:
            log(f"the tool did not end within {timeout:g} s; ending it")
            if display.name:
                try:
                    display.screenshot((logdir or Path(tempfile.gettempdir())) / "timeout.png")
                except HostError:
                    pass
    except HostError:
        tail = run.log_tail()
        if tail:
            log("tool output:\n" + tail)
        raise
    finally:
        run.close()
    returned = exchange.read_bytes() if exchange.exists() else None
    return RunResult(code, timed_out, selection, returned, seconds, run.window)


# --------------------------------------------------------------------------
# Command line


def default_exe() -> Path:
    for build in ("windows-mingw", "sample-win", "e2e-win"):
        p = REPO / "build" / build / "app" / "q274.exe"
        if p.exists():
            return p
    return REPO / "build" / "windows-mingw" / "app" / "q274.exe"


def parse_steps(text: str) -> list[str]:
    return [s.strip() for s in text.split(",") if s.strip()] if text else []


def interrupt_on_term() -> None:
    """Turns SIGTERM (timeout, CI) into KeyboardInterrupt, so that cleanup runs."""
    def handler(signum, frame):
        raise KeyboardInterrupt(f"signal {signum}")
    signal.signal(signal.SIGTERM, handler)


def main(argv: list[str] | None = None) -> int:
    interrupt_on_term()
    ap = argparse.ArgumentParser(
        description="Stand-in for the host CAD program: hands a selection to the tool, "
                    "starts it, and prints what came back.",
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="key steps (comma-separated, in order):\n"
               "  defaults-ok, clear-ok        the button, then OK (Enter)\n"
               "  ok, ok-accel, cancel, escape, defaults, clear, tab\n"
               "  close                        click the window's close box\n"
               "  idle                         wait until the tool waits for input\n"
               "  key:KEYS  type:TEXT  keydown:KEY  keyup:KEY  hold-escape\n"
               "  move:X,Y  size:W,H  click:X,Y  drag:X1,Y1,X2,Y2  (window-relative)\n"
               "  sleep:SECONDS  shot:FILE.png\n"
               "Before the first step the stand-in waits until the window has the focus\n"
               "and the tool has finished reading the selection.")
    ap.add_argument("selection", nargs="?", type=Path,
                    default=REPO / "tools" / "samples" / "sample_selection.txt",
                    help="exchange file to hand over (default: the bundled sample)")
    ap.add_argument("--exe", type=Path, default=None, help="the tool (default: built q274.exe)")
    ap.add_argument("--keys", default="", help="key steps for the user, e.g. defaults-ok")
    ap.add_argument("--screenshot", type=Path,
                    help="save a PNG of the window just before the step that closes it")
    ap.add_argument("--timeout", type=float, default=None,
                    help="seconds until the tool is ended (default 60 with keys, 3600 without)")
    ap.add_argument("--cwd", type=Path, help="current directory for the tool")
    ap.add_argument("--headless", action="store_true", help="use a private Xvfb even with DISPLAY")
    ap.add_argument("--prefix", type=Path, default=None,
                    help="Wine prefix (default $WINEPREFIX, else the project's build/wine/prefix)")
    ap.add_argument("--no-japanese", action="store_true",
                    help="run Wine with LANG=C.UTF-8 (code page 1252) instead of ja_JP.UTF-8")
    ap.add_argument("--no-selection", action="store_true",
                    help="hand over no JWC_TEMP.TXT at all (an existing one is removed)")
    ap.add_argument("--output", type=Path, help="also copy the returned file here")
    ap.add_argument("--dpi", type=int, default=None,
                    help="display scale Wine reports, in dpi (96 = 100 %%, 144 = 150 %%); "
                         "stays set in the prefix")
    args = ap.parse_args(argv)

    exe = (args.exe or default_exe()).resolve()
    if not exe.exists():
        log(f"tool not found: {exe} (build it first, or pass --exe)")
        return 2
    selection = None if args.no_selection else args.selection.read_bytes()
    steps = parse_steps(args.keys)
    timeout = args.timeout or (60.0 if steps else 3600.0)

    wine = None
    if os.name != "nt":
        wine = Wine(args.prefix or (Path(os.environ["WINEPREFIX"])
                                    if os.environ.get("WINEPREFIX") else None),
                    japanese=not args.no_japanese)
    logdir = Path(tempfile.mkdtemp(prefix="q274-host-"))
    try:
        if wine:
            wine.prepare()
            if args.dpi:
                wine.set_dpi(args.dpi)
        headless = False if os.name == "nt" else (True if args.headless else None)
        if os.name == "nt" and (steps or args.screenshot):
            log("on Windows the user works in the window: --keys and --screenshot are ignored")
            steps, args.screenshot = [], None
        with Display(headless=headless, workdir=logdir) as display:
            if steps and not shutil.which("xdotool"):
                log("xdotool is not installed; cannot press keys")
                return 2
            if display.headless and not steps:
                log(f"nobody can work in the window on the private display: it waits "
                    f"{timeout:g} s (give --keys, for example --keys defaults-ok)")
            try:
                result = run_host(exe, selection, steps, timeout=timeout, display=display,
                                  wine=wine, cwd=args.cwd, screenshot=args.screenshot,
                                  logdir=logdir)
            finally:
                if wine:
                    wine.kill_server()
                    wine.tidy_server_folder()
    except HostError as exc:
        log(str(exc))
        log(f"logs kept in {logdir}")
        return 3
    if result.timed_out:
        log(f"timed out; logs and a screenshot kept in {logdir}")
    else:
        shutil.rmtree(logdir, ignore_errors=True)

    print(format_report(summarize(result.sent), summarize(result.returned), result.changed))
    print(f"tool: exit code {result.exit_code}, {result.seconds:.2f} s from start to exit")
    if args.screenshot and args.screenshot.exists():
        print(f"screenshot: {args.screenshot}")
    if args.output and result.returned is not None:
        args.output.write_bytes(result.returned)
    if result.timed_out:
        return 4
    return 0 if result.exit_code == 0 else 5


if __name__ == "__main__":
    sys.exit(main())
