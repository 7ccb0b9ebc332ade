#include "employee/paycheck/PaycheckTaxLimits.h"

namespace vosk::paycheck::taxlimits {

namespace {

double Yearly(double cap, double ytd, double taxable) {
    if (cap == 0) return taxable;
    if (ytd + taxable > cap) return ytd > cap ? 0 : cap - ytd;
    if (ytd > cap) return ytd + taxable - cap;
    return taxable;
}

double Monthly(double cap, double mtd, double taxable) {
    if (mtd >= cap) return mtd + taxable >= cap ? 0 : -cap;
    return mtd + taxable >= cap ? cap : 0;
}

double Quarterly(double cap, double qtd, double subject) {
    if (subject > cap) subject = cap - qtd;
    if (qtd == cap) subject = 0;
    if (qtd + subject > cap) subject = cap - qtd;
    return subject;
}

}  // namespace

double SubjectWages(std::string_view code, double cap, double taxable, const ToDate& before, int month) {
    if (code == "7") return Monthly(cap, before.month, taxable);
    if (code == "E") return Quarterly(cap, before.quarter, taxable);
    if (code == "X") return month % 3 == 0 ? Quarterly(cap, before.quarter, taxable) : 0;
    if (code == "01") {
        double room = cap - before.quarter > 0 ? cap - before.quarter : 0;
        return taxable < room ? taxable : room;
    }
    return Yearly(cap, before.year, taxable);
}

double ReversalSubjectWages(std::string_view code, double cap, double taxable, const ToDate& before) {
    return code == "7" ? Monthly(cap, before.month, taxable) : Yearly(cap, before.year, taxable);
}

}  // namespace vosk::paycheck::taxlimits
