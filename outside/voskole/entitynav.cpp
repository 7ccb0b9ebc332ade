// CKVTEntityBase: related records, child lists and collections, and listeners.
#include <strings.h>

#include <algorithm>
#include <cmath>

#include "outside/kvtmisc/classid.h"
#include "outside/voskole/bulkvalues.h"
#include "outside/voskole/collectionbase.h"
#include "outside/voskole/entityaccess.h"
#include "outside/voskole/entitybase.h"
#include "outside/voskole/entityguard.h"
#include "outside/voskole/internal.h"
#include "outside/voskole/rowsahead.h"
#include "outside/voskole/siblinglist.h"
#include "outside/voskole/tablewrites.h"
#include "platform/com/bstr.h"
#include "platform/com/codepage.h"
#include "platform/com/objbase.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "platform/sql/unread.h"

using vosk::sql::Value;
using vosk::voskole::OwnedBstr;

namespace {

std::vector<CString> SplitFields(BSTR list) {
    std::vector<CString> out;
    if (!vosk::voskole::Given(list)) return out;
    std::string text = vosk::BstrToAnsi(list);
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t comma = text.find(',', pos);
        if (comma == std::string::npos) comma = text.size();
        CString name(text.substr(pos, comma - pos));
        name.Trim();
        if (!name.IsEmpty()) out.push_back(name);
        pos = comma + 1;
    }
    return out;
}

void CellFromValue(const Value& v, VARIANT* cell) {
    VariantInit(cell);
    switch (v.kind()) {
        case Value::Kind::Null:
            return;  // VT_EMPTY
        case Value::Kind::Integer:
            vosk::voskole::ToVariant(vosk::voskole::Kind::Integer, v, cell);
            return;
        case Value::Kind::Double:
            vosk::voskole::ToVariant(vosk::voskole::Kind::Double, v, cell);
            return;
        case Value::Kind::Date:
            vosk::voskole::ToVariant(vosk::voskole::Kind::Date, v, cell);
            return;
        case Value::Kind::Text:
            vosk::voskole::ToVariant(vosk::voskole::Kind::Text, v, cell);
            return;
    }
}

}  // namespace

// ================================================================================== related records

HRESULT CKVTEntityBase::CreateEntity(BSTR progId, LONG nMode, IKVTEntity** pp) {
    *pp = nullptr;
    CLSID clsid;
    HRESULT hr = vosk::voskole::ClassIdOf(static_cast<const OLECHAR*>(progId), &clsid);
    if (FAILED(hr)) {
        CString ext;
        ext.Format("'%s' names no class.", vosk::BstrToAnsi(progId).c_str());
        return Error(hr, "Unable to create the record.", ext);
    }
    IKVTEntity* e = nullptr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTEntity, reinterpret_cast<void**>(&e));
    if (FAILED(hr)) {
        CString ext;
        ext.Format("'%s' could not be created.", vosk::BstrToAnsi(progId).c_str());
        return Error(hr, "Unable to create the record.", ext);
    }
    // The mode first: a class may choose its table, or read it when it takes its parent.
    hr = e->put_Mode(nMode);
    _com_ptr_t<IKVTEntity> self = GetOuterEntity();
    if (SUCCEEDED(hr)) hr = e->put_ParentNoAddRef(self.GetInterfacePtr());
    if (FAILED(hr)) {
        Error(hr, e);
        e->Release();
        return hr;
    }
    *pp = e;
    return S_OK;
}

HRESULT CKVTEntityBase::ImplGetEntity(BSTR bstrEntityType, BSTR bstrEntityID, LONG nMode,
                                      IDispatch** ppdisp) {
    if (!ppdisp) return Error(E_POINTER, "", "");
    *ppdisp = nullptr;
    VOSK_ENTITY_TRY
    IKVTEntity* e = nullptr;
    HRESULT hr = CreateEntity(bstrEntityType, nMode, &e);
    if (FAILED(hr)) return hr;
    hr = e->Load(bstrEntityID, 0);
    if (FAILED(hr)) {
        Error(hr, e);
        e->Release();
        return hr;
    }
    *ppdisp = e;  // IKVTEntity is a dual interface: its IDispatch is itself
    return S_OK;
    VOSK_ENTITY_CATCH("Unable to open the related record.")
}

