// The last stage: which agency each deduction and earning line's money goes to. The employee's own
// deduction and fringe records go first, then the company code's default agency fills what is
// still empty; every line with an agency is stamped with the payroll's process number.
#include <vector>

#include "employee/paycheck/EPaycheck.h"
#include "employee/paycheck/PaycheckStageKit.h"
#include "employee/paycheck/PaycheckTaxReads.h"
#include "employee/paysetup/CompanyLookups.h"

using namespace vosk::paycheck::stages;

namespace {

using Line = IKVTEPaycheckDetail;
using vosk::paysetup::OwnMembers;

using CodeMembers = vosk::paycheck::taxreads::CompanyCodeMembers;

// The process number of the paycheck's calendar entry, read at the first line that carries it and
// kept for the rest of one agency stage: the paycheck's calendar entry does not change while its
// lines get their agencies. A failed read keeps nothing, so the next line reads (and fails) again.
struct ProcessStamp {
    bool known = false;
    bool has = false;  // false: the paycheck is outside a payroll's calendar entry
    LONG process = 0;
};

// Whether a line of family `det` and code `detCode` carries the process number once it has an
// account: earnings, and deductions other than the pre-paid ones.
bool StampsFamily(const CString& det, const CString& detCode) {
    return det == "E" || (det == "D" && detCode.Left(3) != "PPD");
}

// The family and code of a line, read once for the agency stage: the stage writes the lines'
// accounts, agencies, comments and process numbers, never their family or code. Whether the line
// has been stamped in this stage: the process number is the same for every line of the stage,
// and a stamped line keeps it, so it is written once (a line of a family that takes none counts
// as stamped from the start).
// The line object itself, found once: the stage adds and removes no line. Whether its account is
// empty, read when first asked: every pass asks it of every line not yet stamped, and only the
// stage's own writes to the line change it, so each of them (Wrote) has it read again.
struct LineCodes {
    bool read = false;
    bool stamped = false;
    bool accountKnown = false;
    bool accountEmpty = false;
    _com_ptr_t<Line> line;
    CString det;
    CString detCode;

    bool AccountEmpty(Line* l) {
        if (!accountKnown) {
            accountEmpty = Read(l, &Line::get_account).IsEmpty();
            accountKnown = true;
        }
        return accountEmpty;
    }
    void Wrote() { accountKnown = false; }
};

// Stamps an agency line of family `det` and code `detCode` with the process number; false when
// the line takes none (yet): not of a stamped family, or without an account. `codes`, when given,
// answers whether the account is empty and hears of the write.
bool Stamp(CEPaycheck& paycheck, Line* line, const CString& det, const CString& detCode, ProcessStamp& stamp,
           LineCodes* codes = nullptr) {
    if (!StampsFamily(det, detCode)) return false;
    if (codes ? codes->AccountEmpty(line) : Read(line, &Line::get_account).IsEmpty()) return false;
    if (!stamp.known) {
        // A paycheck outside a payroll's calendar entry has no process number to carry.
        stamp.has = false;
        if (!links::ReadText(paycheck, "calendarId").IsEmpty()) {
            EntityPtr calendar = paycheck.GetCalendar();
            if (calendar) {
                stamp.process = links::AsLong(vosk::paycheck::FirstMember(calendar, {"Process", "ProcessNumber"}));
                stamp.has = true;
            }
        }
        stamp.known = true;
    }
    if (stamp.has) {
        if (codes) codes->Wrote();
        links::Check(line->put_agencyProcess(stamp.process));
    }
    return true;
}

}  // namespace

bool CEPaycheck::AgencyRecordCurrent(IKVTEntity* record, IKVTEntity* code) {
    PaycheckPtr self = GetPaycheckPtr();
    IKVTEPaycheck* pay = self.GetInterfacePtr();
    bool current = true;
    const CodeMembers codeOf(code);
    LONG rule = codeOf.Long(CodeMembers::Flag::UsePayPeriod);
    if (rule == 0) {
        LONG active = 0;
        links::Check(record->get_IsActive(GetCheckDate(), &active));
        current = active == 1;
    } else if (rule == 1) {
        DATE begin = Read(pay, &IKVTEPaycheck::get_beginDate), end = Read(pay, &IKVTEPaycheck::get_endDate);
        DATE start = links::AsDouble(links::LateCall(record, "startDate"));
        DATE stop = links::AsDouble(links::LateCall(record, "endDate"));
        current = (begin <= start && start <= end) || (begin <= stop && stop <= end) || (start <= begin && end <= stop);
    }
    if (current) {
        CString restriction = codeOf.Read(CodeMembers::Text::CalendarCode);
        if (!restriction.IsEmpty()) {
            EntityPtr entry = links::AsEntity(links::LateCall(GetCompany(), vosk::paycheck::company::kCurrentCalendar));
            if (!entry || MemberText(entry, "CalendarCode") != restriction) current = false;
        }
    }
    return current;
}

