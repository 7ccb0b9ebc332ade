#include "employee/paycheck/EPaycheckDetailsCollection.h"

#include <optional>

#include "employee/paycheck/EPaycheckDetail.h"
#include "employee/paycheck/PaycheckLineReads.h"

#include "employee/paycheck/PaycheckLinks.h"
#include "outside/kvtmisc/database.h"
#include "outside/voskole/internal.h"
#include "outside/voskole/tablewrites.h"
#include "platform/atl/objectrow.h"
#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "platform/mfc/exceptions.h"

namespace links = vosk::paysetup;
using vosk::paycheck::EntityPtr;

namespace {

// The failure of a batch as the thread's error information, for the caller of Save.
HRESULT ReportSaveFailure(HRESULT hr, const CString& text) {
    vosk::SetThreadErrorInfo(text.GetString(), "VoskEmployee.EPaycheckDetailsCollection");
    return hr;
}

CString LastErrorOf(IKVTEntity* e) {
    BSTR raw = nullptr;
    if (FAILED(e->get_LastError(&raw))) return CString();
    return vosk::paycheck::Text(_bstr_t(raw, false));
}

// A line's subTrans as get_FieldLong answers it. A line of this module is asked directly, which
// spares turning the field's name into text and back for every line of every count.
HRESULT ReadNumber(IKVTEntity* item, LONG* n) {
    if (auto* line = vosk::paycheck::linereads::OwnLine(item)) return line->GetSubTrans(n);
    return item->get_FieldLong(_bstr_t("subTrans"), n);
}

}  // namespace

LONG CEPaycheckDetailsCollection::GetMaxSubTrans() {
    LONG highest = 0;
    for (INT_PTR i = 0; i < m_items.GetSize(); ++i) {
        LONG n = 0;
        if (SUCCEEDED(ReadNumber(m_items[i].Entity(), &n)) && n > highest) highest = n;
    }
    return highest;
}

LONG CEPaycheckDetailsCollection::HighestBeforeLast() {
    const INT_PTR before = m_items.GetSize() - 1;
    bool kept = m_bCountedKept && static_cast<INT_PTR>(m_counted.size()) == before;
    for (INT_PTR i = 0; kept && i < before; ++i) {
        const CEPaycheckDetail* line = vosk::paycheck::linereads::OwnLine(m_items[i].Entity());
        const Counted& counted = m_counted[static_cast<std::size_t>(i)];
        kept = line && line->Serial() == counted.serial && line->NumberStamp() == counted.numberStamp;
    }
    if (kept) return m_nCountedHighest;
    LONG highest = 0;
    bool own = true;
    m_counted.clear();
    for (INT_PTR i = 0; i < before; ++i) {
        IKVTEntity* item = m_items[i].Entity();
        const CEPaycheckDetail* line = vosk::paycheck::linereads::OwnLine(item);
        own = own && line;
        if (line) m_counted.push_back(Counted{line->Serial(), line->NumberStamp()});
        LONG n = 0;
        if (SUCCEEDED(ReadNumber(item, &n)) && n > highest) highest = n;
    }
    m_nCountedHighest = highest;
    m_bCountedKept = own;
    return highest;
}

HRESULT CEPaycheckDetailsCollection::ImplAdd(IKVTEntity* pEntity) {
    HRESULT hr = CKVTCollectionBase::ImplAdd(pEntity);
    if (FAILED(hr)) return hr;
    LONG number = 0;
    if (SUCCEEDED(ReadNumber(pEntity, &number)) && number == 0) {
        CSingleLock lock(&m_sync, TRUE);
        // The new item reads 0, so the highest of all is the highest among those before it.
        const bool last = m_items.GetSize() > 0 && m_items[m_items.GetSize() - 1].Entity() == pEntity;
        const LONG next = (last ? HighestBeforeLast() : GetMaxSubTrans()) + 1;
        auto* line = vosk::paycheck::linereads::OwnLine(pEntity);
        HRESULT numbered = line ? line->PutSubTrans(next) : pEntity->put_FieldLong(_bstr_t("subTrans"), next);
        // The new line, numbered, joins the count: the next add finds the highest kept.
        if (SUCCEEDED(numbered) && line && last && m_bCountedKept &&
            static_cast<INT_PTR>(m_counted.size()) == m_items.GetSize() - 1) {
            m_counted.push_back(Counted{line->Serial(), line->NumberStamp()});
            if (next > m_nCountedHighest) m_nCountedHighest = next;
        } else {
            m_bCountedKept = false;
        }
        if (FAILED(numbered)) return numbered;
    } else {
        m_bCountedKept = false;
    }
    return hr;
}