HRESULT CKVTEntityBase::ImplGetDatedEntity(BSTR bstrEntityType, BSTR bstrEntityID, LONG nMode,
                                           double dtEffectiveDate, IDispatch** ppdisp) {
    if (!ppdisp) return Error(E_POINTER, "", "");
    *ppdisp = nullptr;
    VOSK_ENTITY_TRY
    IKVTEntity* e = nullptr;
    HRESULT hr = CreateEntity(bstrEntityType, nMode, &e);
    if (FAILED(hr)) return hr;
    hr = e->LoadByDate(bstrEntityID, 0, dtEffectiveDate);
    if (FAILED(hr)) {
        Error(hr, e);
        e->Release();
        return hr;
    }
    *ppdisp = e;
    return S_OK;
    VOSK_ENTITY_CATCH("Unable to open the related record.")
}

// ================================================================================== row lists

HRESULT CKVTEntityBase::ImplEnumerateChildren(BSTR bstrClsid, BSTR bstrFilter, BSTR bstrOrder,
                                              BSTR bstrExtraField, LONG nTop, BSTR bstrReserved,
                                              LONG nReserved, VARIANT* pvar) {
    if (!pvar) return Error(E_POINTER, "", "");
    VariantInit(pvar);
    VOSK_ENTITY_TRY
    // A record of the child class under this one lists its siblings: this record's children.
    IKVTEntity* child = nullptr;
    HRESULT hr = CreateEntity(bstrClsid, 0, &child);
    if (FAILED(hr)) return hr;
    hr = child->EnumerateSiblings(bstrFilter, bstrOrder, bstrExtraField, nTop, bstrReserved, nReserved, pvar);
    if (FAILED(hr)) Error(hr, child);
    child->Release();
    return hr;
    VOSK_ENTITY_CATCH("Unable to list the child records.")
}

namespace {

// The rows ImplEnumerateSiblings lists: the bulk-load text, which a class may adapt, with the
// list's columns in place of "*" (or as it is when it does not begin so), cut at `top` rows.
// With `extraOnly` (and extra fields given) the columns in place of "*" are the extra fields
// alone, and `*narrowed` tells whether they were: the rows, their order and their cut stay the
// listing's, and a statement that reads no other column may be answered from an index alone.
std::vector<std::vector<Value>> SiblingRows(CKVTEntityBase& e, const char* filter, const char* order,
                                            const std::vector<CString>& extra, LONG nTop,
                                            bool extraOnly = false, bool* narrowed = nullptr) {
    e.CheckInitialized();
    if (narrowed) *narrowed = false;
    extraOnly = extraOnly && !extra.empty();
    auto column = [&](const CString& name) { return name.IsEmpty() ? CString("NULL") : name; };
    CString select;
    if (extraOnly) {
        for (const CString& f : extra) {
            if (!select.IsEmpty()) select += ", ";
            select += f;
        }
    } else {
        CString desc = e.DescFieldName.IsEmpty() ? e.KeyFieldName : e.DescFieldName;
        select = column(e.GuidColumnName) + ", " + column(e.KeyFieldName) + ", " + column(e.Key2FieldName) + ", " +
                 column(desc);
        for (const CString& f : extra) select += ", " + f;
    }
    CString bulk = e.BuildBulkLoadSQL(filter, order);
    CString head = "SELECT * ";
    CString sql = bulk;
    if (bulk.Left(head.GetLength()).CompareNoCase(head) == 0) {
        CString top;
        if (nTop > 0) top.Format("TOP %d ", static_cast<int>(nTop));
        sql = "SELECT " + top + select + " " + bulk.Mid(head.GetLength());
        if (narrowed) *narrowed = extraOnly;
    }
    vosk::sql::BatchResult r =
        vosk::voskole::Database(e.GetDSN()).GetConnection()->Execute(vosk::voskole::ToUtf8(sql));
    std::vector<std::vector<Value>> rows;
    if (!r.resultSets.empty()) rows = std::move(r.resultSets[0].rows);
    if (nTop > 0 && rows.size() > static_cast<std::size_t>(nTop)) rows.resize(static_cast<std::size_t>(nTop));
    return rows;
}

}  // namespace

