#!/usr/bin/env bash
# The demo company's first-quarter return of 2024 printed as a PDF, from the demo's year (fixture
# demo_year): the quarterly task step fills CAQTR's client copy and an agency copy and prints
# them, and every value of a copy's page block stands in the PDF where its field's place puts it;
# the agency copy also shows the signer of the demo's preparer record at the signer's field (a
# place is the PCL cursor's: X / 2 + 10, Y / 2 - 100 dots from the logical page, a quarter inch in
# from the paper's edge).
# The demo's forms carry a print place for every field (the demo's data; demo_forms.sh checks
# that none is without one), and the run warns of none.
# With "pg" as the third argument on the server's copy of the year (fixture demo_year_pg).
# Usage: demo_print_test.sh SOURCE-DIR BUILD-DIR [pg]
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" quarterly_print_demo "${3:-}"
use_demo_year "${3:-}"
for tool in pdftotext qpdf python3; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }
done

source "$src/tests/procpayroll/quarterly/demo_forms.sh"
mkdir -p "$home/out"
demo_forms_ready

# print_copy TASK TYPE EXTRA: prints the task's copy as a PDF and checks that every value of its
# page block, and each "form/number=text" of EXTRA (the fields the print step fills itself: the
# signature block), stands at its field's place, and no other text is there.
print_copy() {
  local task=$1 type=$2 extra=$3
  if ! "$build/bin/vosk-job" VoskProcPayroll.QtrTask co=DEMO "copyType=$type" preparer=BUREAU PDF=1 \
      "PDF_Path=$home/out/" "taskId0=$task" >"$home/$task.out" 2>&1; then
    setup_failed "the $type copy's task step failed" "$home/$task.out"
  fi
  local pdf=$home/out/DEMO_${type}_20240331_CAQTR.PDF
  [ -s "$pdf" ] || { cat "$home/$task.out" >&2; fail "the $type copy's PDF $pdf was not made"; }
  qpdf --check "$pdf" >"$home/qpdf.out" 2>&1 || { cat "$home/qpdf.out" >&2; fail "qpdf finds the $type copy's PDF broken"; }
  pdftotext -bbox "$pdf" "$home/$task.html" || fail "pdftotext failed"
  sql "SELECT CONVERT(varchar(8000), formData) FROM STaxTaskAction WHERE taskId = '$task'" >"$home/$task.pages"
  [ -s "$home/$task.pages" ] || fail "the $type copy's action keeps no pages"

  python3 - "$home/$task.html" "$home/$task.pages" "$home/places.txt" "$extra" <<'PY' || fail "the $type copy's PDF differs from its page block"
import re, sys, urllib.parse
html, pages_txt, places_txt, extra_txt = sys.argv[1:5]
extra = dict(e.split('=', 1) for e in extra_txt.split(';') if e)

def unpack(text):
    out = {}
    for entry in text.strip().split('&'):
        if not entry:
            continue
        k, _, v = entry.partition('=')
        out[urllib.parse.unquote(k)] = urllib.parse.unquote(v)
    return out

words, page = [], 0
for line in open(html, encoding='utf-8', errors='replace'):
    if '<page ' in line:
        page += 1
    m = re.search(r'<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>', line)
    if m:
        text = m[5].replace('&amp;', '&').replace('&lt;', '<').replace('&gt;', '>').replace('&quot;', '"').replace('&apos;', "'")
        words.append((page, float(m[1]), float(m[4]), text))

places = {}
for line in open(places_txt):
    form, number, x, y = line.rstrip('\n').split('\t')
    places[(form, number)] = (int(x), int(y))

block = unpack(open(pages_txt).read())
checked, used = 0, set()
for key in sorted(k for k in block if re.fullmatch(r'\d{4}', k)):
    p = int(key)
    fields = unpack(block[key])
    form = fields.pop('TaxFormCode')
    for place, text in extra.items():
        if place.split('/')[0] == form:
            fields[place.split('/')[1]] = text
    for number, value in fields.items():
        if not value.strip():
            continue
        x, y = places[(form, number)]
        # The text's point in points: the cursor's dots, the logical page a quarter inch in.
        left = (x // 2 + 10 + 75) * 72 / 300
        baseline = (y // 2 - 100) * 72 / 300
        # Courier 12: 7.2 points a letter; a word's box ends a little below its baseline.
        found = [w for w in words if w[0] == p and left - 1 <= w[1] <= left + len(value) * 7.2 + 1
                 and baseline - 1 <= w[2] <= baseline + 4]
        got = ' '.join(w[3] for w in sorted(found, key=lambda w: w[1]))
        want = ' '.join(value.split())
        if got != want:
            sys.exit(f'page {p} field {form}/{number}: the PDF shows "{got}" where the page block has "{want}"')
        if not found or abs(found[0][1] - left) > 1:
            sys.exit(f'page {p} field {form}/{number}: "{want}" starts at {found[0][1] if found else None}, not {left}')
        used.update(id(w) for w in found)
        checked += 1
stray = [w for w in words if id(w) not in used]
if stray:
    sys.exit(f'the PDF shows texts of no field: {stray[:5]}')
if checked < 20:
    sys.exit(f'only {checked} values were compared')
print(f'{checked} values in place on {page} pages of {html}')
PY
  expect "the $type copy's action" "$(sql "SELECT action FROM STaxTaskAction WHERE taskId = '$task'")" Done
  grep -q "has no place on the form" "$home/$task.out" && fail "the $type copy warns of a field without a place"
  # The run leaves no working file of its own in the home's temporary folder.
  local left
  left=$(find "$home/tmp" -maxdepth 1 -type f -newer "$home/places.txt" 2>/dev/null | grep -v -e '\.PDF$' -e '\.pdf$')
  [ -z "$left" ] || fail "the $type copy left working files: $left"
}

sql "SELECT formCode, number, x, y FROM STaxFormField WHERE formCode IN ('CA-DE9', 'CA-DE9C')" >"$home/places.txt"
# The client's copy is not signed: its signer's field stays empty.
print_copy DEMO-CAQTR-2024Q1-CL Client ""
# The agency's copy is signed by the bureau's signer, read from the demo's preparer record.
sql "INSERT INTO STaxTask (taskId, co, taskCode, periodEnd, frequency, jobClass, copyType, status)
     VALUES ('DEMO-CAQTR-2024Q1-AG', 'DEMO', 'CAQTR', '2024-03-31', 'Q', 'QtrTask', 'Agency', 'Ready')" >/dev/null ||
  fail "the agency task could not be added"
print_copy DEMO-CAQTR-2024Q1-AG Agency "CA-DE9/14=Maria Okafor"
finish "the demo's printed return"
