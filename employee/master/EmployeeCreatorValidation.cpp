// The checks a new hire must pass before the employee is created. Every rule runs; each failing
// rule clears the answer and adds its message to LastError and its fields to LastErrorExtended,
// so the client sees every problem at once.
#include <new>

#include "employee/master/EmployeeCreator.h"
#include "outside/kvtmisc/text.h"

using namespace vosk::paysetup;

namespace {

bool IsIdCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ';
}

}  // namespace

HRESULT CEmployeeCreator::ImplCanSaveChanges(int* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = TRUE;
    LastError.Empty();
    LastErrorExtended.Empty();
    try {
        IKVTEmployeeCreator* self = Self();
        auto fail = [&](const char* message, const char* fields) {
            *pVal = FALSE;
            LastError += message;
            LastErrorExtended += fields;
        };

        // The identifier: at most six characters once trimmed, of digits, letters and blanks.
        CString id = ReadOwn(self, &IKVTEmployeeCreator::get_ID);
        id.Trim();
        PadL(id, 6, ' ');
        if (id.GetLength() > 6) fail("The employee ID cannot exceed six characters.\n", "ID,");
        for (int i = 0; i < id.GetLength(); ++i) {
            if (!IsIdCharacter(id[i])) {
                fail("The employee ID can only contain numbers or letters", "ID,");
                break;
            }
        }
        CSCIsNotEmpty("ID", pVal);

        // Names: a business needs its name in lastname; a person needs both names.
        LONG isBusiness = 0;
        Check(self->get_IsBusiness(&isBusiness));
        CString lastname = ReadOwn(self, &IKVTEmployeeCreator::get_lastname);
        if (isBusiness != 0) {
            if (lastname.IsEmpty())
                CSCIsNotEmpty("lastname", pVal, "The Business Name field cannot be left blank");
        } else {
            if (lastname.IsEmpty()) CSCIsNotEmpty("lastname", pVal);
            if (ReadOwn(self, &IKVTEmployeeCreator::get_firstname).IsEmpty())
                CSCIsNotEmpty("firstname", pVal);
        }

        CSCIsNotEmpty("ssn", pVal);

        // The SSN's form, by the employee's own rule for the tax form.
        _com_ptr_t<IKVTEntity> company = Company();
        if (!company) _com_issue_error(E_POINTER);
        CString ssn = ReadOwn(self, &IKVTEmployeeCreator::get_ssn);
        CString taxForm = ReadOwn(self, &IKVTEmployeeCreator::get_taxForm);
        {
            _variant_t handed = LateCall(company, "Employee", {_variant_t("")});
            _com_ptr_t<IKVTEmployee> employee;
            if (handed.vt == VT_DISPATCH && handed.pdispVal)
                Check(handed.pdispVal->QueryInterface(IID_IKVTEmployee, reinterpret_cast<void**>(&employee)));
            if (!employee) _com_issue_error(E_NOINTERFACE);
            // Its texts then hold the check's message alone (a fresh record may hold a note of
            // its own load).
            _bstr_t s(ssn.GetString()), f(taxForm.GetString()), none("");
            Check(employee->put_LastError(none.GetBSTR()));
            Check(employee->put_LastErrorExtended(none.GetBSTR()));
            LONG valid = 0;
            Check(employee->CheckSSNIsValid(s.GetBSTR(), f.GetBSTR(), &valid));
            if (valid == 0) {
                BSTR text = nullptr, extended = nullptr;
                Check(employee->get_LastError(&text));
                _bstr_t textHeld(text, false);
                Check(employee->get_LastErrorExtended(&extended));
                _bstr_t extendedHeld(extended, false);
                fail(static_cast<const char*>(textHeld) ? static_cast<const char*>(textHeld) : "",
                     static_cast<const char*>(extendedHeld) ? static_cast<const char*>(extendedHeld) : "");
            }
        }

        CSCIsNotEmpty("fitw", pVal);
        CSCIsNotEmpty("sitw", pVal);
        CSCIsNotEmpty("taxForm", pVal);
        CSCIsNotEmpty("sex", pVal, "The gender field cannot be left blank");
        if (taxForm == "W2") {
            CSCIsNotEmpty("fitwStatus", pVal);
            CSCIsNotEmpty("sitwStatus", pVal);
        }

        // Unemployment: a company that has an unemployment tax expects one, unless the client
        // answers that it is left blank on purpose.
        if (ReadOwn(self, &IKVTEmployeeCreator::get_sui).IsEmpty()) {
            CollectionPtr taxes = AsCollection(LateCall(company, "TaxCodes"));
            bool withholdsUnemployment = false;
            LONG count = 0;
            if (taxes) Check(taxes->get_Count(&count));
            for (LONG i = 0; i < count && !withholdsUnemployment; ++i) {
                IKVTEntity* item = nullptr;
                Check(taxes->get_ItemByIx(i, &item));
                EntityPtr tax(item, false);
                withholdsUnemployment = AsLong(LateCall(tax, "unemployment")) == 1;
            }
            if (withholdsUnemployment &&
                !Ask("You are leaving Unemployment blank?", "Leave Unemployment Blank?"))
                CSCIsNotEmpty("sui", pVal);
        }

        CSCIsNotEmpty("workState", pVal);

        // Cost centres of the levels the company uses.
        for (LONG level = 1; level <= 5; ++level) {
            if (AsText(LateCall(company, "CostCenterCaption", {_variant_t(level)})).IsEmpty()) continue;
            CString field;
            field.Format("cc%d", static_cast<int>(level));
            CSCIsNotEmpty(field, pVal);
        }

        CSCIsNotEmpty("empStatus", pVal);
        CSCIsDateValid("hireDate", pVal);
        CSCIsNotEmpty("payFrequency", pVal);

        EntityPtr wc = AsEntity(LateCall(company, "WCSettings"));
        if (wc) {
            LONG isNew = 1;
            Check(wc->get_IsNewObject(&isNew));
            if (isNew == 0 && AsLong(LateCall(wc, "codeRequired")) == 1)
                CSCIsNotEmpty("wcc", pVal, "Workers Comp Code is Required");
        }

        if (!ReadOwn(self, &IKVTEmployeeCreator::get_localPSD).IsEmpty() &&
            ReadOwn(self, &IKVTEmployeeCreator::get_localPSDEmployee).IsEmpty())
            fail("PSD Code Employee Tax is required. ", "localPSDEmployee,");

        if (ReadOwn(self, &IKVTEmployeeCreator::get_sitw) == "AZ") {
            LONG overrideCalc = 0;
            double addlPercent = 0;
            Check(self->get_sitwOverrideTaxCalc(&overrideCalc));
            Check(self->get_sitwAddlPercent(&addlPercent));
            if (overrideCalc == 0 && !(addlPercent > 0))
                fail(
                    "AZ withholding requires either State Tax Override box checked OR Addl Percent to be "
                    "entered.\n",
                    "sitwOverrideTaxCalc,sitwAddlPercent,");
        }
        return S_OK;
    } catch (const _com_error& e) {
        return FAILED(e.Error()) ? e.Error() : E_FAIL;
    } catch (CMemoryException* e) {
        e->Delete();
        return E_OUTOFMEMORY;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (CException* e) {
        e->Delete();
        return E_FAIL;
    }
}