HRESULT vosk::voskole::LastSiblingField(CKVTEntityBase& record, const char* filter, const char* order,
                                        const char* extraField, long top, long* rows, std::u16string* last) {
    *rows = 0;
    last->clear();
    try {
        CString extra(extraField);
        extra.Trim();
        std::vector<CString> fields;
        if (!extra.IsEmpty()) fields.push_back(extra);
        // Only the extra field is read where the listing's text allows: the list's own four
        // columns would be read for nothing (and the rows looked up past an index that holds the
        // field and the order).
        bool narrowed = false;
        std::vector<std::vector<Value>> listed = SiblingRows(record, Given(filter) ? filter : nullptr,
                                                             Given(order) ? order : nullptr, fields, top, true, &narrowed);
        // The array's last row and its cell for the extra field (column 4), as a caller reads them
        // (column 0 of the narrowed statement).
        const std::size_t cell = narrowed ? 0 : 4;
        const Value* value = nullptr;
        if (!listed.empty() && !fields.empty() && cell < listed.back().size()) value = &listed.back()[cell];
        if (value && value->kind() == Value::Kind::Text) {
            BSTR text = BstrFromUtf8(value->TextRef());
            if (text) last->assign(text, SysStringLen(text));
            SysFreeString(text);
        }
        // With no rows the array holds one row of empty cells.
        const bool empty = !value || value->kind() == Value::Kind::Null;
        *rows = listed.size() <= 1 && empty ? 0 : static_cast<long>(listed.size());
        return S_OK;
    } catch (CException* e) {
        e->Delete();
    } catch (...) {
    }
    *rows = 0;
    last->clear();
    return E_FAIL;
}

HRESULT CKVTEntityBase::ImplEnumerateSiblings(BSTR bstrFilter, BSTR bstrOrder, BSTR bstrExtraField, LONG nTop,
                                              BSTR bstrReserved, LONG nReserved, VARIANT* pvar) {
    if (!pvar) return Error(E_POINTER, "", "");
    VariantInit(pvar);
    VOSK_ENTITY_TRY
    std::vector<CString> extra = SplitFields(bstrExtraField);
    std::string filter = vosk::BstrToAnsi(bstrFilter);
    std::string order = vosk::BstrToAnsi(bstrOrder);
    std::vector<std::vector<Value>> rows =
        SiblingRows(*this, vosk::voskole::Given(bstrFilter) ? filter.c_str() : nullptr,
                    vosk::voskole::Given(bstrOrder) ? order.c_str() : nullptr, extra, nTop);
    // With no rows the array still has one row of empty cells, so a caller that reads the first
    // row's key finds it empty rather than failing.
    ULONG rowCount = rows.empty() ? 1 : static_cast<ULONG>(rows.size());
    ULONG colCount = static_cast<ULONG>(4 + extra.size());
    SAFEARRAYBOUND bounds[2] = {{rowCount, 0}, {colCount, 0}};
    SAFEARRAY* psa = SafeArrayCreate(VT_VARIANT, 2, bounds);
    if (!psa) return Error(E_OUTOFMEMORY, "Unable to list the records.", nullptr);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (std::size_t c = 0; c < colCount && c < rows[i].size(); ++c) {
            VARIANT cell;
            CellFromValue(rows[i][c], &cell);
            LONG index[2] = {static_cast<LONG>(i), static_cast<LONG>(c)};
            SafeArrayPutElement(psa, index, &cell);
            VariantClear(&cell);
        }
    }
    pvar->vt = VT_ARRAY | VT_VARIANT;
    pvar->parray = psa;
    return S_OK;
    VOSK_ENTITY_CATCH("Unable to list the records.")
}

// ================================================================================== collections

namespace {
thread_local vosk::voskole::BulkLoadValues* t_bulkValues = nullptr;
}  // namespace

vosk::voskole::BulkLoadValues::BulkLoadValues(const CKVTEntityBase* record) : record_(record), outer_(t_bulkValues) {
    t_bulkValues = this;
}

