// The employee creator's hire (CreateEmployee) and its three questions: is an SSN already used,
// is an employee number taken, may an employee be imported.
//
// A hire is one unit of work: the employee record, its taxes, its base rate, its payroll-group
// memberships, the new-hire marker and the company's next employee number are written inside one
// transaction on the connection every record of the thread saves on. Any failure rolls all of it
// back, puts the company's next number back as it was in memory, and hands out no employee.
#include "employee/master/EmployeeCreator.h"

#include "employee/master/EmployeeCreation.h"
#include "employee/paysetup/PaySetupLinks.h"
#include "outside/kvtmisc/database.h"
#include "outside/kvtmisc/sqlformat.h"
#include "outside/kvtmisc/text.h"
#include "platform/com/bstr.h"
#include "platform/com/comdef.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "platform/sql/sql.h"

using vosk::employee::creation::HireFailureAt;
using vosk::employee::creation::HireStep;
using vosk::paysetup::AsCollection;
using vosk::paysetup::AsText;
using vosk::paysetup::Check;
using vosk::paysetup::EntityPtr;
using vosk::paysetup::LateCall;
using vosk::paysetup::LatePut;

namespace {

CString TextOf(BSTR b) {
    CString text(vosk::BstrToAnsi(b).c_str());
    SysFreeString(b);
    return text;
}

// The description of the thread's COM error information, taken (and so cleared); empty when
// there is none.
CString TakeThreadErrorText() {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || !info) return CString();
    BSTR description = nullptr;
    info->GetDescription(&description);
    info->Release();
    return TextOf(description);
}

// The description a COM error carries; empty when it carries none.
CString DescriptionOf(const _com_error& e) {
    _bstr_t description = e.Description();
    const char* text = static_cast<const char*>(description);
    return CString(text ? text : "");
}

// An entity's error texts, "" where it has none.
CString EntityText(IKVTEntity* e, HRESULT (IKVTEntity::*get)(BSTR*)) {
    BSTR b = nullptr;
    if (!e || FAILED((e->*get)(&b))) return CString();
    return TextOf(b);
}

// The creator's parent as the company, or null when the parent is not one.
EntityPtr CompanyOf(IKVTEntity* creator) {
    IKVTEntity* parent = nullptr;
    Check(creator->get_Parent(&parent));
    EntityPtr held(parent, false);
    if (!held) return nullptr;
    return vosk::paysetup::Query(held, vosk::paysetup::kIID_IKVTCompany);
}

}  // namespace

// ------------------------------------------------------------------------------ the hire

