#include "employee/paysetup/EInfoEmpTypeHistory.h"

#include "outside/kvtmisc/database.h"
#include "platform/atl/objectrow.h"
#include "platform/com/bstr.h"
#include "platform/mfc/oledatetime.h"

CEInfoEmpTypeHistory::CEInfoEmpTypeHistory() {
    TableName = "EInfoEmpTypeHistory";
    ParentFieldName1 = "CO";
    ParentFieldName2 = "ID";
    GuidColumnName = "GUIDFIELD";
}

_com_ptr_t<IKVTEntity> CEInfoEmpTypeHistory::GetSystem() {
    return payrecords::LinkSystem(system_, GetOuterEntity());
}

HRESULT CEInfoEmpTypeHistory::ImplApplyDefaults() {
    return static_cast<IKVTEInfoEmpTypeHistory*>(this)->put_endDate(payrecords::kOpenEndDate);
}

namespace {

CString Text(BSTR b) {
    CString s(vosk::BstrToAnsi(b).c_str());
    SysFreeString(b);
    return s;
}

void Check(HRESULT hr) {
    if (FAILED(hr)) _com_issue_error(hr);
}

}  // namespace

HRESULT CEInfoEmpTypeHistory::get_SEmpType(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    return Call([&]() -> HRESULT {
        auto* self = static_cast<IKVTEInfoEmpTypeHistory*>(this);
        CString answer;
        DATE start = 0;
        Check(self->get_startDate(&start));
        // The date goes to the database in ISO form, which it reads as a date
        // whatever the language of the connection.
        CString date = COleDateTime(start).Format("%Y-%m-%d");

        _com_ptr_t<IKVTEntity> system = GetSystem();
        BSTR dsnText = nullptr;
        Check(system->get_DSN(&dsnText));
        CString dsn = Text(dsnText);
        CString user;
        _com_ptr_t<IKVTEntity> userEntity;
        Check(GetOuterEntity()->get_User(&userEntity));
        if (userEntity) {
            _variant_t login;
            Check(payrecords::GetPropertyById(userEntity, DISPID_VALUE, {}, &login));
            if (login.vt != VT_BSTR) login.ChangeType(VT_BSTR);
            user = CString(vosk::BstrToAnsi(login.bstrVal).c_str());
        }

        BSTR coText = nullptr, idText = nullptr;
        Check(self->get_co(&coText));
        CString co = Text(coText);
        Check(self->get_ID(&idText));
        CString id = Text(idText);

        CString sql =
            "SELECT dbo.SEmpType.acaType FROM dbo.EInfoEmpTypeHistory INNER JOIN "
            "dbo.CEmpType ON "
            "dbo.EInfoEmpTypeHistory.co = dbo.CEmpType.co AND "
            "dbo.EInfoEmpTypeHistory.empType = "
            "dbo.CEmpType.empType INNER JOIN dbo.SEmpType ON "
            "dbo.CEmpType.baseEmpType = dbo.SEmpType.empTypeCode "
            "WHERE (dbo.EInfoEmpTypeHistory.co = '" +
            payrecords::SqlQuoted(co) + "') AND (dbo.EInfoEmpTypeHistory.id = '" + payrecords::SqlQuoted(id) +
            "') AND (dbo.EInfoEmpTypeHistory.startDate = '" + date + "') ";
        try {
            CKVTDatabaseConnectionManager connection(dsn, user);
            CKVTRecordset rs(connection.GetDatabase());
            rs.Open(sql);
            if (!rs.IsEOF()) rs.GetFieldValue(static_cast<short>(0), answer);
            rs.Close();
        } catch (CDBException* e) {
            return Error(E_FAIL, e, "Unable to read the ACA type of the employee type.");
        }
        *pVal = vosk::AllocBstrFromAnsi(answer.GetString());
        return S_OK;
    });
}

VOSK_OBJECT_ROW(CLSID_EInfoEmpTypeHistory, CEInfoEmpTypeHistory);
