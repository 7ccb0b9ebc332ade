# What the demo's quarterly forms need to be printed in a test, sourced after tests/lib/home.sh and
# use_demo_year: the site's soft fonts (empty files, so the copy of the fonts has no missing file
# to wait for) in the home's TaxForms folder, and a print place for every field of the demo's
# return (its forms carry none of their own): the totals page a field a line (200 units, 100 dots),
# the continuation's five columns, an employee a line.
demo_forms_ready() {
  local font
  mkdir -p "$home/taxforms"
  for font in Neltx06m.fnt Neltx08b.fnt Neltx08m.fnt Neltx10b.fnt Neltx12b.fnt Neltx14b.fnt Neltxlin.fnt Neltxocr.fnt \
      Neltx06m.sfl Neltx08b.sfl Neltx08m.sfl Neltx10b.sfl Neltx12b.sfl Neltx14b.sfl Neltxocr.sfl NSLRG.sfl NSSML.sfl \
      IDA2D07a.txt IDA2D07.sfp IDA2D07b.txt IDA2D08a.txt IDA2D08.sfp IDA2D08b.txt IDA2D10a.txt IDA2D10.sfp IDA2D10b.txt \
      IDA2D12a.txt IDA2D12.sfp IDA2D12b.txt; do
    : >"$home/taxforms/$font"
  done
  sql "UPDATE STaxFormField SET x = 1000, y = 400 + 200 * number WHERE formCode = 'CA-DE9'" >/dev/null ||
    fail "the totals form's places could not be set"
  sql "UPDATE STaxFormField SET x = CASE number / 100 WHEN 1 THEN 200 WHEN 2 THEN 1100 WHEN 3 THEN 2700
                                    WHEN 4 THEN 3500 ELSE 4300 END,
                                y = 400 + 200 * (number - 100 * (number / 100)) WHERE formCode = 'CA-DE9C'" >/dev/null ||
    fail "the continuation's places could not be set"
}
