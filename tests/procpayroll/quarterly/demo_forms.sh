# What the demo's quarterly forms need to be printed in a test, sourced after tests/lib/home.sh and
# use_demo_year: the site's soft fonts (empty files, so no font is missing) in the home's TaxForms
# folder; the demo's return has a print place for every field of its own.
demo_forms_ready() {
  local font
  mkdir -p "$home/taxforms"
  for font in Neltx06m.fnt Neltx08b.fnt Neltx08m.fnt Neltx10b.fnt Neltx12b.fnt Neltx14b.fnt Neltxlin.fnt Neltxocr.fnt \
      Neltx06m.sfl Neltx08b.sfl Neltx08m.sfl Neltx10b.sfl Neltx12b.sfl Neltx14b.sfl Neltxocr.sfl NSLRG.sfl NSSML.sfl \
      IDA2D07a.txt IDA2D07.sfp IDA2D07b.txt IDA2D08a.txt IDA2D08.sfp IDA2D08b.txt IDA2D10a.txt IDA2D10.sfp IDA2D10b.txt \
      IDA2D12a.txt IDA2D12.sfp IDA2D12b.txt; do
    : >"$home/taxforms/$font"
  done
  # Every field of the demo's return has its place of the demo's data.
  local unplaced
  unplaced=$(sql "SELECT COUNT(*) FROM STaxFormField WHERE formCode IN ('CA-DE9', 'CA-DE9C') AND x = 0 AND y = 0")
  expect "the demo's fields without a place" "$unplaced" 0
}
