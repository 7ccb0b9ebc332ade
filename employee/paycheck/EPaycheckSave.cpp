// CEPaycheck's checks before a save and the validation of a detail code.
#include "employee/paycheck/EPaycheck.h"
#include "employee/paycheck/PaycheckLines.h"

using vosk::paycheck::CollectionPtr;
using vosk::paycheck::EntityPtr;
namespace links = vosk::paysetup;
namespace lines = vosk::paycheck::lines;
namespace co = vosk::paycheck::company;

namespace {

bool Dirty(CKVTEntityBase& record, const char* field) {
    int dirty = 0;
    links::Check(record.ImplGetIsDirtyField(_bstr_t(field), &dirty));
    return dirty != 0;
}

}  // namespace

HRESULT CEPaycheck::ImplCanSaveChanges(int* pVal) {
    if (!pVal) return E_POINTER;
    // A save asks this first: whether its insert is to make the record's Trans.
    NoteTransBeforeSave();
    return links::Guard([&] {
        *pVal = 1;
        LastError.Empty();
        LastErrorExtended.Empty();
        // Each rule that refuses replaces the text: the last refusal is the one reported.
        auto refuse = [&](const CString& text) {
            *pVal = 0;
            LastError = text;
        };
        CString payType = links::ReadText(*this, "checkAttributes");

        if (links::ReadLong(*this, "IsVoid") == 1 && !Dirty(*this, "IsVoid") && Dirty(*this, "CheckAttributes"))
            refuse("Unable to save paycheck.  Check Attribute can not be changed on a voided or reversal check.");

        if (m_nMode == PaycheckCalculateModeEntry) {
            CString calendarId = links::ReadText(*this, "calendarId");
            EntityPtr batch;
            if (!calendarId.IsEmpty()) {
                // The paycheck's calendar entry and batch as the company keeps them (read again
                // once their tables are written or the database changes from outside): a
                // calculation saves its checks at several stages, and each save asked the
                // database for the same calendar row.
                batch = GetCalendarDetail();
            } else {
                EntityPtr calendar = links::AsEntity(links::LateCall(GetCompany(), co::kCurrentCalendar));
                if (!calendar) _com_issue_error(E_POINTER);
                CollectionPtr batches = links::AsCollection(links::LateCall(calendar, "Details"));
                if (!batches) _com_issue_error(E_POINTER);
                CString batchCode = links::ReadText(*this, "batch");
                IKVTEntity* raw = nullptr;
                links::Check(batches->get_ItemByKey(_bstr_t(batchCode.GetString()), &raw));
                batch = EntityPtr(raw, false);
            }
            if (!batch) _com_issue_error(E_POINTER);
            if (lines::RecordText(batch, "status") != "Open")
                refuse("Unable to save paycheck in batch " + lines::RecordText(batch, "batch") + " because it is not Open");
            // The stored marks follow the pay type, whether or not the batch took the check.
            _com_ptr_t<IKVTEntity> self = GetOuterEntity();
            if (payType.CompareNoCase("nocalc") == 0) {
                links::Check(self->put_FieldLong(_bstr_t("IsNocalc"), 1));
                links::Check(self->put_FieldLong(_bstr_t("IsManual"), 1));
            } else if (payType.CompareNoCase("manual") == 0) {
                if (!Dirty(*this, "IsNocalc")) links::Check(self->put_FieldLong(_bstr_t("IsNocalc"), 0));
                links::Check(self->put_FieldLong(_bstr_t("IsManual"), 1));
            }
        }

        if (m_nMode == PaycheckCalculateModeProcess) {
            int isNew = 0;
            links::Check(ImplGetIsNewObject(&isNew));
            if (!isNew) {
                PaycheckPtr self = GetPaycheckPtr();
                LONG nocalc = 0, manual = 0;
                links::Check(self->get_IsNocalc(&nocalc));
                links::Check(self->get_IsManual(&manual));
                // A check stored as manual or no-calc (the marks its entry save wrote) is one too,
                // whatever its pay type now reads.
                bool marked = links::ReadLong(*this, "IsNocalc") != 0 || links::ReadLong(*this, "IsManual") != 0;
                if ((nocalc || manual || marked) && Dirty(*this, "CheckAttributes"))
                    refuse("Unable to save paycheck.  Check Attribute can not be changed on a " + payType + " check.");
            }
        }
        return S_OK;
    });
}

BOOL CEPaycheck::ValidateDetCode(CString det, CString code, BOOL raise) {
    det.MakeUpper();
    HRESULT result = E_FAIL;
    try {
        CollectionPtr codes;
        if (det == "E") {
            codes = GetCompanyEarnings();
        } else if (det == "D") {
            if (code.Left(3) == "PPD") return TRUE;
            codes = GetCompanyDeductions();
        } else if (det == "T") {
            codes = GetCompanyTaxes();
        }
        if (codes) {
            IKVTEntity* found = nullptr;
            HRESULT hr = codes->get_ItemByKey(_bstr_t(code.GetString()), &found);
            if (found) found->Release();
            if (SUCCEEDED(hr)) return TRUE;
            result = hr;
        }
    } catch (const _com_error& e) {
        result = FAILED(e.Error()) ? e.Error() : E_FAIL;
    }
    CString text = "Invalid deduction/earning/tax  ";
    if (result == E_ACCESSDENIED) text += "Insufficent Rights?";
    CString extended = "An attempt was made to add a record with a code of '" + det + "-" + code + "' which is not valid!";
    Error(result, text.GetString(), extended.GetString());
    if (raise) _com_issue_errorex(E_FAIL, static_cast<IKVTEPaycheck*>(this), IID_IKVTEPaycheck);
    return FALSE;
}
