"""Makes docs/screenshot-drawing-144dpi.png: the dialog on the sample
selection at 144 dpi after デフォルト設定, and the drawing window beside it
opened through the grids' context menu, the rows of SXF colour 1 picked
out.  Uses the drawing tests' display and Wine set-up.

    Q274_EXE=build/windows-mingw/app/q274.exe python3 screenshot_drawing.py OUT.png
"""

import contextlib
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import test_e2e as e2e  # noqa: E402
import test_drawing as td  # noqa: E402
from test_e2e import host  # noqa: E402

td.setUpModule()
try:
    root = Path(tempfile.mkdtemp(prefix="q274-shot-"))
    folder = e2e.ToolFolder(root)
    # The dialog at the top left, the drawing window beside it.
    (folder.path / "q274.dat").write_bytes(td.SETTINGS)
    folder.exchange.write_bytes(e2e.SAMPLE.read_bytes())
    td.WINE.set_dpi(144)
    td.DISPLAY.xdotool("mousemove", "0", "0")
    run = host.ToolRun(folder.exe, td.DISPLAY, td.WINE, logdir=root)
    run.start()
    run.wait_window(60)
    run.wait_idle(60)
    run.step("defaults")
    run.wait_idle()
    run.step("key:shift+F10")
    time.sleep(0.3)
    run.wait_idle(30)
    run.step("key:v")
    deadline = time.monotonic() + 30
    while not td.DISPLAY.xdotool("search", "--onlyvisible", "--name", f"^{td.TITLE}$", check=False).split():
        assert time.monotonic() < deadline
        time.sleep(0.05)
    window = int(td.DISPLAY.xdotool("search", "--onlyvisible", "--name", f"^{td.TITLE}$").split()[0])
    run.wait_idle(30)
    td.DISPLAY.xdotool("windowactivate", str(run.window), check=False)
    run.wait_focus()
    run.wait_idle()
    out = td.DISPLAY.xdotool("getwindowgeometry", "--shell", str(window))
    v = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    right, bottom = int(v["X"]) + int(v["WIDTH"]), int(v["Y"]) + int(v["HEIGHT"])
    dx, dy, dw, dh = run.geometry()
    bottom = max(bottom, dy + dh)
    full = root / "full.png"
    td.DISPLAY.screenshot(full)
    subprocess.run(["convert", str(full), "-crop", f"{right}x{bottom}+0+0", "+repage", sys.argv[1]], check=True)
    run.step("cancel")
    run.close()
finally:
    with contextlib.suppress(Exception):
        td.WINE.kill_server()
    td.tearDownModule()
