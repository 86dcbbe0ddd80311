# What a user might do instead of the dialog: rewrite the colour ("lc") and
# line type ("lt") lines of an exchange file with the default mapping.
#
#   mawk -f rewrite_lc_lt.awk JWC_TEMP.TXT > out.txt
BEGIN {
  RS = "\r\n"; ORS = "\r\n"
  split("2 8 3 6 4 5 1 2 5 4 4 3 6 5 2 2", first_cl, " ")
  for (c = 101; c <= 356; c++) cl[c] = (c <= 116) ? first_cl[c - 100] : 2
  split("1 4 3 5 7 7 2 6 8 6 6", first_tp, " ")
  for (t = 31; t <= 62; t++) tp[t] = (t <= 41) ? first_tp[t - 30] : (t <= 45) ? 8 : 1
}
/^lc[0-9]+$/ { n = substr($0, 3) + 0; if (n in cl) $0 = "lc" cl[n] }
/^lt[0-9]+$/ { n = substr($0, 3) + 0; if (n in tp) $0 = "lt" tp[n] }
{ print }
