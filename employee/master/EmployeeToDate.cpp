// The employee's to-date views: the totals of a year, quarter, month or day, plain or SS, each
// loaded once per period and kept until the child collections are released; the same views for
// the date on which the company's report range ends; and freely filtered year-to-date records.
//
// A period travels as a key in the mode of the to-date prototype: the year Y, Y * 10 + quarter,
// Y * 100 + month or Y * 1000 + day of the year, negated for the SS views. The to-date class
// turns the key into the database procedure that sums the period.
#include "employee/master/Employee.h"
#include "employee/master/EmployeeLoads.h"
#include "employee/accruals/EToDateCollection.h"
#include "outside/kvtmisc/classid.h"
#include "outside/kvtmisc/dates.h"
#include "platform/com/bstr.h"
#include "platform/com/datetime.h"
#include "platform/com/objbase.h"
#include "platform/com/variant.h"
#include "platform/mfc/oledatetime.h"
#include "platform/mfc/sync.h"
#include "platform/sql/sql.h"
#include "outside/voskole/internal.h"
#include "outside/voskole/tablewrites.h"

#include <cstddef>
#include <iterator>

namespace {

// The period key of a date's calendar parts for a view of the given kind (0 year, 1 quarter,
// 2 month, 3 day).
LONG PeriodKey(int kind, const vosk::DateParts& date, DATE effDate) {
    const LONG year = date.year;
    switch (kind) {
        case 1:
            return year * 10 + (date.month - 1) / 3 + 1;
        case 2:
            return year * 100 + date.month;
        case 3:
            return year * 1000 + COleDateTime(effDate).GetDayOfYear();
        default:
            return year;
    }
}

}  // namespace

// The class of the to-date records and of their collection.
constexpr char kToDateClass[] = "VoskEmployee.EToDate";
constexpr char kToDateCollectionClass[] = "VoskEmployee.EToDateCollection";

// The years the procedures sum; a key of another year may read as a key of another kind.
constexpr LONG kFirstToDateYear = 1753;
constexpr LONG kLastToDateYear = 9998;

// The tables the plain totals are summed from.
constexpr const char* kToDateTables[] = {"EPayHist", "EPayHistDetail", "EInfo"};

// Their write counts, each table found once by its name: a table's counts live as long as the
// process, so the handles read the counts of the moment at every call.
static const vosk::voskole::TableWrites& ToDateTableWrites(std::size_t i) {
    static const vosk::voskole::TableWrites writes[] = {vosk::voskole::TableWrites(kToDateTables[0]),
                                                       vosk::voskole::TableWrites(kToDateTables[1]),
                                                       vosk::voskole::TableWrites(kToDateTables[2])};
    static_assert(std::size(writes) == std::size(kToDateTables));
    return writes[i];
}

// The database as a load would read it now, and the employee's fields the procedure calls take.
// Nothing is known (serial 0) when the connection cannot tell what changed.
CEmployee::YearRead CEmployee::ReadNow() {
    YearRead read;
    const CString dsn = GetDSN();
    vosk::sql::Connection* connection = nullptr;
    try {
        connection = vosk::voskole::Database(dsn).GetConnection();
    } catch (CException* e) {
        e->Delete();
    }
    if (!connection) return read;
    read.others = connection->OthersDataVersion();
    if (read.others < 0) return read;
    read.outside = vosk::voskole::OutsideChangeCount(dsn);
    // Each count only grows, so the sum stays the same only while every one does.
    for (std::size_t i = 0; i < std::size(kToDateTables); ++i) read.written += ToDateTableWrites(i).Count();
    if (FAILED(CKVTEntityBase::ImplGetFieldV("CO", &read.co)) ||
        FAILED(CKVTEntityBase::ImplGetFieldV("ID", &read.id)))
        return read;
    read.connection = connection->Serial();
    return read;
}

// Whether a load now would read what was read then: on the same connection, with nothing
// written since to the tables the totals are summed from, no change made outside the framework
// and no other connection's commit since, for the same employee fields.
bool CEmployee::StillAsRead(const YearRead& read) {
    if (!read.connection) return false;
    const YearRead now = ReadNow();
    return now.connection == read.connection && now.outside == read.outside && now.written == read.written &&
           now.others == read.others && now.co == read.co && now.id == read.id;
}

// A new, empty to-date collection. When the class's name names this server's own collection
// class, the collection is made here directly, as its activation makes it, rather than activated
// by name each time: the name is resolved once, the registration of the server's own classes
// being fixed for the life of the process.
HRESULT CEmployee::NewToDates(IKVTCollection** ppCollection) {
    *ppCollection = nullptr;
    static const bool ours = [] {
        CLSID clsid{};
        return SUCCEEDED(KVTCLSIDFromString(kToDateCollectionClass, &clsid)) &&
               IsEqualGUID(clsid, CLSID_EToDateCollection);
    }();
    if (ours) {
        CComObject<CEToDateCollection>* object = nullptr;
        HRESULT hr = CComObject<CEToDateCollection>::CreateInstance(&object);
        if (FAILED(hr)) return hr;
        hr = object->QueryInterface(IID_IKVTCollection, reinterpret_cast<void**>(ppCollection));
        if (FAILED(hr) || !*ppCollection) {
            *ppCollection = nullptr;
            delete object;  // never referenced
            return FAILED(hr) ? hr : E_NOINTERFACE;
        }
        return S_OK;
    }
    CLSID clsid{};
    HRESULT hr = KVTCLSIDFromString(kToDateCollectionClass, &clsid);
    if (FAILED(hr)) return hr;
    return CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTCollection, reinterpret_cast<void**>(ppCollection));
}