HRESULT CEmployeeCreator::CreateEmployee(IKVTEmployee** ppNewEmployee) {
    if (!ppNewEmployee) return E_POINTER;
    *ppNewEmployee = nullptr;

    int canSave = 0;
    HRESULT hr = ImplCanSaveChanges(&canSave);
    if (FAILED(hr)) return hr;
    if (!canSave) return E_FAIL;

    IKVTEntity* self = static_cast<IKVTEmployeeCreator*>(this);
    auto text = [&](const char* field) {
        BSTR b = nullptr;
        Check(self->get_Field(_bstr_t(field), &b));
        return TextOf(b);
    };
    auto number = [&](const char* field) {
        double d = 0;
        Check(self->get_FieldDouble(_bstr_t(field), &d));
        return d;
    };
    auto date = [&](const char* field) {
        DATE d = 0;
        Check(self->get_FieldDate(_bstr_t(field), &d));
        return d;
    };
    auto flag = [&](const char* field) {
        LONG v = 0;
        Check(self->get_FieldBool(_bstr_t(field), &v));
        return v;
    };

    EntityPtr company;
    _com_ptr_t<IKVTEmployee> employee;
    // The step under way and whose member it calls, for the texts of a failure. The reference is
    // counted: a group, applicant or tax record is released on the way to the handler.
    const char* step = "Reading the new employee";
    EntityPtr lastCalled;
    CString textsBefore;  // lastCalled's texts when it was named: unchanged texts are not the reason
    auto callOn = [&](IKVTEntity* who) {
        lastCalled = who;
        textsBefore = EntityText(who, &IKVTEntity::get_LastError);
    };
    auto begin = [&](const char* what, IKVTEntity* who) {
        step = what;
        callOn(who);
        SetErrorInfo(0, nullptr);  // what a failure publishes from here on is this step's
    };
    // A failure the tests force at the end of a step carries no texts of its own.
    auto forcedFailure = [&](HireStep at) {
        SetErrorInfo(0, nullptr);
        textsBefore = EntityText(lastCalled, &IKVTEntity::get_LastError);
        Check(HireFailureAt(at));
    };
    CString warnings, warningFields;
    std::unique_ptr<vosk::employee::creation::HireTransaction> transaction;
    CString previousNext;
    bool nextPut = false;

    // Puts the company's next number back as it was before the hire, in memory; the database
    // never keeps it, as the transaction is rolled back.
    auto restoreCompany = [&] {
        if (!nextPut) return;
        try {
            LatePut(company, "NextEmployeeID", _variant_t(previousNext.GetString()));
        } catch (const _com_error&) {
        }
    };
    auto fail = [&](HRESULT code) {
        if (transaction) transaction->Rollback();
        restoreCompany();
        return code;
    };

    try {
        // 3. The identifier as the creator holds it, trailing blanks off; the company.
        CString id = text("ID");
        id.TrimRight();
        company = CompanyOf(self);
        if (!company) {
            Error(E_FAIL, "Can't load company", nullptr);
            return E_FAIL;
        }

        // The hire holds the database from here on, so no other hire can take the number
        // between the test below and the save.
        BSTR dsnText = nullptr;
        Check(company->get_DSN(&dsnText));
        const CString dsn = TextOf(dsnText);
        transaction = std::make_unique<vosk::employee::creation::HireTransaction>(dsn);
        const CString co = AsText(LateCall(company, "co"));
        // On a database server a write transaction shuts out no other writer: the company's row
        // is locked first, so hires into one company take their numbers one after the other, each
        // seeing the one before it committed (on the file the transaction holds the whole
        // database already).
        transaction->Database().Run("UPDATE Company SET nextEmployeeID = nextEmployeeID WHERE co = ?",
                                    {std::string(co.GetString())});

        // A number the creator proposed itself may have been taken since by a hire in another
        // process. The transaction holds the database's write lock, so here it is chosen again,
        // atomically: from the company's next number as now stored, past every number in use.
        if (!m_strReservedID.IsEmpty() && CString(m_strReservedID).Trim() == CString(id).Trim() &&
            EmployeeIDExists(id) == 1) {
            CString stored = StoredNextEmployeeID(dsn, co);
            CString fresh = FreeEmployeeIDFrom(stored.IsEmpty() ? IncrementEmployeeID(id) : stored);
            if (fresh.IsEmpty()) {
                fail(E_FAIL);
                return Error(E_FAIL, "Cannot get next employee number.\nAre more employee numbers available?",
                             "id,");
            }
            m_strReservedID = fresh;  // the write below keeps it, as it sees the same text
            Check(static_cast<IKVTEmployeeCreator*>(this)->put_ID(_bstr_t(fresh.GetString())));
            id = fresh;
            id.TrimRight();
        }

        // 4. A new employee under the company; a number in use is refused, whether it is stored
        // right-aligned or not.
        IDispatch* found = nullptr;
        begin("Reading the new employee", company);
        Check(company->GetEntity(_bstr_t("VoskEmployee.Employee"), _bstr_t(id.GetString()), 0, &found));
        IDispatch* foundHeld = found;
        Check(foundHeld->QueryInterface(uuidof<IKVTEmployee>(), reinterpret_cast<void**>(&employee)));
        foundHeld->Release();
        LONG isNew = 0;
        Check(employee->get_IsNewObject(&isNew));
        if (!isNew || EmployeeIDExists(id) == 1) {
            transaction->Rollback();
            LastError = "Cannot create Employee.\nEmployee '" + id + "' is invalid or already in use.";
            LastErrorExtended = "id,";
            return E_FAIL;
        }

        // 5. The creator's values.
        begin("Copying the creator's values", employee);
        auto put = [&](HRESULT (IKVTEmployee::*setter)(BSTR), const CString& value) {
            Check((employee->*setter)(_bstr_t(value.GetString())));
        };
        put(&IKVTEmployee::put_ID, text("ID"));
        put(&IKVTEmployee::put_lastname, text("lastname"));
        put(&IKVTEmployee::put_firstname, text("firstname"));
        put(&IKVTEmployee::put_middleName, text("middleName"));
        put(&IKVTEmployee::put_address1, text("address1"));
        put(&IKVTEmployee::put_address2, text("address2"));
        put(&IKVTEmployee::put_city, text("city"));
        put(&IKVTEmployee::put_state, text("state"));
        put(&IKVTEmployee::put_zip, text("zip"));
        put(&IKVTEmployee::put_ssn, text("ssn"));
        Check(employee->put_IsBusiness(flag("IsBusiness")));
        Check(employee->put_ssnMissing(flag("ssnMissing")));
        put(&IKVTEmployee::put_cc1, text("cc1"));
        put(&IKVTEmployee::put_cc2, text("cc2"));
        put(&IKVTEmployee::put_cc3, text("cc3"));
        put(&IKVTEmployee::put_cc4, text("cc4"));
        put(&IKVTEmployee::put_cc5, text("cc5"));
        put(&IKVTEmployee::put_empStatus, text("empStatus"));
        Check(employee->put_hireDate(date("hireDate")));
        put(&IKVTEmployee::put_wcc, text("wcc"));
        Check(employee->put_birthDate(date("birthDate")));
        put(&IKVTEmployee::put_sex, text("sex"));
        Check(employee->put_defaultHours(number("defaultHours")));
        put(&IKVTEmployee::put_payFrequency, text("payFrequency"));
        put(&IKVTEmployee::put_autoPay, text("autoPay"));
        put(&IKVTEmployee::put_taxForm, text("taxForm"));
        put(&IKVTEmployee::put_empType, text("empType"));
        put(&IKVTEmployee::put_maritalStatus,
            vosk::employee::creation::MaritalStatusFromFilingStatus(text("fitwStatus")));
        put(&IKVTEmployee::put_workState, text("workState"));

        // 6. What the applicant named by applicantId brings; an applicant that does not exist is
        // passed over.
        CString applicantId = text("applicantId");
        if (!applicantId.IsEmpty()) {
            begin("Reading the applicant", company);
            IDispatch* a = nullptr;
            Check(company->GetEntity(_bstr_t("VoskCompany.CApplicant"), _bstr_t(applicantId.GetString()), 0,
                                     &a));
            EntityPtr applicant(static_cast<IKVTEntity*>(a), false);
            LONG applicantIsNew = 1;
            Check(applicant->get_IsNewObject(&applicantIsNew));
            if (!applicantIsNew) {
                callOn(applicant);
                CString homePhone = AsText(LateCall(applicant, "homePhone"));
                CString ethnicity = AsText(LateCall(applicant, "ethnicity"));
                CString email = AsText(LateCall(applicant, "email"));
                CString positionCode = AsText(LateCall(applicant, "positionCode"));
                CString veteranDesc = AsText(LateCall(applicant, "veteranDesc"));
                CString disabilityDesc = AsText(LateCall(applicant, "disabilityDesc"));
                CString citizenship = AsText(LateCall(applicant, "citizenship"));
                begin("Copying the applicant's values", employee);
                put(&IKVTEmployee::put_homePhone, homePhone);
                put(&IKVTEmployee::put_ethnicity, ethnicity);
                put(&IKVTEmployee::put_positionCode, positionCode);
                put(&IKVTEmployee::put_emailAddress, email);
                put(&IKVTEmployee::put_veteranDesc, veteranDesc);
                put(&IKVTEmployee::put_disabilityDesc, disabilityDesc);
                put(&IKVTEmployee::put_citizenship, citizenship);
            }
        }

        // 7. The employee record.
        begin("Saving the employee record", employee);
        Check(employee->SaveChanges());
        forcedFailure(HireStep::EmployeeSaved);

        // 8.-10. Taxes of a W-2 employee; the new-hire reporting of any other.
        begin("Setting up the taxes", employee);
        BSTR formText = nullptr;
        Check(employee->get_taxForm(&formText));
        CString form = TextOf(formText);
        form.MakeUpper();
        DATE startDate = date("startDate");
        if (form == "W2") {
            auto taxAndRelated = [&](const CString& code, const CString& status, double ex1, double ex2,
                                     double ex3, const char* relatedType, double addlAmount,
                                     double addlPercent, LONG override_, double addIncome,
                                     double addDeduction, double credits) {
                Check(employee->AddTaxAndRelatedExOverride(startDate, _bstr_t(code.GetString()),
                                                           _bstr_t(status.GetString()), ex1, ex2, ex3,
                                                           _bstr_t(relatedType), addlAmount, addlPercent,
                                                           override_, addIncome, addDeduction, credits));
            };
            taxAndRelated(text("fitw"), text("fitwStatus"), number("fitwExemptions"), 0, 0, "FED",
                          number("fitwAddlAmount"), number("fitwAddlPercent"), flag("fitwOverrideTaxCalc"),
                          number("fitwAddIncome"), number("fitwAddDeduction"), number("fitwTaxCredits"));
            taxAndRelated(text("sitw"), text("sitwStatus"), number("sitwExemptions"),
                          number("sitwExemptions2"), number("sitwExemptions3"), "SITW",
                          number("sitwAddlAmount"), number("sitwAddlPercent"), flag("sitwOverrideTaxCalc"),
                          number("sitwAddIncome"), number("sitwAddDeduction"), number("sitwTaxCredits"));
            Check(employee->AddRelatedTaxes(startDate, _bstr_t(text("sui").GetString()), _bstr_t(""), 0, 0,
                                            _bstr_t("SUI")));
            if (flag("includeWAFLI")) Check(employee->AddTax(startDate, _bstr_t("WAFLI"), _bstr_t(""), 0, 0));
            if (flag("includeWAFLIE"))
                Check(employee->AddTax(startDate, _bstr_t("WAFLI-E"), _bstr_t(""), 0, 0));
            for (const char* local : {"local1", "local2"}) {
                CString code = text(local);
                if (code.IsEmpty()) continue;
                CString f(local);
                taxAndRelated(code, text(f + "Status"), number(f + "Exemptions"), number(f + "Exemptions2"),
                              number(f + "Exemptions3"), "LOCAL", 0, 0, 0, 0, 0, 0);
            }
            CString psd = text("localPSD");
            if (!psd.IsEmpty()) {
                CString psdEmployee = text("localPSDEmployee");
                IKVTCollection* taxesRaw = nullptr;
                Check(employee->get_Taxes(&taxesRaw));
                _com_ptr_t<IKVTCollection> taxes(taxesRaw, false);
                IKVTEntity* item = nullptr;
                Check(taxes->NewItem(&item));
                EntityPtr itemHeld(item, false);
                _com_ptr_t<IKVTETax> tax;
                Check(itemHeld->QueryInterface(uuidof<IKVTETax>(), reinterpret_cast<void**>(&tax)));
                callOn(itemHeld);
                Check(tax->put_tcode(_bstr_t(psd.GetString())));
                Check(tax->put_startDate(startDate));
                Check(tax->put_filingStatus(_bstr_t("N/A")));
                Check(tax->put_defaultTax(1));
                Check(tax->put_relatedEETax(_bstr_t(psdEmployee.GetString())));
                Check(tax->put_relatedERTax(_bstr_t(psd.GetString())));
                Check(tax->put_priority(0));
                // A PSD record that will not save does not stop the hire; it leaves the
                // employee's tax list without it.
                if (FAILED(tax->SaveChanges())) taxes->RemoveObject(itemHeld);
                callOn(employee);
            }
            // A withholding code the company does not carry is passed over by the tax set-up, so
            // the employee would be paid without it: the hire goes on and says so.
            IKVTCollection* taxesRaw = nullptr;
            Check(employee->get_Taxes(&taxesRaw));
            _com_ptr_t<IKVTCollection> taxes(taxesRaw, false);
            for (const char* field : {"fitw", "sitw", "local1", "local2"}) {
                CString code = text(field);
                code.TrimRight();
                if (code.IsEmpty()) continue;
                IKVTEntity* item = nullptr;
                if (SUCCEEDED(taxes->get_ItemByKey(_bstr_t(code.GetString()), &item)) && item) {
                    EntityPtr held(item, false);
                    // The new employee's state withholding is the default state tax: pay lines
                    // that name no state are taxed by it. Unmarked, no line would reach it and
                    // no state tax would ever be withheld.
                    _com_ptr_t<IKVTETax> tax;
                    if (CString(field) == "sitw" &&
                        SUCCEEDED(held->QueryInterface(uuidof<IKVTETax>(), reinterpret_cast<void**>(&tax)))) {
                        LONG isState = 0, isDefault = 0;
                        Check(tax->get_IsStateWithholding(&isState));
                        Check(tax->get_defaultTax(&isDefault));
                        if (isState && !isDefault) {
                            Check(tax->put_defaultTax(1));
                            Check(tax->SaveChanges());
                        }
                    }
                    continue;
                }
                warnings += "Warning: the withholding tax code '" + code + "' (" + field +
                            ") was not found; the employee has no such tax.\n";
                warningFields += CString(field) + ",";
            }
            forcedFailure(HireStep::TaxesAdded);
        } else {
            begin("Marking the hire as not reported", employee);
            EntityPtr systemHeld = GetSystem();
            bool reportable = !systemHeld || vosk::employee::creation::NewHireReportable(company, systemHeld);
            if (!reportable) {
                Check(employee->put_newHireCalendarId(_bstr_t(vosk::employee::creation::kNotReportedMarker)));
                Check(employee->SaveChanges());
            }
            forcedFailure(HireStep::NewHireMarked);
        }

        // 11. The base rate.
        begin("Adding the base rate", employee);
        Check(employee->AddRate(_bstr_t("Base"), date("startDateRates"), number("salary"), number("rate")));
        forcedFailure(HireStep::RateAdded);

        // 12. The company's payroll groups take the employee in by their criteria; the count is
        // read again on every pass.
        begin("Applying the payroll groups", employee);
        BSTR savedIdText = nullptr;
        Check(employee->get_ID(&savedIdText));
        _variant_t savedId(TextOf(savedIdText).GetString());
        callOn(company);
        auto groups = AsCollection(LateCall(company, "PayrollGroups"));
        for (LONG i = 0; groups; ++i) {
            LONG count = 0;
            Check(groups->get_Count(&count));
            if (i >= count) break;
            IKVTEntity* g = nullptr;
            Check(groups->get_ItemByIx(i, &g));
            EntityPtr group(g, false);
            begin("Applying the payroll groups", group);
            LateCall(group, "ApplyCriteria", {savedId});
        }
        begin("Applying the payroll groups", employee);
        forcedFailure(HireStep::GroupsApplied);

        // 13. The company's next employee number follows the new one.
        begin("Storing the next employee number", company);
        auto nextFailed = [&](CString reason) {
            fail(E_FAIL);
            if (reason.IsEmpty()) {
                CString now = EntityText(company, &IKVTEntity::get_LastError);
                if (now != textsBefore) reason = now;
            }
            CString message = "Cannot set next employee ID in Company.";
            if (!reason.IsEmpty()) message += "\n" + reason;
            return Error(E_FAIL, message.GetString(), "NextEmployeeID,");
        };
        try {
            CString next = IncrementEmployeeID(text("ID"));
            // A number that steps to nothing has no successor to store.
            if (CString(next).Trim().IsEmpty()) _com_issue_error(E_FAIL);
            // The number that follows the one just hired, whatever was stored before: a hire in
            // another process cannot slip in between, as the transaction holds the database, and
            // the next proposal steps past numbers already in use.
            PadL(next, 6, ' ');
            previousNext = AsText(LateCall(company, "NextEmployeeID"));
            nextPut = true;
            LatePut(company, "NextEmployeeID", _variant_t(next.GetString()));
            Check(company->SaveChanges());
            SetErrorInfo(0, nullptr);
            Check(HireFailureAt(HireStep::CompanySaved));
            transaction->Commit();
        } catch (const _com_error& e) {
            CString reason = TakeThreadErrorText();
            if (reason.IsEmpty()) reason = DescriptionOf(e);
            return nextFailed(reason);
        } catch (CException* e) {
            char buffer[512] = {0};
            e->GetErrorMessage(buffer, sizeof buffer);
            e->Delete();
            return nextFailed(CString(buffer));
        }
    } catch (const _com_error& e) {
        HRESULT code = FAILED(e.Error()) ? e.Error() : E_FAIL;
        // The failing step's own texts: those the entity whose member failed set meanwhile, else
        // what the failing call published, else the description the error carried.
        CString reason = EntityText(lastCalled, &IKVTEntity::get_LastError);
        CString extended;
        if (reason == textsBefore)
            reason.Empty();
        else
            extended = EntityText(lastCalled, &IKVTEntity::get_LastErrorExtended);
        if (reason.IsEmpty()) reason = TakeThreadErrorText();
        if (reason.IsEmpty()) reason = DescriptionOf(e);
        fail(code);
        if (!company) {
            Error(E_FAIL, "Can't load company", nullptr);
            return E_FAIL;
        }
        reason.TrimRight();
        CString message = CString("Cannot create Employee.\n") + step + " failed.";
        if (!reason.IsEmpty()) message += "\n" + reason;
        return Error(code, message.GetString(), extended.GetString());
    } catch (CException* e) {
        fail(E_FAIL);
        CString message = CString("Cannot create Employee.\n") + step + " failed.";
        return Error(E_FAIL, e, message.GetString());
    }

    // 14. The employee goes to the caller; the creator is ready for the next hire.
    *ppNewEmployee = employee.Detach();
    m_strReservedID.Empty();
    static_cast<IKVTEmployeeCreator*>(this)->put_ID(_bstr_t(""));
    if (!warnings.IsEmpty()) {
        warnings.TrimRight();
        LastError = warnings;
        LastErrorExtended = warningFields;
    }
    return S_OK;
}