HRESULT CEPaycheckDetailsCollection::ImplSave() {
    HRESULT hr = SaveAsOneBatch();
    if (hr != S_FALSE) return hr;
    return CKVTCollectionBase::ImplSave();
}

HRESULT CEPaycheckDetailsCollection::SaveAsOneBatch() {
    return links::Guard([&]() -> HRESULT {
        IKVTEntity* owner = m_pOwner;
        if (!owner) return S_FALSE;
        _com_ptr_t<IKVTEPaycheck> paycheck = vosk::paycheck::QueryAs<IKVTEPaycheck>(owner, IID_IKVTEPaycheck);
        if (!paycheck) return S_FALSE;
        LONG mode = -1;
        if (FAILED(owner->get_Mode(&mode)) || mode != PaycheckCalculateModeProcess) return S_FALSE;
        IKVTEntity* rawUser = nullptr;
        if (FAILED(owner->get_User(&rawUser)) || !rawUser) return S_FALSE;
        EntityPtr user(rawUser, false);
        _variant_t userText;
        if (!links::LateTry(user, "Text", {}, &userText) || links::AsText(userText) != "Root") return S_FALSE;
        IKVTEntity* system = links::FindAncestor(owner, links::kIID_IKVTSystem);
        if (!system) return S_FALSE;

        CSingleLock lock(&m_sync, TRUE);
        vosk::voskole::RowBatch batch;
        {
            // Every line's check looks up its code in the company's lists: the company is found
            // on the chain once for all of them (see CompanyOfBatch), not once a line.
            IKVTEntity* company = links::FindOnChain(owner, links::kIID_IKVTCompany);
            std::optional<CEPaycheckDetail::CompanyOfBatch> sameCompany;
            if (company) sameCompany.emplace(owner, company);
            for (INT_PTR i = 0; i < m_items.GetSize(); ++i) {
                IKVTEntity* line = m_items[i].Entity();
                LONG isNew = 0;
                if (FAILED(line->get_IsNewObject(&isNew)) || !isNew) return S_FALSE;
                // A line its own checks refuse keeps every line of the paycheck out of the database:
                // the lines of one paycheck are stored together or not at all.
                LONG canSave = 0;
                HRESULT hr = line->get_CanSaveChanges(&canSave);
                if (FAILED(hr)) return ReportSaveFailure(hr, "Unable to save the paycheck's lines: " + LastErrorOf(line));
                if (!canSave)
                    return ReportSaveFailure(E_FAIL, "Unable to save the paycheck's lines: " + LastErrorOf(line));
                // A line with nothing to save is left out.
                hr = batch.Add(line);
                if (FAILED(hr)) return ReportSaveFailure(hr, "Unable to save the paycheck's lines: " + LastErrorOf(line));
            }
        }
        if (batch.Empty()) return S_OK;

        BSTR dsn = nullptr;
        links::Check(system->get_DSN(&dsn));
        _bstr_t dsnHeld(dsn, false);
        // The batch runs on the thread's connection, where the records are saved, so that a
        // transaction the caller holds there (a paycheck's commit) covers the lines too.
        try {
            batch.Save(CString(vosk::BstrToAnsi(dsn).c_str()));
        } catch (CDBException* e) {
            // No line was written, and every line stays new for a later save.
            CString message = e->m_strError;
            e->Delete();
            return ReportSaveFailure(E_FAIL, "Unable to save the paycheck's lines: " + message);
        }
        // Each line is a stored line from now on, so a later save updates it rather than
        // inserting it again.
        return S_OK;
    });
}

VOSK_OBJECT_ROW(CLSID_EPaycheckDetailsCollection, CEPaycheckDetailsCollection);