vosk::voskole::BulkLoadValues::~BulkLoadValues() { t_bulkValues = outer_; }

vosk::voskole::BulkLoadValues* vosk::voskole::BulkLoadValues::For(const CKVTEntityBase* record) {
    BulkLoadValues* open = t_bulkValues;
    return open && open->record_ == record ? open : nullptr;
}

// The values of the text's markers are those gathered for this record while the text was made,
// when a gathering is open (ImplFillFilteredCollectionWithSort's). A text without a marker takes
// none: a class whose text is its own and gives no values writes them out.
HRESULT CKVTEntityBase::QueryRows(const CString& dsn, const CString& sql, vosk::voskole::RowData* rows) {
    vosk::voskole::NoteCollectionFill();
    static const std::vector<Value> kNone;
    const vosk::voskole::BulkLoadValues* bound = vosk::voskole::BulkLoadValues::For(this);
    const std::vector<Value>& params = bound && sql.Find('?') >= 0 ? bound->values : kNone;
    std::unique_ptr<vosk::sql::RowStream> stream =
        vosk::voskole::Database(dsn).GetConnection()->Query(vosk::voskole::ToUtf8(sql), params);
    // Every row is read before the first record is made, so a failure part way fills nothing.
    rows->map = ColumnFields(*stream);
    while (stream->Next()) rows->rows.push_back(stream->TakeRow());
    return S_OK;
}

HRESULT CKVTEntityBase::ImplFillFilteredCollection(BSTR bstrClsid, BSTR bstrFilter,
                                                   IKVTCollection* pUseThisCollection,
                                                   IKVTCollection** ppCollection) {
    return ImplFillFilteredCollectionWithSort(bstrClsid, bstrFilter, nullptr, pUseThisCollection,
                                              ppCollection);
}

HRESULT vosk::voskole::SetUpAsLoad(IKVTCollection* collection, IKVTEntity* owner, LONG mode, BSTR classId) {
    HRESULT hr = collection->put_Owner(owner);
    HRESULT next = collection->put_Mode(mode);
    if (SUCCEEDED(hr)) hr = next;
    if (classId && *classId) {
        next = collection->put_ClassId(classId);
        if (SUCCEEDED(hr)) hr = next;
    }
    return hr;
}

namespace {

// One new object of the prototype's class per row, added to `coll`, filled from the row without
// further queries: the class's field definitions and the statement are made once for the whole
// load. *failure names the step that failed.
HRESULT FillRows(CKVTEntityBase& proto, const CString& dsn, vosk::voskole::RowData& rows, IKVTCollection* coll,
                 const char** failure) {
    for (rows.row = 0; rows.row < rows.rows.size(); ++rows.row) {
        CKVTEntityBase* item = proto.CreateSameClassInstance();
        *failure = "Unable to create a record of the collection.";
        if (!item) return E_OUTOFMEMORY;
        _com_ptr_t<IKVTEntity> outer = item->GetOuterEntity();
        if (!outer) return E_NOINTERFACE;
        item->TableName = proto.TableName;
        item->m_nMode = proto.m_nMode;
        item->m_strDSN = dsn;
        item->m_nUserRights = proto.m_nUserRights;
        item->LinkSide = proto.LinkSide;
        item->LoadFromRow(rows);
        // The parent joins once the row is in: a record being set up asks its parent for the
        // parent fields it lacks, which a loaded row already has.
        item->m_pParent = proto.m_pParent;
        const HRESULT hr = coll->Add(outer);
        *failure = "Unable to add a record to the collection.";
        if (FAILED(hr)) return hr;
    }
    *failure = nullptr;
    return S_OK;
}

}  // namespace

HRESULT vosk::voskole::ChildPrototype(CKVTEntityBase& parent, const char* progId, LONG mode, IKVTEntity** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    OwnedBstr clsid(progId);
    return CKVTEntityBaseAccess::CreateEntity(parent, clsid.b, mode, out);
}

