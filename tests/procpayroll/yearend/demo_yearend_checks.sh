# The demo's W-2 year end, checked on a home whose database holds the demo's paid payrolls of 2024,
# sourced by a test after tests/lib/home.sh (it uses $build, sql, expect, fail and setup_failed):
#   demo_yearend_checks
# - an Original run gives every W-2 employee paid in 2024 one record whose boxes 1, 2, 4, 5, 6,
#   box 3 with box 7, and box 12 D equal his pay history of 2024 to the cent, each figure summed by
#   a query of its own over the paychecks' lines; the contractor gets none;
# - a second Original run leaves one record each with the same federal blocks;
# - after one employee's last name changed, a correction run gives one "Correction" record, with
#   the reported last name and the link to the record it corrects;
# - after only another employee's address changed, a correction run gives none and a reissue run
#   one "Reissue" record with its link.

# A key of a block of an employee's last W-2 record ("key=value&..." with its escapes undone).
yearend_value() {  # yearend_value ID COLUMN KEY
  sql "SELECT TOP 1 $2 FROM CTaxForm WHERE co = 'DEMO' AND LTRIM(id) = '$1' AND taxForm = 'W2' ORDER BY seq DESC" |
    tr '&' '\n' | awk -F= -v k="$3" '$1 == k { v = substr($0, length(k) + 2); gsub("%3D", "=", v); gsub("%26", "\\&", v); gsub("%25", "%", v); print v }'
}

# An employee's paid lines of 2024 of a kind and code, summed as cents.
yearend_paid() {  # yearend_paid ID DET CODE EXPRESSION
  local cents
  cents=$(sql "SELECT CAST(ROUND(ISNULL(SUM($4), 0) * 100, 0) AS int) FROM EPayHist h JOIN EPayHistDetail d ON d.TRANS = CAST(h.TRANS AS varchar(40)) WHERE h.co = 'DEMO' AND LTRIM(h.id) = '$1' AND h.IsVoid = 0 AND d.det = '$2' AND d.detCode = '$3' AND h.checkDate BETWEEN '2024-01-01' AND '2024-12-31'")
  echo "${cents:-0}"
}

yearend_cents() {
  awk -v v="${1:-0}" 'BEGIN { printf "%d", (v < 0 ? v * 100 - 0.5 : v * 100 + 0.5) }'
}

yearend_records() {  # yearend_records [CONDITION]
  sql "SELECT COUNT(*) FROM CTaxForm WHERE co = 'DEMO' AND taxForm = 'W2' ${1:+AND $1}"
}

yearend_run() {  # yearend_run OUT [PROPERTY=VALUE...]
  local out=$1
  shift
  "$build/bin/vosk-job" VoskProcPayroll.CalcW2 co=DEMO taxFormProcessId=YE2024 "$@" >"$out" 2>&1 ||
    setup_failed "the W-2 calculation $* failed" "$out"
}