void CEPaycheck::StampAgencyProcess(IKVTEPaycheckDetail* line) {
    ProcessStamp once;
    const CString det = Read(line, &Line::get_det);
    Stamp(*this, line, det, det == "D" ? Read(line, &Line::get_detCode) : CString(), once);
}

HRESULT CEPaycheck::FindAgencies(IDispatch* pProgress) {
    _com_ptr_t<IKVTProgress> progress = vosk::paycheck::QueryAs<IKVTProgress>(pProgress, IID_IKVTProgress);
    DATE checkDate = Read(GetPaycheckPtr().GetInterfacePtr(), &IKVTEPaycheck::get_checkDate);
    (void)checkDate;
    CSingleLock lock(&EntitySync, TRUE);
    _com_ptr_t<IKVTProgress> sink = Sink();
    return RunReported(sink, nullptr, [&] {
        PaycheckPtr self = GetPaycheckPtr();
        ProcessStamp stamp;
        // The stage adds and removes no line: line j is the same object in every pass, found once.
        std::vector<LineCodes> codesByLine;
        auto codesOf = [&](LONG j) -> LineCodes& {
            if (codesByLine.size() <= static_cast<size_t>(j)) codesByLine.resize(static_cast<size_t>(j) + 1);
            LineCodes& c = codesByLine[static_cast<size_t>(j)];
            if (!c.read) {
                c.line = As<Line>(ItemAt(GetDetailItems(), j), IID_IKVTEPaycheckDetail);
                Line* l = c.line.GetInterfacePtr();
                c.det = Read(l, &Line::get_det);
                c.detCode = Read(l, &Line::get_detCode);
                // A line of a family that takes no process number never will in this stage.
                c.stamped = !StampsFamily(c.det, c.detCode);
                c.read = true;
            }
            return c;
        };
        // Stamps line j unless this stage has stamped it already (see LineCodes).
        auto stampLine = [&](LineCodes& codes, Line* l) {
            if (!codes.stamped) codes.stamped = Stamp(*this, l, codes.det, codes.detCode, stamp, &codes);
        };

        // Pass 1: the employee's deduction records.
        CollectionPtr deductions = EmployeeCollection("Deductions");
        for (LONG i = 0; i < Count(deductions); ++i) {
            auto ded = As<IKVTEDed>(ItemAt(deductions, i), IID_IKVTEDed);
            IKVTEntity* rawCode = nullptr;
            links::Check(ded->get_CDed(&rawCode));
            EntityPtr code(rawCode, false);
            if (!code) _com_issue_error(E_POINTER);
            if (!AgencyRecordCurrent(EntityPtr(ded), code)) continue;
            CString agency = Read(ded.GetInterfacePtr(), &IKVTEDed::get_agency);
            CString payeeAccount = Read(ded.GetInterfacePtr(), &IKVTEDed::get_bankAccount3rdParty);
            if (agency.IsEmpty() && payeeAccount.IsEmpty()) continue;
            CString dcode = Read(ded.GetInterfacePtr(), &IKVTEDed::get_dcode);
            for (LONG j = 0; j < Count(GetDetailItems()); ++j) {
                LineCodes& codes = codesOf(j);
                Line* l = codes.line.GetInterfacePtr();
                bool match = codes.det == "D" && codes.detCode == dcode &&
                             (codes.AccountEmpty(l) || !payeeAccount.IsEmpty()) &&
                             Read(l, &Line::get_TransType) != "I";
                if (match) {
                    codes.Wrote();
                    links::Check(l->put_account(Bstr(agency)));
                    links::Check(l->put_agency(Bstr(agency)));
                    if (Read(l, &Line::get_Comment).IsEmpty())
                        links::Check(l->put_Comment(Bstr(Read(ded.GetInterfacePtr(), &IKVTEDed::get_miscInfo))));
                    if (!payeeAccount.IsEmpty()) {
                        try {
                            CString related = Read(l, &Line::get_relatedGuidfield);
                            if (MemberLong(code, "paidViaDirectDeposit") != 0 &&
                                Read(self.GetInterfacePtr(), &IKVTEPaycheck::get_dirDepBlocked) == 0 && !related.IsEmpty()) {
                                IKVTEntity* raw = nullptr;
                                links::Check(GetDetailItems()->get_ItemByIdentity(_variant_t(Bstr(related)), &raw));
                                auto payment = As<Line>(EntityPtr(raw, false), IID_IKVTEPaycheckDetail);
                                CString account;
                                account.Format("%s_%s",
                                               static_cast<const char*>(Read(payment.GetInterfacePtr(), &Line::get_detCode)),
                                               static_cast<const char*>(Read(payment.GetInterfacePtr(), &Line::get_agency)));
                                codes.Wrote();
                                links::Check(l->put_account(Bstr(account)));
                                links::Check(l->put_agency(Bstr(agency.IsEmpty() ? agency : MemberText(code, "DefaultAgency"))));
                                stampLine(codes, l);
                            }
                        } catch (const _com_error&) {
                        }
                    }
                }
                stampLine(codes, l);
            }
        }

        // Pass 2: the employee's fringe benefit records.
        CollectionPtr fringes = EmployeeCollection("FringeBenefits");
        for (LONG i = 0; i < Count(fringes); ++i) {
            EntityPtr fringe = ItemAt(fringes, i);
            // The employee's fringe is this system's record: read through its interface.
            const OwnMembers<IKVTEFringe> fringeOf(fringe, IID_IKVTEFringe);
            EntityPtr code;
            if (IKVTEFringe* own = fringeOf.Own()) {
                IKVTEntity* raw = nullptr;
                links::Check(own->get_CEarn(&raw));
                code = EntityPtr(raw, false);
            } else {
                code = links::AsEntity(links::LateCall(fringe, "CEarn"));
            }
            if (!code) _com_issue_error(E_POINTER);
            if (!AgencyRecordCurrent(fringe, code)) continue;
            CString agency = fringeOf.Text(&IKVTEFringe::get_agency, "agency");
            if (agency.IsEmpty()) continue;
            CString ecode = fringeOf.Text(&IKVTEFringe::get_ecode, "ecode");
            for (LONG j = 0; j < Count(GetDetailItems()); ++j) {
                LineCodes& codes = codesOf(j);
                Line* l = codes.line.GetInterfacePtr();
                if (codes.det == "E" && codes.detCode == ecode && codes.AccountEmpty(l)) {
                    codes.Wrote();
                    links::Check(l->put_account(Bstr(agency)));
                    links::Check(l->put_agency(Bstr(agency)));
                    if (Read(l, &Line::get_Comment).IsEmpty())
                        links::Check(l->put_Comment(Bstr(fringeOf.Text(&IKVTEFringe::get_miscInfo, "miscInfo"))));
                }
                stampLine(codes, l);
            }
        }

        // Pass 3: company defaults for lines still without an account. A line whose code the
        // company does not know is warned about and passed over; the pass goes on.
        for (LONG j = 0; j < Count(GetDetailItems()); ++j) {
            LineCodes& lineCodes = codesOf(j);
            Line* l = lineCodes.line.GetInterfacePtr();
            CString detAndCode = lineCodes.det + lineCodes.detCode;
            try {
                const CString& det = lineCodes.det;
                if ((det == "D" || det == "E") && lineCodes.AccountEmpty(l)) {
                    IKVTEntity* raw = nullptr;
                    if (det == "D") {
                        const HRESULT hr = links::CompanyListItem(GetCompany(), links::CompanyList::DeductionCodes,
                                                                  Bstr(lineCodes.detCode), nullptr, &raw);
                        if (hr == S_FALSE) _com_issue_error(E_POINTER);
                        links::Check(hr);
                    } else {
                        CollectionPtr codes = GetCompanyEarnings();
                        if (!codes) _com_issue_error(E_POINTER);
                        links::Check(codes->get_ItemByKey(Bstr(lineCodes.detCode), &raw));
                    }
                    EntityPtr code(raw, false);
                    CString agency = code ? CodeMembers(code).Read(CodeMembers::Text::DefaultAgency) : CString();
                    if (!agency.IsEmpty()) {
                        lineCodes.Wrote();
                        links::Check(l->put_account(Bstr(agency)));
                        links::Check(l->put_agency(Bstr(agency)));
                    }
                }
                stampLine(lineCodes, l);
            } catch (const _com_error&) {
                CString text;
                text.Format("Failed to find agency, check detail code %s is invalid.", static_cast<const char*>(detAndCode));
                if (progress) Say(progress, &IKVTProgress::AddWarning, text);
            }
        }
    });
}