void vosk::voskole::QueryChildRows(CKVTEntityBase& proto, const std::string& sql,
                                   const std::vector<vosk::sql::Value>& params, RowData* rows) {
    NoteCollectionFill();
    std::unique_ptr<vosk::sql::RowStream> stream = Database(proto.GetDSN()).GetConnection()->Query(sql, params);
    rows->map = CKVTEntityBaseAccess::ColumnFields(proto, *stream);
    while (stream->Next()) rows->rows.push_back(stream->TakeRow());
}

HRESULT vosk::voskole::FillIntoFromRows(CKVTEntityBase& proto, BSTR classId, RowData& rows, IKVTCollection* into) {
    if (!into) return E_POINTER;
    SetUpAsLoad(into, proto.m_pParent, proto.m_nMode, classId);
    const char* failure = nullptr;
    return FillRows(proto, proto.GetDSN(), rows, into, &failure);
}

vosk::voskole::ChildRowsAhead::ChildRowsAhead(CKVTEntityBase& proto, const std::string& sql,
                                              const std::vector<vosk::sql::Value>& params) {
    NoteCollectionFill();
    stream_ = vosk::sql::QueryAhead(*Database(proto.GetDSN()).GetConnection(), sql, params);
    map_ = CKVTEntityBaseAccess::ColumnFields(proto, *stream_);
    for (const vosk::sql::Column& c : stream_->Columns()) names_.push_back(c.name);
}

int vosk::voskole::ChildRowsAhead::ColumnNamed(const char* name) const {
    for (std::size_t c = 0; c < names_.size(); ++c)
        if (strcasecmp(names_[c].c_str(), name) == 0) return static_cast<int>(c);
    return -1;
}

vosk::voskole::ChildRowsAhead::~ChildRowsAhead() = default;

void vosk::voskole::ChildRowsAhead::Read(RowData* rows) {
    if (!stream_) throw vosk::sql::Error(0, "HY010", "The rows sent ahead were read already.");
    std::unique_ptr<vosk::sql::RowStream> stream = std::move(stream_);
    rows->map = map_;
    while (stream->Next()) rows->rows.push_back(stream->TakeRow());
}

HRESULT vosk::voskole::FillFromRows(CKVTEntityBase& proto, BSTR classId, RowData& rows, IKVTCollection** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    IKVTCollection* coll = nullptr;
    HRESULT hr = CreateGenericCollection(&coll);
    if (FAILED(hr)) return hr;
    _com_ptr_t<IKVTCollection> held(coll, false);
    SetUpAsLoad(coll, proto.m_pParent, proto.m_nMode, classId);
    const char* failure = nullptr;
    hr = FillRows(proto, proto.GetDSN(), rows, coll, &failure);
    if (FAILED(hr)) return hr;
    *out = held.Detach();
    return S_OK;
}

HRESULT CKVTEntityBase::ImplFillFilteredCollectionWithSort(BSTR bstrClsid, BSTR bstrFilter, BSTR bstrSort,
                                                           IKVTCollection* pUseThisCollection,
                                                           IKVTCollection** ppCollection) {
    if (!ppCollection) return Error(E_POINTER, "", "");
    VOSK_ENTITY_TRY
    CheckInitialized();
    std::string filter = vosk::BstrToAnsi(bstrFilter);
    std::string sort = vosk::BstrToAnsi(bstrSort);
    // The data source, asked for once (a record without its own asks its parents): the load reads
    // from it and every record of the load works on it.
    const CString dsn = GetDSN();
    vosk::voskole::RowData rows;
    HRESULT hr = S_OK;
    {
        // The parent's values go as the text's markers' values, so the text is the same for
        // every parent.
        vosk::voskole::BulkLoadValues bound(this);
        CString sql = BuildBulkLoadSQL(vosk::voskole::Given(bstrFilter) ? filter.c_str() : nullptr,
                                       vosk::voskole::Given(bstrSort) ? sort.c_str() : nullptr);
        hr = QueryRows(dsn, sql, &rows);
    }
    if (FAILED(hr)) return hr;

    IKVTCollection* coll = pUseThisCollection ? pUseThisCollection : *ppCollection;
    _com_ptr_t<IKVTCollection> created;
    if (!coll) {
        IKVTCollection* fresh = nullptr;
        hr = vosk::voskole::CreateGenericCollection(&fresh);
        if (FAILED(hr)) return Error(hr, "Unable to create the collection.", nullptr);
        created.Attach(fresh);
        coll = fresh;
    }
    vosk::voskole::SetUpAsLoad(coll, m_pParent, m_nMode, bstrClsid);
    const char* failure = nullptr;
    hr = FillRows(*this, dsn, rows, coll, &failure);
    if (FAILED(hr)) return Error(hr, failure, nullptr);
    if (coll == pUseThisCollection && coll != *ppCollection) {
        coll->AddRef();
        *ppCollection = coll;
    } else if (created) {
        *ppCollection = created.Detach();
    }
    return S_OK;
    VOSK_ENTITY_CATCH("Unable to load the collection.")
}

