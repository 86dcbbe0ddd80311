#!/usr/bin/env bash
# Regenerates the mapping-file fixtures of tests/data/mapping: an export of
# the dialog (export.csv), made into a LibreOffice Calc sheet and saved back
# as CSV in UTF-8 (libreoffice_utf8.csv) and in code page 932
# (libreoffice_cp932.csv). Needs soffice (Debian: apt-get install
# --no-install-recommends libreoffice-calc); the tests only read the files.
#
# The export's values: SG1 row r holds r mod 9, empty where r is a multiple
# of 17; SG2 row r holds r mod 20, 11 where that is 10. tests/
# test_mapping_file.cpp checks that export.csv is the dialog's own export of
# these values.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="$ROOT/tests/data/mapping"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$OUT" "$WORK/utf8" "$WORK/cp932"

python3 - "$OUT/export.csv" <<'PY'
import sys
lines = ["種別,SXF-No,値"]
lines += [f"線色,{r},{r % 9 if r % 17 else ''}" for r in range(1, 257)]
lines += [f"線種,{r},{r % 20 if r % 20 != 10 else 11}" for r in range(1, 33)]
with open(sys.argv[1], "wb") as f:
    f.write(b"\xef\xbb\xbf" + "".join(l + "\r\n" for l in lines).encode("utf-8"))
PY

# soffice keeps its profile in the work folder, not in ~/.config.
office() { soffice "-env:UserInstallation=file://$WORK/profile" --headless "$@" >/dev/null; }
# Filter options: comma, double quote, the character set (76 UTF-8,
# 60 Windows code page 932), from line 1.
office --infilter="CSV:44,34,76,1" --convert-to ods --outdir "$WORK" "$OUT/export.csv"
office --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1' --outdir "$WORK/utf8" "$WORK/export.ods"
office --convert-to 'csv:Text - txt - csv (StarCalc):44,34,60,1' --outdir "$WORK/cp932" "$WORK/export.ods"
cp "$WORK/utf8/export.csv" "$OUT/libreoffice_utf8.csv"
cp "$WORK/cp932/export.csv" "$OUT/libreoffice_cp932.csv"
echo "make_mapping_fixtures: wrote $OUT"
