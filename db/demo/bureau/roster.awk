# The staff of the bureau's two new client companies, generated from a fixed seed: the same
# roster on every machine and every run, whatever awk runs it (the random numbers are a
# Park-Miller generator of its own, in whole numbers a double holds exactly; nothing is printed
# through %d, which some awks cut at 2^31).
#
#   awk -v seed=20240101 -f db/demo/bureau/roster.awk
#
# prints one tab-separated line a person, after a heading line naming the columns:
#   co, row           the company and the person's place in its roster (1, 2, ...); the year's
#                     events (db/demo/bureau/events.tsv) name people so
#   firstname, middleName, lastname, suffix
#                     names with marks (José, Zoë), apostrophes (O'Brien) and suffixes (Jr., III),
#                     as a bureau receives them; the files for agencies fold them
#   sex, birthDate    F or M; yyyy-mm-dd
#   address1, address2, city, state, zip
#                     the home address; address2 (an apartment) on some
#   ssn               nnn-nn-nnnn, unique across the roster, never a number the SSA does not issue
#   hireDate          yyyy-mm-dd; from 2024 on for the year's new hires
#   payFrequency      B (every two weeks, the Pennsylvania company) or W (weekly, the Texas one)
#   salary, rate      the salary a check (salaried staff) or the hourly rate (hourly staff)
#   hours             the standard hours of a period (80 biweekly, 40 weekly)
#   empType           FT or PT
#   fitwStatus        S, M or H; fitwCredits the W-4's Step 3 dependents amount
#   sitw, sitwStatus  the state withholding code and its filing status
#   local1            the local earned-income tax code, or "-"
#   taxForm           W2, or 1099NEC for the Texas company's contract mechanic
#   k401, roth        percent of pay deferred to the 401(k) and to its Roth account (0: none)
#   medical, dental   EE where the person is enrolled in the company's medical or dental plan
#                     (the employee's own coverage, under section 125), else "-"
#   transit, account  the direct deposit of the whole net pay, or "-" (paid by check)
BEGIN {
    FS = OFS = "\t"
    if (seed == "") seed = 20240101
    state = seed % 2147483647
    if (state <= 0) state += 2147483646

    split("José,Zoë,Renée,Björn,Chloé,Andrés,François,Søren,Iñaki,Jürgen,Siobhán,Tomás,Ana,Michael," \
          "Patrick,Mary,Linda,James,Robert,Jennifer,David,Sarah,Kevin,Thomas,Grace,Aisha,Wei,Priya," \
          "Dolores,Marcus,Helen,Samuel,Olivia,Noah,Emma,Liam,Ava,Ethan,Mia,Lucas,Nora,Caleb,Ruth," \
          "Darnell,Keisha,Hiroshi,Yuki,Mateo,Lucía,Benoît,Agnès", first, ",")
    nfirst = 0; for (i in first) nfirst++
    split("F,F,F,M,F,M,M,M,M,M,F,M,F,M,M,F,F,M,M,F,M,F,M,M,F,F,M,F,F,M,F,M,F,M,F,M,F,M,F,M,F,M,F," \
          "M,F,M,F,M,F,M,F", sexes, ",")
    split("O'Brien,D'Angelo,Muñoz,Peña,Müller,Østergaard,Núñez,García,Kowalski,O'Neill,Smith,Johnson," \
          "Brown,Williams,Jones,Miller,Davis,Wilson,Anderson,Taylor,Moore,Jackson,Martin,Lee,Thompson," \
          "White,Harris,Clark,Lewis,Robinson,Walker,Young,Allen,King,Wright,Scott,Hill,Green,Adams," \
          "Baker,Nelson,Carter,Mitchell,Pérez,Roberts,Turner,Phillips,Campbell,Parker,Evans,Edwards," \
          "Collins,Stewart,Sánchez,Morris,Rogers,Reed,Cook,Morgan,Bell,Murphy,Bailey,Rivera,Cooper," \
          "Richardson,Cox,Howard,Ward,Torres,Peterson,Gray,Ramírez,Watson,Brooks,Kelly,Sanders,Price," \
          "Bennett,Wood,Barnes,Ross,Henderson,Coleman,Jenkins,Perry,Powell,Long,Patterson,Hughes,Flores," \
          "Washington,Butler,Simmons,Foster,Gonzales,Bryant,Alexander,Russell,Griffin,Díaz,Hayes," \
          "McAllister,Smith-Jones,DuBois,Lefèvre,Çelik,Ngata", last, ",")
    nlast = 0; for (i in last) nlast++
    split("A,B,C,D,E,F,G,H,J,K,L,M,N,P,R,S,T,W", initials, ",")
    split("Jr.,Sr.,II,III,IV", suffixes, ",")

    # Pittsburgh's streets and ZIP codes; Houston's.
    split("Penn Avenue,Liberty Avenue,Forbes Avenue,Murray Avenue,Butler Street,Carson Street," \
          "Centre Avenue,Fifth Avenue,Negley Avenue,Highland Avenue,Walnut Street,Ellsworth Avenue", pghStreet, ",")
    split("15201,15203,15206,15207,15208,15210,15212,15213,15217,15218,15222,15224,15232", pghZip, ",")
    split("Westheimer Road,Montrose Boulevard,Washington Avenue,Telephone Road,Harrisburg Boulevard," \
          "Airline Drive,Bellaire Boulevard,Richmond Avenue,Kirby Drive,Shepherd Drive,Navigation Boulevard", houStreet, ",")
    split("77002,77003,77004,77006,77007,77008,77009,77011,77012,77019,77023,77025,77036,77057", houZip, ",")

    print "co", "row", "firstname", "middleName", "lastname", "suffix", "sex", "birthDate", "address1", "address2",
          "city", "state", "zip", "ssn", "hireDate", "payFrequency", "salary", "rate", "hours", "empType",
          "fitwStatus", "fitwCredits", "sitw", "sitwStatus", "local1", "taxForm", "k401", "roth", "medical",
          "dental", "transit", "account"

    # The Pennsylvania company: 40 people paid every two weeks, ten of them salaried (the first
    # earns above the year's social security wage base), the last three hired during 2024.
    for (row = 1; row <= 40; row++) person("ALLEG", row)
    # The Texas company: 30 paid weekly, three salaried, three hired during 2024, the last a
    # contract mechanic paid on a 1099.
    for (row = 1; row <= 30; row++) person("BRAZOS", row)
}