HRESULT CKVTEntityBase::ImplLoadCollection(CString progId, IKVTCollection** ppCollection, LONG nMode,
                                           const char* filter) {
    return ImplLoadCollectionWithSort(progId, ppCollection, nMode, filter, nullptr);
}

HRESULT CKVTEntityBase::ImplLoadCollectionWithSort(CString progId, IKVTCollection** ppCollection, LONG nMode,
                                                   const char* filter, const char* sort) {
    if (!ppCollection) return Error(E_POINTER, "", "");
    VOSK_ENTITY_TRY
    OwnedBstr clsid(progId);
    IKVTEntity* proto = nullptr;
    HRESULT hr = CreateEntity(clsid.b, nMode < 0 ? m_nMode : nMode, &proto);
    if (FAILED(hr)) return hr;
    OwnedBstr f(vosk::voskole::Given(filter) ? filter : "0");
    OwnedBstr s(vosk::voskole::Given(sort) ? sort : "0");
    // The prototype lists the records of its class under its parent, this entity.
    hr = proto->FillFilteredCollectionWithSort(clsid.b, f.b, s.b, nullptr, ppCollection);
    if (FAILED(hr)) Error(hr, proto);
    proto->Release();
    return hr;
    VOSK_ENTITY_CATCH("Unable to load the child records.")
}

// ================================================================================== listeners

HRESULT CKVTEntityBase::ImplAddListener(IKVTListener* pListener) {
    if (!pListener) return Error(E_POINTER, "", "");
    CSingleLock lock(&EntitySync, TRUE);
    pListener->AddRef();
    listeners_.push_back({pListener, -1});
    return S_OK;
}

HRESULT CKVTEntityBase::ImplRemoveListener(IKVTListener* pListener) {
    CSingleLock lock(&EntitySync, TRUE);
    auto keep = std::stable_partition(listeners_.begin(), listeners_.end(),
                                      [&](const Listener& l) { return l.listener != pListener; });
    for (auto it = keep; it != listeners_.end(); ++it) it->listener->Release();
    listeners_.erase(keep, listeners_.end());
    return S_OK;
}

HRESULT CKVTEntityBase::ImplAddFieldListener(BSTR bstrField, IKVTListener* pListener) {
    if (!pListener) return Error(E_POINTER, "", "");
    VOSK_ENTITY_TRY
    std::string name = vosk::BstrToAnsi(bstrField);
    int i = FieldIndex(name.c_str());
    if (i < 0) return FieldError(name.c_str());
    CSingleLock lock(&EntitySync, TRUE);
    pListener->AddRef();
    listeners_.push_back({pListener, i});
    return S_OK;
    VOSK_ENTITY_CATCH("Unable to add the listener.")
}

// Tells the entity's listeners and the listeners of the field that it changed. The changed
// entity goes as its own IKVTEntity, which is also its IDispatch.
void CKVTEntityBase::Notify(int index) {
    if (listeners_.empty()) return;
    std::vector<IKVTListener*> told;
    for (const auto& l : listeners_) {
        if (l.field != -1 && l.field != index) continue;
        l.listener->AddRef();  // a listener may withdraw itself while it is told
        told.push_back(l.listener);
    }
    if (told.empty()) return;
    _com_ptr_t<IKVTEntity> self = GetOuterEntity();
    for (IKVTListener* l : told) {
        l->Changed(self.GetInterfacePtr(), index);
        l->Release();
    }
}