// The to-date collection of the period key, filled by the to-date class's procedure call.
HRESULT CEmployee::LoadToDates(LONG key, IKVTCollection** ppCollection) {
    IKVTCollection* collection = nullptr;
    HRESULT hr = NewToDates(&collection);
    if (FAILED(hr)) return hr;
    // The key reaches the to-date class as its prototype's mode. A payroll's plain year comes
    // from a block read for the employees it loads next (EmployeePaycheckBlocks.cpp).
    hr = key > 0 && key <= kLastToDateYear ? vosk::employee::YearTotalsAhead(*this, key, kToDateClass, collection)
                                           : S_FALSE;
    if (hr == S_FALSE) hr = ImplLoadCollection(kToDateClass, &collection, key, nullptr);
    if (FAILED(hr)) {
        if (collection) collection->Release();
        return hr;
    }
    *ppCollection = collection;
    return S_OK;
}

// The to-date collection of the period key as a load that finds no totals leaves it: owned by
// the employee, in the key's mode, of the to-date class, and known to the hand-outs.
HRESULT CEmployee::EmptyToDates(LONG key, IKVTCollection** ppCollection) {
    IKVTCollection* collection = nullptr;
    HRESULT hr = NewToDates(&collection);
    if (FAILED(hr)) return hr;
    _com_ptr_t<IKVTCollection> held(collection, false);
    _com_ptr_t<IKVTEntity> outer = GetOuterEntity();
    hr = vosk::voskole::SetUpAsLoad(collection, outer, key, _bstr_t(kToDateClass));
    if (FAILED(hr)) return hr;
    m_children.handOuts.Track(collection);
    *ppCollection = held.Detach();
    return S_OK;
}

// The plain year view of `year`, loaded, and what its load read (nothing known when more than
// the load went on in the database meanwhile). `before` is ReadNow() just before.
HRESULT CEmployee::ReadYear(LONG year, YearRead before, IKVTCollection** ppCollection, YearRead* read) {
    *read = YearRead();
    HRESULT hr = LoadToDates(year, ppCollection);
    if (FAILED(hr)) return hr;
    LONG count = -1;
    if (StillAsRead(before) && SUCCEEDED((*ppCollection)->get_Count(&count))) {
        *read = std::move(before);
        read->empty = count == 0;
    }
    return S_OK;
}

// Whether the employee's plain totals of `year` are known to be none in the database as it is
// now. What the kept year view's load read answers while the database is as it was; a year not
// read yet, or read without totals before the database changed, is read now (kept for the year
// view, unless one was handed out already). A year known to have had totals is not read again.
bool CEmployee::YearWithoutTotals(LONG year) {
    EToDates* kept = nullptr;
    for (EToDates& e : m_toDates[kYTD])
        if (e.key == year) kept = &e;
    if (kept) {
        if (!kept->read.connection || !kept->read.empty) return false;
        if (StillAsRead(kept->read)) return true;
    }
    YearRead before = ReadNow();
    if (!before.connection) return false;
    IKVTCollection* collection = nullptr;
    YearRead read;
    if (FAILED(ReadYear(year, std::move(before), &collection, &read))) return false;
    const bool empty = read.connection && read.empty;
    if (!kept) {
        read.early = true;
        m_toDates[kYTD].push_back({year, collection, std::move(read)});
    } else if (kept->read.early) {
        // The view read ahead is not handed out yet: it takes the newer load.
        m_children.handOuts.Retire(kept->collection);
        kept->collection = collection;
        read.early = true;
        kept->read = std::move(read);
    } else {
        collection->Release();
        kept->read = std::move(read);
    }
    return empty;
}

