# Sourced by the tests of the files the demo's year writes from texts no record's own check let
# in: after use_demo_year, hostile_texts saves by SQL, past the employee record's refusal of
# control characters, a last name "Al" CR LF "va|rez", a first name with a tab, an address whose
# lines hold a line feed, a tab and a bar, and a city with a carriage return, into every employee
# the year paid; hostile_employees lists them (ID, SSN) for the checks.
hostile_texts() {
  sql "UPDATE EInfo SET lastname = 'Al' + CHAR(13) + CHAR(10) + 'va|rez', firstname = 'Ro' + CHAR(9) + 'sa',
         address1 = '12 Main' + CHAR(10) + 'St' + CHAR(9) + 'Apt|4', address2 = 'Unit' + CHAR(13) + '7',
         city = 'San' + CHAR(13) + CHAR(10) + 'Jose'
       WHERE co = 'DEMO'" >/dev/null || setup_failed "the employees' texts could not be saved"
  [ "$(sql "SELECT COUNT(*) FROM EInfo WHERE co = 'DEMO' AND lastname = 'Al' + CHAR(13) + CHAR(10) + 'va|rez'")" -gt 0 ] ||
    setup_failed "no employee holds the hostile last name"
}
