#!/usr/bin/env bash
# The demo's W-2s printed from the year-to-date totals against the W-2 calculation's records: after
# scripts/demo.sh has paid the demo's three payrolls in a private home and the W-2 calculation of
# 2024 has stored every employee's record, the year-to-date printer's employer copies on blank
# paper show, for each employee with a record, boxes 1 to 6 and box 12 D equal to his record to the
# cent (read back with pdftotext -bbox at the places of the blank-paper layout), and the W-2 print
# run's four-up copies of the same records show the same texts where both layouts put boxes 1 to
# 6. Two independent paths to the same W-2. With "pg" as the third argument the same runs on the
# PostgreSQL server VOSK_PG names (skipped, 77, without one).
# Usage: demo_test.sh SOURCE-DIR BUILD-DIR [pg]
set -uo pipefail
src=$1
build=$2
source "$src/tests/lib/home.sh" w2ytd_demo "${3:-}" vosk_w2ytd_demo_test
for tool in pdftotext python3; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }
done

run_demo "$home/demo.out"

sql "INSERT INTO STaxFormProcess (taxFormProcessId, description, periodEnd) VALUES ('YE2024', 'Year end 2024', '2024-12-31')" \
  >/dev/null || fail "the tax-form process could not be added"
"$build/bin/vosk-job" VoskProcPayroll.CalcW2 co=DEMO taxFormProcessId=YE2024 >"$home/calc.out" 2>&1 ||
  { cat "$home/calc.out" >&2; fail "the W-2 calculation failed"; }

mkdir -p "$home/ytd" "$home/rows"
"$build/bin/vosk-job" VoskProcPayroll.TaxFormW2 co=DEMO Stock=W2-4UP YearEndDate=12/31/2024 PDF=1 \
  "PDFPath=$home/ytd" copytype=2 >"$home/ytd.out" 2>&1 ||
  { cat "$home/ytd.out" >&2; fail "the year-to-date W-2 printer failed"; }
"$build/bin/vosk-job" VoskProcPayroll.PrintW2 co=DEMO taxFormProcessId=YE2024 Stock=W2-4UP YearEndDate=12/31/2024 \
  PDF=1 "PDFPath=$home/rows" copytype=2 >"$home/rows.out" 2>&1 ||
  { cat "$home/rows.out" >&2; fail "the W-2 print run failed"; }
ytd=$home/ytd/DEMOW2ER.PDF
rows=$(ls "$home"/rows/*.PDF "$home"/rows/*.pdf 2>/dev/null | head -1)
[ -f "$ytd" ] || fail "the year-to-date printer wrote no $ytd"
[ -n "$rows" ] || fail "the W-2 print run wrote no PDF"
pdftotext -bbox "$ytd" "$home/ytd.html" && pdftotext -bbox "$rows" "$home/rows.html" || fail "pdftotext failed"

# Every W-2 record's SSN and federal amounts, one line each.
sql "SELECT LTRIM(id), federalData FROM CTaxForm WHERE co = 'DEMO' AND taxFormProcessId = 'YE2024' AND taxForm = 'W2'" \
  >"$home/records.txt"
[ -s "$home/records.txt" ] || fail "the W-2 calculation stored no W-2 records"

python3 - "$home/ytd.html" "$home/rows.html" "$home/records.txt" "$home/employees.txt" <<'PY' || fail "the two W-2s differ"
import re, sys, urllib.parse
ytd_html, rows_html, records_txt = sys.argv[1:4]

def words(path):
    out, page = [], 0
    for line in open(path, encoding='utf-8', errors='replace'):
        if '<page ' in line:
            page += 1
        m = re.search(r'<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>', line)
        if m:
            out.append((page, float(m[1]), float(m[2]), m[5]))
    return out

# A form's origin on a four-up sheet, in points: positions left, right, then the second row.
ORIGINS = [(0, 0), (4100, 0), (0, 5500), (4100, 5500)]

def at(ws, page, origin, x, y, width_chars):
    """The words of one text box: anchor (x, y) of a form, offset (100, 175), Courier 10 (6 points a
    character), whose letters start at the box's top, 80 units above the anchor."""
    left = (origin[0] + x + 100) * 0.072 - 1
    right = left + width_chars * 6 + 2
    top = (origin[1] + y + 175 - 80) * 0.072 - 1
    return ' '.join(w[3] for w in ws if w[0] == page and left <= w[1] < right and top <= w[2] < top + 3)

def forms(ws, ssn_at):
    """Every form of the document by its SSN: (page, origin)."""
    found = {}
    pages = max((w[0] for w in ws), default=0)
    for page in range(1, pages + 1):
        for origin in ORIGINS:
            ssn = at(ws, page, origin, ssn_at[0], ssn_at[1], 11)
            if re.fullmatch(r'\d{3}-\d{2}-\d{4}', ssn):
                found[ssn] = (page, origin)
    return found

def amount(block, key):
    for part in block.split('&'):
        k, _, v = part.partition('=')
        if k == key:
            v = urllib.parse.unquote(v)
            return '' if v == '' or float(v) == 0 else '%.2f' % float(v)
    return ''

BOXES = [((1100, 250), 'FedWages'), ((2400, 250), 'FedWithheld'), ((1100, 500), 'SSWages'),
         ((2400, 500), 'SSWithheld'), ((1100, 750), 'MedWages'), ((2400, 750), 'MedWithheld')]

ytd, rows = words(ytd_html), words(rows_html)
# Both carry the print run's face: the SSN in box a, the control number (the company code and the
# employee's id) in box d.
ytd_forms, rows_forms = forms(ytd, (0, 365)), forms(rows, (0, 365))
records = [l.rstrip('\n').split('|') if '|' in l else l.rstrip('\n').split('\t') for l in open(records_txt) if l.strip()]
failures, checked = [], 0
for fields in records:
    employee, federal = fields[0].strip(), fields[-1]
    # The year-to-date form that shows this employee's id (its SSN finds him on the other).
    match = [s for s, (page, origin) in ytd_forms.items()
             if employee in at(ytd, page, origin, 0, 1750, 20).split()]
    if not match:
        if any(amount(federal, k) for _, k in BOXES):
            failures.append('employee %s: no year-to-date W-2' % employee)
        continue
    ssn = match[0]
    page, origin = ytd_forms[ssn]
    for (x, y), key in BOXES:
        want, got = amount(federal, key), at(ytd, page, origin, x, y, 12)
        if got != want:
            failures.append('employee %s %s: year-to-date W-2 shows "%s", the record %s' % (employee, key, got, want))
        checked += 1
    want12 = amount(federal, 'Box12D')
    got12 = at(ytd, page, origin, 2600, 3000, 14)
    if (want12 and got12 != 'D ' + want12) or (not want12 and got12.startswith('D ')):
        failures.append('employee %s box 12: year-to-date W-2 shows "%s", the record D %s' % (employee, got12, want12))
    if ssn not in rows_forms:
        failures.append('employee %s: no W-2 of the print run' % employee)
        continue
    rpage, rorigin = rows_forms[ssn]
    for (x, y), key in BOXES:
        mine, theirs = at(ytd, page, origin, x, y, 12), at(rows, rpage, rorigin, x, y, 12)
        if mine != theirs:
            failures.append('employee %s %s: "%s" here, "%s" on the print run\'s W-2' % (employee, key, mine, theirs))
        checked += 1
for f in failures:
    print(f)
print('%d boxes checked on %d forms' % (checked, len(ytd_forms)))
sys.exit(1 if failures or checked == 0 else 0)
PY

finish "the demo's W-2s from the year-to-date totals"