// ------------------------------------------------------------------------------ the questions

HRESULT CEmployeeCreator::CheckEmployeeExistsBySSN(BSTR bstrCheckSSN, LONG checkParentAndSiblings,
                                                   LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 1;
    auto spelled = vosk::employee::creation::SpellSsn(vosk::BstrToAnsi(bstrCheckSSN).c_str());
    if (spelled.plain == "000000000") return S_OK;

    IKVTEntity* self = static_cast<IKVTEmployeeCreator*>(this);
    CString query;
    CString userText;
    try {
        EntityPtr company = CompanyOf(self);
        if (!company) {
            // No company, no question to ask: the number cannot be cleared.
            *pVal = 0;
            LastError = "Error checking for duplicate employee SSN";
            LastErrorExtended = "ssn,";
            return E_FAIL;
        }
        BSTR form = nullptr;
        Check(self->get_Field(_bstr_t("taxForm"), &form));
        CString taxForm = TextOf(form);
        CString co = AsText(LateCall(company, "co"));
        CString parentCo = AsText(LateCall(company, "parentCo"));
        query = vosk::employee::creation::DuplicateSsnQuery(spelled, co, taxForm, checkParentAndSiblings != 0,
                                                            parentCo);
        IKVTEntity* user = nullptr;
        if (SUCCEEDED(self->get_User(&user)) && user) {
            EntityPtr userHeld(user, false);
            userText = AsText(LateCall(userHeld, "Text"));
        }
    } catch (const _com_error& e) {
        *pVal = 0;
        LastError = "Error checking for duplicate employee SSN";
        LastErrorExtended = "ssn,";
        return FAILED(e.Error()) ? e.Error() : E_FAIL;
    }

    CString list;
    try {
        CKVTDatabaseConnectionManager connection(GetDSN().GetString(), userText.GetString());
        CKVTRecordset rs(connection.GetDatabase());
        rs.Open(query.GetString());
        while (!rs.IsEOF()) {
            CString co, id, last, first;
            rs.GetFieldValue(static_cast<short>(0), co);
            rs.GetFieldValue(static_cast<short>(1), id);
            rs.GetFieldValue(static_cast<short>(2), last);
            rs.GetFieldValue(static_cast<short>(3), first);
            list += co + " " + id + " [" + last + "," + first + "]\n";
            rs.MoveNext();
        }
        rs.Close();
    } catch (CException* e) {
        e->Delete();
        // The SSN could not be cleared: answer "in use" with the failure, so a caller that reads
        // only the answer does not hire on a failed check.
        *pVal = 0;
        LastError = "Error checking for duplicate employee SSN";
        LastErrorExtended = "ssn,";
        return E_FAIL;
    }
    if (list.IsEmpty()) return S_OK;
    *pVal = 0;
    LastError = "Employee SSN is already in use!\n" + list;
    LastErrorExtended = "ssn,";
    return E_FAIL;
}