# The next random number, 1 to 2147483646.
function next_random() {
    state = (state * 48271) % 2147483647
    return state
}
# A whole number from lo to hi.
function pick(lo, hi) {
    return lo + (next_random() % (hi - lo + 1))
}
# Whether a thing with the chance of percent out of 100 happens.
function chance(percent) {
    return (next_random() % 100) < percent
}
function two(n) {
    return (n < 10 ? "0" : "") sprintf("%.0f", n)
}
function day(y, m, d) {
    return sprintf("%.0f", y) "-" two(m) "-" two(d)
}

function person(co, row,    f, l, sx, mid, suf, y, street, addr2, city, st, zip, ssn, hire, freq, salary, rate,
                hours, type, fit, credits, sitw, sitst, local1, form, k401, roth, med, den, transit, account, n) {
    f = pick(1, nfirst)
    sx = sexes[f]
    l = pick(1, nlast)
    mid = chance(40) ? initials[pick(1, 18)] : ""
    suf = (sx == "M" && chance(15)) ? suffixes[pick(1, 5)] : ""
    y = pick(1960, 2002)
    addr2 = chance(25) ? "Apt " pick(1, 9) substr("ABCD", pick(1, 4), 1) : ""
    if (co == "ALLEG") {
        street = pick(100, 6999) " " pghStreet[pick(1, 12)]
        city = "Pittsburgh"; st = "PA"; zip = pghZip[pick(1, 13)]
        freq = "B"; hours = 80
        sitw = "PASIT"; sitst = "N/A"; local1 = "PITEIT-R"
    } else {
        street = pick(100, 9999) " " houStreet[pick(1, 11)]
        city = "Houston"; st = "TX"; zip = houZip[pick(1, 14)]
        freq = "W"; hours = 40
        sitw = "TXSIT"; sitst = "N/A"; local1 = "-"
    }
    # A number the SSA issues: area 001-665 or 667-899, group 01-99, serial 0001-9999; the row
    # keeps them apart.
    n = pick(100, 899)
    if (n == 666) n = 667
    ssn = sprintf("%03.0f", n) "-" two(pick(10, 99)) "-" (co == "ALLEG" ? "1" : "2") two(row) pick(0, 9)
    hire = day(pick(y + 18 > 2008 ? y + 18 : 2008, 2023), pick(1, 12), pick(1, 28))
    salary = 0; rate = 0
    type = "FT"
    form = "W2"
    if (co == "ALLEG") {
        if (row == 1) salary = 8269.23                       # 215,000.00 a year
        else if (row <= 10) salary = pick(2100, 4600) + pick(0, 99) / 100
        else { rate = pick(1950, 3800) / 100; if (chance(15)) type = "PT" }
        if (row == 38) hire = "2024-03-04"
        if (row == 39) hire = "2024-06-10"
        if (row == 40) hire = "2024-09-16"
    } else {
        if (row <= 3) salary = pick(1150, 1900) + pick(0, 99) / 100
        else rate = pick(1800, 3100) / 100
        if (row == 27) hire = "2024-02-05"
        if (row == 28) hire = "2024-05-13"
        if (row == 29) hire = "2024-08-19"
        if (row == 30) { form = "1099NEC"; rate = 65; hours = 16; type = "PT" }
    }
    fit = chance(55) ? "M" : (chance(25) ? "H" : "S")
    credits = (fit != "S" && chance(50)) ? 2000 * pick(1, 3) : 0
    k401 = chance(45) ? pick(3, 8) : 0
    roth = chance(20) ? pick(2, 5) : 0
    if (co == "BRAZOS") roth = 0
    med = chance(co == "ALLEG" ? 65 : 35) ? "EE" : "-"
    den = chance(50) ? "EE" : "-"
    transit = "-"; account = "-"
    if (chance(70)) {
        transit = (chance(50) ? "322271627" : "121000358")
        account = sprintf("%.0f", pick(1000000, 9999999)) two(row)
    }
    if (form != "W2") { k401 = 0; roth = 0; med = "-"; den = "-"; fit = "S"; credits = 0; local1 = "-" }
    print co, row, first[f], mid, last[l], suf, sx, day(y, pick(1, 12), pick(1, 28)), street, addr2, city, st, zip,
          ssn, hire, freq, sprintf("%.2f", salary), sprintf("%.2f", rate), hours, type, fit, credits, sitw, sitst,
          local1, form, k401, roth, med, den, transit, account
}