// A plain quarter, month or day lies within its year, and its procedure sums the same history
// over a part of the year's dates: when the year has no totals in the database as it is now, the
// period has none either, and its collection is made as an empty load leaves one, without the
// call. The year view that is read to know it is kept, and handed out when asked for while the
// database is still as that load read it.
HRESULT CEmployee::LoadToDateView(int view, DATE effDate, IKVTCollection** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    // The date taken apart once (as a COleDateTime of it does for each of its parts).
    vosk::DateParts parts{};
    if (!vosk::PartsFromDate(effDate, &parts))
        return Error(E_INVALIDARG, "The date of a to-date view must be a valid date.", nullptr);
    LONG key = PeriodKey(view % 4, parts, effDate);
    if (view >= kSSYTD) key = -key;

    CSingleLock lock(&EntitySync, TRUE);
    std::vector<EToDates>& cache = m_toDates[view];
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->key != key) continue;
        if (it->read.early) {
            // Read ahead for a part of the year: handed out when a load now would read the same,
            // else read again.
            if (!StillAsRead(it->read)) {
                m_children.handOuts.Retire(it->collection);
                cache.erase(it);
                break;
            }
            it->read.early = false;
        }
        it->collection->AddRef();
        *pVal = it->collection;
        return S_OK;
    }

    IKVTCollection* collection = nullptr;
    HRESULT hr = S_OK;
    YearRead read;
    if (view == kYTD) {
        YearRead before = ReadNow();
        hr = ReadYear(key, std::move(before), &collection, &read);
    } else if ((view == kQTD || view == kMTD || view == kDTD) && parts.year >= kFirstToDateYear &&
               parts.year <= kLastToDateYear && YearWithoutTotals(parts.year)) {
        hr = EmptyToDates(key, &collection);
    } else {
        hr = LoadToDates(key, &collection);
    }
    if (FAILED(hr)) return hr;
    cache.push_back({key, collection, std::move(read)});
    collection->AddRef();
    *pVal = collection;
    return S_OK;
}

HRESULT CEmployee::get_YTD(DATE effDate, IKVTCollection** pVal) {
    return LoadToDateView(kYTD, effDate, pVal);
}
HRESULT CEmployee::get_QTD(DATE effDate, IKVTCollection** pVal) {
    return LoadToDateView(kQTD, effDate, pVal);
}
HRESULT CEmployee::get_MTD(DATE effDate, IKVTCollection** pVal) {
    return LoadToDateView(kMTD, effDate, pVal);
}
HRESULT CEmployee::get_DTD(DATE effDate, IKVTCollection** pVal) {
    return LoadToDateView(kDTD, effDate, pVal);
}
HRESULT CEmployee::get_SSYTD(DATE effDate, IKVTCollection** pVal) {
    return LoadToDateView(kSSYTD, effDate, pVal);
}
HRESULT CEmployee::get_SSQTD(DATE effDate, IKVTCollection** pVal) {
    return LoadToDateView(kSSQTD, effDate, pVal);
}
HRESULT CEmployee::get_SSMTD(DATE effDate, IKVTCollection** pVal) {
    return LoadToDateView(kSSMTD, effDate, pVal);
}
HRESULT CEmployee::get_SSDTD(DATE effDate, IKVTCollection** pVal) {
    return LoadToDateView(kSSDTD, effDate, pVal);
}

// The report range ends with a process number whose first eight digits are the year, month and
// day of its payroll: that date goes to the plain view, so these share its caches.
HRESULT CEmployee::ReportDateView(HRESULT (CEmployee::*view)(DATE, IKVTCollection**), IKVTCollection** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    COleDateTime date;
    try {
        _variant_t process;
        HRESULT hr = payrecords::GetProperty(GetCompany(), u"ReptToProcess", {}, &process);
        if (SUCCEEDED(hr)) hr = VariantChangeType(&process, &process, 0, VT_I4);
        if (FAILED(hr)) return hr;
        CString text;
        text.Format("%i", process.lVal);
        bool dated = text.GetLength() >= 8;
        if (dated) {
            CString mdy = text.Mid(4, 2) + "/" + text.Mid(6, 2) + "/" + text.Left(4);
            dated = date.ParseDateTime(mdy.GetString()) && date.GetStatus() == COleDateTime::valid;
        }
        if (!dated) {
            CString message = "The company's report range does not end with a dated process: " + text;
            return Error(E_FAIL, message.GetString(), nullptr);
        }
    } catch (const _com_error& e) {
        return e.Error();
    }
    return (this->*view)(date.m_dt, pVal);
}

HRESULT CEmployee::get_CYTD(IKVTCollection** pVal) {
    return ReportDateView(&CEmployee::get_YTD, pVal);
}
HRESULT CEmployee::get_CQTD(IKVTCollection** pVal) {
    return ReportDateView(&CEmployee::get_QTD, pVal);
}
HRESULT CEmployee::get_CMTD(IKVTCollection** pVal) {
    return ReportDateView(&CEmployee::get_MTD, pVal);
}
HRESULT CEmployee::get_CDTD(IKVTCollection** pVal) {
    return ReportDateView(&CEmployee::get_DTD, pVal);
}

// The caller's filter and order are SQL of the caller's own, passed as they stand; nothing is
// cached.
HRESULT CEmployee::get_FilteredEYTD(BSTR bstrFilter, BSTR bstrSort, IKVTCollection** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    std::string filter = vosk::BstrToAnsi(bstrFilter);
    std::string sort = vosk::BstrToAnsi(bstrSort);
    return ImplLoadCollectionWithSort("VoskEmployee.EYtd", pVal, 0, filter.empty() ? nullptr : filter.c_str(),
                                      sort.empty() ? nullptr : sort.c_str());
}