HRESULT CEmployeeCreator::CanImportEmployee(BSTR, BSTR, LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 1;
    return S_OK;
}

// Importing is not done by the creator: it answers yes and leaves everything as it is.
HRESULT CEmployeeCreator::ImportEmployee(BSTR, BSTR, LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = 1;
    return S_OK;
}

LONG CEmployeeCreator::EmployeeIDExists(const CString& id) {
    IKVTEntity* self = static_cast<IKVTEmployeeCreator*>(this);
    EntityPtr company = CompanyOf(self);
    if (!company) _com_issue_error(E_POINTER);
    // Numbers are stored right-aligned, but rows written by other means may not be: the number
    // is compared without its leading and trailing blanks on both sides.
    CString trimmed(id);
    trimmed.Trim();
    CString filter = "LTRIM(EInfo.id) = " + AddQuotesAndCleanup(trimmed);
    _variant_t rows;
    HRESULT hr = company->EnumerateChildren(_bstr_t("VoskEmployee.Employee"), _bstr_t(filter.GetString()),
                                            nullptr, nullptr, 0, nullptr, 0, &rows);
    if (FAILED(hr)) return hr;
    LONG taken = 0;
    if ((rows.vt & VT_ARRAY) && rows.parray && SafeArrayGetDim(rows.parray) == 2) {
        LONG upper1 = -1, upper2 = -1;
        SafeArrayGetUBound(rows.parray, 1, &upper1);
        SafeArrayGetUBound(rows.parray, 2, &upper2);
        if (upper1 >= 0 && upper2 >= 0) {
            LONG index[2] = {0, 1};
            _variant_t element;
            if (SUCCEEDED(SafeArrayGetElement(rows.parray, index, &element))) {
                _variant_t asText;
                if (SUCCEEDED(VariantChangeType(&asText, &element, 0, VT_BSTR)) && asText.bstrVal &&
                    SysStringLen(asText.bstrVal) > 0)
                    taken = 1;
            }
        }
    }
    return taken;
}