demo_yearend_checks() {
  local run_out
  scratch run_out
  if [ "$(sql "SELECT COUNT(*) FROM STaxFormProcess WHERE taxFormProcessId = 'YE2024'")" = 0 ]; then
    sql "INSERT INTO STaxFormProcess (taxFormProcessId, description, periodEnd) VALUES ('YE2024', 'Year end 2024', '2024-12-31')" \
      >/dev/null || setup_failed "the tax-form process could not be added"
  fi
  yearend_run "$run_out"

  local employees contractors
  employees=$(sql "SELECT DISTINCT LTRIM(h.id) FROM EPayHist h JOIN EInfo e ON e.co = h.co AND e.id = h.id WHERE h.co = 'DEMO' AND h.IsVoid = 0 AND h.checkDate BETWEEN '2024-01-01' AND '2024-12-31' AND ISNULL(e.taxForm, 'W2') = 'W2' ORDER BY 1")
  contractors=$(sql "SELECT LTRIM(id) FROM EInfo WHERE co = 'DEMO' AND taxForm LIKE '1099%'")
  [ -n "$employees" ] || fail "no W-2 employee of the demo was paid in 2024"
  [ -n "$contractors" ] || fail "the demo has no contractor"

  local id box3 box7 before after
  for id in $employees; do
    expect "employee $id: W-2 records" "$(yearend_records "LTRIM(id) = '$id'")" 1
    expect "employee $id: box 1" "$(yearend_cents "$(yearend_value "$id" federalData FedWages)")" \
      "$(yearend_paid "$id" T FIT "ISNULL(d.taxable, d.rate)")"
    expect "employee $id: box 2" "$(yearend_cents "$(yearend_value "$id" federalData FedWithheld)")" \
      "$(yearend_paid "$id" T FIT d.amount)"
    box3=$(yearend_cents "$(yearend_value "$id" federalData SSWages)")
    box7=$(yearend_cents "$(yearend_value "$id" federalData SSTips)")
    expect "employee $id: box 3 with box 7" "$((box3 + box7))" "$(yearend_paid "$id" T SS "ISNULL(d.taxable, d.rate)")"
    expect "employee $id: box 4" "$(yearend_cents "$(yearend_value "$id" federalData SSWithheld)")" \
      "$(yearend_paid "$id" T SS d.amount)"
    expect "employee $id: box 5" "$(yearend_cents "$(yearend_value "$id" federalData MedWages)")" \
      "$(yearend_paid "$id" T MED "ISNULL(d.taxable, d.rate)")"
    expect "employee $id: box 6" "$(yearend_cents "$(yearend_value "$id" federalData MedWithheld)")" \
      "$(yearend_paid "$id" T MED d.amount)"
    expect "employee $id: box 12 D" "$(yearend_cents "$(yearend_value "$id" federalData Box12D)")" \
      "$(yearend_paid "$id" D 401K d.amount)"
  done
  for id in $contractors; do
    expect "contractor $id: W-2 records" "$(yearend_records "LTRIM(id) = '$id'")" 0
  done

  # Again: one record each, the same figures.
  before=$(sql "SELECT LTRIM(id) + ' ' + CAST(federalData AS varchar(4000)) FROM CTaxForm WHERE co = 'DEMO' AND taxForm = 'W2' ORDER BY id")
  yearend_run "$run_out"
  after=$(sql "SELECT LTRIM(id) + ' ' + CAST(federalData AS varchar(4000)) FROM CTaxForm WHERE co = 'DEMO' AND taxForm = 'W2' ORDER BY id")
  expect "the second Original run's records" "$after" "$before"

  # A new last name is a correction.
  local renamed moved original last
  renamed=$(echo "$employees" | head -1)
  moved=$(echo "$employees" | sed -n 2p)
  [ -n "$moved" ] || fail "the demo paid fewer than two W-2 employees in 2024"
  original=$(sql "SELECT taxFormId FROM CTaxForm WHERE co = 'DEMO' AND LTRIM(id) = '$renamed' AND taxForm = 'W2'")
  last=$(sql "SELECT lastname FROM EInfo WHERE co = 'DEMO' AND LTRIM(id) = '$renamed'")
  sql "UPDATE EInfo SET lastname = 'Newname' WHERE co = 'DEMO' AND LTRIM(id) = '$renamed'" >/dev/null
  yearend_run "$run_out" runType=Correction
  expect "the correction run's new records" "$(yearend_records "runType = 'Correction'")" 1
  expect "the correction's employee" "$(sql "SELECT LTRIM(id) FROM CTaxForm WHERE co = 'DEMO' AND runType = 'Correction'")" "$renamed"
  expect "the correction's reported last name" "$(yearend_value "$renamed" employeeData incorrectlastname)" "$last"
  expect "the correction's new last name" "$(yearend_value "$renamed" employeeData lastname)" Newname
  expect "the correction's link" "$(yearend_value "$renamed" federalData OriginalTaxFormId)" "$original"

  # A new address alone is no correction, and a reissued statement.
  original=$(sql "SELECT taxFormId FROM CTaxForm WHERE co = 'DEMO' AND LTRIM(id) = '$moved' AND taxForm = 'W2'")
  sql "UPDATE EInfo SET address1 = '77 New Street' WHERE co = 'DEMO' AND LTRIM(id) = '$moved'" >/dev/null
  yearend_run "$run_out" runType=Correction
  expect "a correction run after an address change" "$(yearend_records "runType = 'Correction'")" 1
  yearend_run "$run_out" runType=Reissue
  expect "the reissue run's new records" "$(yearend_records "runType = 'Reissue'")" 1
  expect "the reissue's employee" "$(sql "SELECT LTRIM(id) FROM CTaxForm WHERE co = 'DEMO' AND runType = 'Reissue'")" "$moved"
  expect "the reissue's address" "$(yearend_value "$moved" employeeData address1)" "77 New Street"
  expect "the reissue's link" "$(yearend_value "$moved" federalData OriginalTaxFormId)" "$original"
}
