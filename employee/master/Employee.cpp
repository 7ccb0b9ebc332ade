#include "employee/master/Employee.h"
#include "employee/master/EmployeeLoads.h"
#include "employee/master/ThreadEntries.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "outside/kvtmisc/classid.h"
#include "outside/voskole/internal.h"
#include "outside/voskole/loadorder.h"
#include "outside/voskole/tablewatch.h"
#include "outside/voskole/tablewrites.h"
#include "platform/atl/objectrow.h"
#include "platform/com/codepage.h"
#include "platform/com/bstr.h"
#include "platform/com/objbase.h"
#include "platform/com/variant.h"

using vosk::paysetup::Check;

CEmployee::CEmployee() {
    TableName = "EInfo";
    KeyFieldName = "id";
    ParentFieldName1 = "CO";
    DescFieldName =
        " (CASE WHEN EInfo.IsBusiness = 1 THEN EInfo.lastname ELSE (CASE WHEN isnull(BusinessName, '') <> '' "
        "THEN BusinessName ELSE EInfo.lastname + ', ' + EInfo.firstname + ' ' + isnull(EInfo.middlename, '') "
        "END) END) ";
    GuidColumnName = "GUIDFIELD";
    DefaultOrderBy = "order by id";
}

// What the employee handed out may outlive it (a script's chained call lets the employee go at
// once): its lists and records forget it before it goes.
CEmployee::~CEmployee() {
    KillChildCollections();
    CString name = "employee";
    try {
        CString co = Text(&CEmployee::get_co), id = Text(&CEmployee::get_ID);
        co.Trim();
        id.Trim();
        if (!co.IsEmpty() || !id.IsEmpty()) name += " " + co + " " + id;
    } catch (const _com_error&) {
    }
    m_children.handOuts.DetachAll(name, {}, {});
}

CString CEmployee::Text(HRESULT (CEmployee::*get)(BSTR*)) {
    BSTR b = nullptr;
    Check((this->*get)(&b));
    CString text(vosk::BstrToAnsi(b).c_str());
    SysFreeString(b);
    return text;
}

// ================================================================================== framework

// Loads by number in blocks. A payroll takes the company's employees one after another in the
// order of their numbers, and each load by number was a statement of its own (on a server, a
// round trip an employee). Once loads have shown that they run in number order, a load that the
// thread's block cannot answer reads a block: the company's rows from that number on, in number
// order, and the loads of the next numbers are answered from it, each row once, while it is
// current. Loads show their order by a run: each load's number above the one before, with no
// framework write to EInfo by this process in between. The fourth load of a run reads a block of
// two rows (its own and the next); a block whose every row was taken, the run going on past it,
// is followed by one twice its size, up to kBlockRows. So a block is read only after the loads
// have taken every row of the one before, and the rows no load takes are never more than those
// taken. A load out of order, after a write, or past a block whose rows the loads skipped ends
// the run and is the plain load: loads in a scattered order read one row each (a stretch of
// three rising numbers costs one row more), a loop that loads, changes and saves employees one
// after another never reads a block (each save would stale it), and a change by another writer
// under a block starts the run again.
// A load of the number just loaded is a plain load that leaves the run as it was (a payroll may
// take an employee twice for two paychecks).
//
// Current means what the company's quick lists take it to mean (employee/runtime/EQLHelper.h): no
// framework write to EInfo by this process since the block was read (TableWriteCount), and no
// change to EInfo that the database's own counts show from anyone else (the table's watch, asked
// before the rows are read, so a commit in between is seen at the next look: another session's
// commit, heard by its notice on a server, by the file's data version on a file). So a row
// answered from the block is the row a load would read then, but for a commit whose notice has not
// arrived yet, which the load could as well have missed by running a moment earlier; and no
// paycheck's own write is newer than it (a paycheck does not write EInfo; a save of any employee
// drops the block). A number is answered only by a row whose stored number is the very same text
// (one spelled with another letter case or trailing blanks, a missing one, one found by its
// identity: the plain load). The thread keeps a run and a block for each of the last few
// companies it loaded from, so loads that alternate between companies keep each one's order.
//
// A caller that knows the numbers it will load, and in what order, tells them (LoadsToCome: a
// payroll step its batch, taken in the order of the employees' names). The loads then show their
// order by following that list rather than by their numbers: a load is the run's next when it is
// the list's next number, and a block holds the rows of the list's next numbers (read by those
// numbers, in one statement of a shape for each block size) kept in the list's order, so that
// the child lists' blocks (EmployeeChildBlocks.cpp), which follow this block, follow the list
// too. Everything else is as above: the growth of the blocks, a row answering only its very own
// number's load, once, while the block is current, no block inside a transaction, and a load off
// the list (a number it does not hold, or not the next) ending the run. A list told anew, or
// withdrawn, starts the company's run afresh.
namespace {

constexpr std::size_t kBlockRows = 100;
constexpr std::size_t kRunToRead = 4;       // the load of a run that reads the first block
constexpr std::size_t kFirstBlockRows = 2;  // its size
constexpr std::size_t kCompanies = 4;  // runs kept per thread
constexpr std::size_t kNowhere = static_cast<std::size_t>(-1);
// the table whose loads a list is told for (LoadsToCome)
constexpr const char* kTold = "EInfo";

struct EmployeeBlock {
    std::string dsn, co;
    // the run: the number last loaded, the run's length, and EInfo's write count at that load
    std::string last;
    std::size_t run = 0;
    std::uint64_t runWrites = 0;
    // the numbers told to come (LoadsToCome), null when none, and where in them the last load
    // stood (kNowhere: at none)
    std::shared_ptr<const std::vector<std::string>> told;
    std::size_t at = kNowhere;
    // the block
    std::vector<std::string> ids;  // by row: its number as stored (in number order, or the list's)
    std::vector<std::vector<vosk::sql::Value>> rows;
    std::vector<bool> taken;
    std::shared_ptr<const vosk::voskole::ColumnMap> map;
    std::size_t asked = 0;   // its size asked for
    std::size_t served = 0;  // its rows taken
    std::uint64_t writes = 0;
    std::uint64_t outside = 0;
    std::uint64_t lastUse = 0;
};

struct ThreadBlocks {
    std::vector<EmployeeBlock> companies;  // at most kCompanies
    std::uint64_t uses = 0;
    vosk::employee::BlockReads reads;
};

thread_local ThreadBlocks t_employees;

const vosk::voskole::TableWatch& EInfoWatch() {
    static const vosk::voskole::TableWatch& watch = vosk::voskole::TableWatch::For("EInfo", false);
    return watch;
}

// EInfo's write count, its table found once: the handle reads the count of the moment.
std::uint64_t EInfoWrites() {
    static const vosk::voskole::TableWrites writes("EInfo");
    return writes.Count();
}

// The row of number `id` in the block, or -1.
long RowOf(const EmployeeBlock& block, const std::string& id) {
    for (std::size_t i = 0; i < block.ids.size(); ++i)
        if (!block.taken[i] && block.ids[i] == id) return static_cast<long>(i);
    return -1;
}

// The thread's entry for the company `co` of data source `dsn`: the one kept, or a new one in
// place of the one used longest ago.
EmployeeBlock& BlockOf(const std::string& dsn, const std::string& co) {
    bool made = false;
    EmployeeBlock& entry = vosk::employee::KeptEntry(
        t_employees.companies, kCompanies, t_employees.uses,
        [&](const EmployeeBlock& b) { return b.co == co && b.dsn == dsn; }, &made);
    if (made) {
        entry.dsn = dsn;
        entry.co = co;
    }
    return entry;
}

// Where in the list `told` a load of `id` that is not the one after `at` stands: its first place
// after `at`, else its first place, else kNowhere.
std::size_t PlaceOf(const std::vector<std::string>& told, const std::string& id, std::size_t at) {
    const std::size_t from = at == kNowhere ? 0 : at + 1;
    for (std::size_t i = from; i < told.size(); ++i)
        if (told[i] == id) return i;
    for (std::size_t i = 0; i < from && i < told.size(); ++i)
        if (told[i] == id) return i;
    return kNowhere;
}

// The numbers of a block of `size` read at place `at` of the list `told`: the list's numbers from
// there on, up to the first that comes again (its row was taken by then).
std::vector<std::string> NextOfList(const std::vector<std::string>& told, std::size_t at, std::size_t size) {
    std::vector<std::string> numbers;
    for (std::size_t i = at; i < told.size() && numbers.size() < size; ++i) {
        if (std::find(numbers.begin(), numbers.end(), told[i]) != numbers.end()) break;
        numbers.push_back(told[i]);
    }
    return numbers;
}

// The block's rows put in the order of `numbers` (those of the list it was read for): a row whose
// stored number is none of them, spelled the very same way, is left out (its load is the plain
// one).
void ArrangeAsTold(EmployeeBlock& block, const std::vector<std::string>& numbers) {
    std::vector<std::string> ids;
    std::vector<std::vector<vosk::sql::Value>> rows;
    for (const std::string& number : numbers)
        for (std::size_t i = 0; i < block.ids.size(); ++i)
            if (block.ids[i] == number) {
                ids.push_back(block.ids[i]);
                rows.push_back(std::move(block.rows[i]));
            }
    block.ids = std::move(ids);
    block.rows = std::move(rows);
}

void DropBlock(EmployeeBlock& block) {
    block.asked = block.served = 0;
    block.ids.clear();
    block.rows.clear();
    block.taken.clear();
    block.map.reset();
}

}  // namespace

vosk::employee::BlockReads vosk::employee::ThreadBlockReads() { return t_employees.reads; }

vosk::employee::LoadedNext vosk::employee::EmployeesLoadedNext(const std::string& dsn, const std::string& co,
                                                               const std::string& id, std::size_t most) {
    LoadedNext next;
    for (const EmployeeBlock& block : t_employees.companies) {
        if (block.co != co || block.dsn != dsn || !block.map || block.run == 0 || block.last != id) continue;
        // (the block's rows are in the order of the loads: those after the employee's own row that
        // no load took yet)
        for (std::size_t i = 0; i < block.ids.size() && next.ids.size() < most; ++i) {
            if (!next.fromBlock) {
                next.fromBlock = block.taken[i] && block.ids[i] == id;
                next.first = next.fromBlock && i == 0;
                continue;
            }
            if (!block.taken[i]) next.ids.push_back(block.ids[i]);
        }
    }
    return next;
}

HRESULT CEmployee::ImplLoad(BSTR bstrEntityID, LONG nLoadFlag) {
    EmployeeBlock* entry = nullptr;
    try {
        CheckInitialized();
        CSingleLock lock(&EntitySync, TRUE);
        const std::string id = vosk::BstrToUtf8(bstrEntityID);
        BSTR coText = nullptr;
        if (id.empty() || FAILED(CKVTEntityBase::ImplGetField("co", &coText)))
            return CKVTEntityBase::ImplLoad(bstrEntityID, nLoadFlag);
        const std::string co = vosk::BstrToUtf8(coText);
        SysFreeString(coText);
        const CString dsn = GetDSN();
        const std::string source = vosk::voskole::ToUtf8(dsn);
        if (co.empty() || source.empty()) return CKVTEntityBase::ImplLoad(bstrEntityID, nLoadFlag);
        // Inside a transaction a load reads what the transaction may still undo: no block, and the
        // run is left as it was.
        vosk::sql::Connection* connection = vosk::voskole::Database(dsn).GetConnection();
        if (connection->TransactionCount() > 0) return CKVTEntityBase::ImplLoad(bstrEntityID, nLoadFlag);
        EmployeeBlock& block = BlockOf(source, co);
        entry = &block;
        // A list told anew, or withdrawn: the run and the block were for other loads.
        std::shared_ptr<const std::vector<std::string>> told = vosk::voskole::ToldLoads(source, kTold, co);
        if (told != block.told) {
            DropBlock(block);
            block.run = 0;
            block.told = std::move(told);
            block.at = kNowhere;
        }
        // The number just loaded again: the plain load, the run kept.
        if (block.run > 0 && id == block.last) return CKVTEntityBase::ImplLoad(bstrEntityID, nLoadFlag);
        const std::uint64_t writes = EInfoWrites();
        // whether the load is the next in the loads' order: the list's next number, else a number
        // above the last
        bool next = id > block.last;
        if (block.told) {
            const std::vector<std::string>& list = *block.told;
            next = block.at != kNowhere && block.at + 1 < list.size() && list[block.at + 1] == id;
            block.at = next ? block.at + 1 : PlaceOf(list, id, block.at);
        }
        const bool inRun = block.run > 0 && writes == block.runWrites && next;
        block.run = inRun ? block.run + 1 : 1;
        block.last = id;
        block.runWrites = writes;
        long row = -1;
        std::size_t size = 0;  // of the block to read; none when 0
        if (block.map) {
            if (writes == block.writes) row = RowOf(block, id);
            // (the watch is asked only for a row the block could answer)
            if (row >= 0 && EInfoWatch().OutsideChanges(dsn) != block.outside) {
                // changed by another writer under the block: the run starts again here
                row = -1;
                block.run = 1;
            } else if (row < 0 && inRun && block.served == block.rows.size()) {
                // every row of the block taken, the run going on past it: the next block, twice
                // the size
                size = std::min(kBlockRows, 2 * block.asked);
            } else if (row < 0) {
                // a block that loads skipped rows of, or a write: the order is not (or no longer)
                // shown
                block.run = 1;
            }
            if (row < 0) DropBlock(block);
        } else if (block.run >= kRunToRead) {
            size = kFirstBlockRows;
        }
        if (row < 0 && size == 0) return CKVTEntityBase::ImplLoad(bstrEntityID, nLoadFlag);
        if (row < 0) {
            // the numbers told: the block's, the list's next from the load's own
            std::vector<std::string> numbers;
            if (block.told) {
                numbers = NextOfList(*block.told, block.at == kNowhere ? 0 : block.at, size);
                if (numbers.empty() || numbers.front() != id) return CKVTEntityBase::ImplLoad(bstrEntityID, nLoadFlag);
            }
            // the counts first: a commit while the rows are read is seen at the next look
            const std::uint64_t outside = EInfoWatch().OutsideChanges(dsn);
            std::unique_ptr<vosk::sql::RowStream> rows;
            if (block.told) {
                // (the list as long as the block's size, the last number repeated, so that blocks
                // of a size share one statement)
                std::vector<vosk::sql::Value> params{vosk::sql::Value::Text(co)};
                const std::string sql = "SELECT * FROM " + vosk::voskole::ToUtf8(TableName) + " WHERE co = ? AND id IN (" +
                                        vosk::employee::KeyListMarkers(numbers, size, params) + ") ";
                rows = connection->Query(sql + vosk::voskole::ToUtf8(DefaultOrderBy), params);
            } else {
                // (the size bound, so that blocks of every size share one statement)
                rows = connection->Query("SELECT TOP (?) * FROM " + vosk::voskole::ToUtf8(TableName) +
                                             " WHERE co = ? AND id >= ? " + vosk::voskole::ToUtf8(DefaultOrderBy),
                                         {vosk::sql::Value::Integer(static_cast<std::int64_t>(size)),
                                          vosk::sql::Value::Text(co), vosk::sql::Value::Text(id)});
            }
            const std::vector<vosk::sql::Column>& columns = rows->Columns();
            auto map = std::make_shared<vosk::voskole::ColumnMap>();
            const CKVTFieldInfoArray& defs = GetClassFieldInfo();
            int idColumn = -1;
            for (std::size_t c = 0; c < columns.size(); ++c) {
                const int f = FieldIndex(vosk::voskole::FromUtf8(columns[c].name));
                map->fieldOf.push_back(f);
                map->kinds.push_back(f >= 0 ? vosk::voskole::KindOf(defs[f].m_nSQLType) : vosk::voskole::Kind::Text);
                if (f >= 0 && f == FieldIndex("id")) idColumn = static_cast<int>(c);
            }
            map->inOrder = static_cast<INT_PTR>(map->fieldOf.size()) == defs.GetSize();
            for (std::size_t c = 0; map->inOrder && c < map->fieldOf.size(); ++c)
                map->inOrder = map->fieldOf[c] == static_cast<int>(c);
            if (idColumn < 0) {
                rows->Close();
                return CKVTEntityBase::ImplLoad(bstrEntityID, nLoadFlag);
            }
            while (rows->Next()) {
                block.rows.push_back(rows->TakeRow());
                const vosk::sql::Value& number = block.rows.back()[static_cast<std::size_t>(idColumn)];
                block.ids.push_back(number.IsNull() ? std::string("\x01null") : number.AsText());
            }
            rows->Close();
            ++t_employees.reads.blocks;
            t_employees.reads.rows += block.rows.size();
            if (block.told) ArrangeAsTold(block, numbers);
            block.taken.assign(block.rows.size(), false);
            block.asked = size;
            block.served = 0;
            block.map = std::move(map);
            block.writes = writes;
            block.outside = outside;
            row = RowOf(block, id);
            if (row < 0) return CKVTEntityBase::ImplLoad(bstrEntityID, nLoadFlag);
        }
        vosk::voskole::RowData data;
        data.map = block.map;
        data.rows.push_back(std::move(block.rows[static_cast<std::size_t>(row)]));
        block.taken[static_cast<std::size_t>(row)] = true;
        ++block.served;
        ++t_employees.reads.served;
        LoadFromRow(data);
        return S_OK;
    } catch (CException* e) {
        e->Delete();
    } catch (const std::exception&) {
    } catch (const _com_error&) {
    } catch (...) {
    }
    // A block that cannot be read is no reason to fail: the plain load says what is wrong.
    if (entry) {
        DropBlock(*entry);
        entry->run = 0;
    }
    return CKVTEntityBase::ImplLoad(bstrEntityID, nLoadFlag);
}

HRESULT CEmployee::ImplSaveChanges() {
    try {
        CString ssn = Text(&CEmployee::get_ssn);
        CString stored = vosk::employee::StoredSsnForm(ssn);
        if (stored != ssn) {
            Check(put_ssn(_bstr_t(stored.GetString())));
        }
    } catch (const _com_error& e) {
        return e.Error();
    }
    return CKVTEntityBase::ImplSaveChanges();
}

HRESULT CEmployee::ImplPutParentNoAddRef(IKVTEntity* pParent) {
    // The counted form sets the plain link through this member again.
    if (m_puttingParent) return CKVTEntityBase::ImplPutParentNoAddRef(pParent);
    m_puttingParent = true;
    HRESULT hr = CKVTEntityBase::ImplPutParent(pParent);
    m_puttingParent = false;
    return hr;
}

HRESULT CEmployee::ImplGetEntity(BSTR bstrEntityType, BSTR bstrEntityID, LONG nMode, IDispatch** ppdisp) {
    HRESULT hr = CKVTEntityBase::ImplGetEntity(bstrEntityType, bstrEntityID, nMode, ppdisp);
    if (FAILED(hr) || !ppdisp || !*ppdisp) return hr;
    IKVTEntity* record = nullptr;
    if (SUCCEEDED((*ppdisp)->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(&record))) && record) {
        _com_ptr_t<IKVTEntity> self = GetOuterEntity();
        HRESULT held = record->put_Parent(self);
        record->Release();
        if (FAILED(held)) {
            (*ppdisp)->Release();
            *ppdisp = nullptr;
            return held;
        }
    }
    return hr;
}

HRESULT CEmployee::KillChildCollections() {
    CSingleLock lock(&EntitySync, TRUE);
    if (m_pPayrollGroupLinks) {
        m_pPayrollGroupLinks->Release();
        m_pPayrollGroupLinks = nullptr;
    }
    ReleaseToDateAndPayCaches();
    m_children.ReleaseAll();
    return CKVTEntityBase::KillChildCollections();
}

namespace {

// Whether `name` is "supervisorName" in any letter case. Only ASCII letters need folding: no other
// character of the 8-bit code page has an ASCII letter as its capital. (Every read of an
// employee's field by name passes here: no text is made for the test.)
bool IsSupervisorName(const char* name) {
    if (!name) return false;
    static constexpr char kName[] = "SUPERVISORNAME";
    std::size_t i = 0;
    for (; name[i] && kName[i]; ++i) {
        char c = name[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != kName[i]) return false;
    }
    return name[i] == 0 && kName[i] == 0;
}

}  // namespace

HRESULT CEmployee::ImplGetField(const char* name, BSTR* pVal) {
    if (!IsSupervisorName(name)) return CKVTEntityBase::ImplGetField(name, pVal);
    // The stored name stands whenever the company cannot name the supervisor.
    try {
        CString supervisor = Text(&CEmployee::get_supervisorID);
        if (supervisor.IsEmpty()) return CKVTEntityBase::ImplGetField(name, pVal);
        _variant_t lookup;
        Check(payrecords::GetProperty(GetCompany(), u"EmployeeLookup", {}, &lookup));
        if (lookup.vt != VT_DISPATCH || !lookup.pdispVal) _com_issue_error(E_NOINTERFACE);
        _com_ptr_t<IKVTCollection> people;
        Check(lookup.pdispVal->QueryInterface(IID_IKVTCollection, reinterpret_cast<void**>(&people)));
        _bstr_t key(supervisor.GetString());
        _com_ptr_t<IKVTEntity> person;
        Check(people->get_ItemByKey(key, &person));
        if (!person) _com_issue_error(E_POINTER);
        _variant_t text;
        Check(payrecords::GetProperty(person, u"Name", {}, &text));
        if (text.vt != VT_BSTR) _com_issue_error(DISP_E_TYPEMISMATCH);
        if (!pVal) return E_POINTER;
        *pVal = text.Detach().bstrVal;
        return S_OK;
    } catch (const _com_error&) {
        return CKVTEntityBase::ImplGetField(name, pVal);
    }
}

namespace {

// Records that tie an employee to payrolls and filings. While any remain the employee stays: its
// history must keep the record it was paid under.
const char* const kHistoryTables[] = {"EPayHist", "EPayEntry", "EPayManual", "EPayPrecalc", "EYtd", "HECurrent"};

// Records that belong to the employee alone, keyed by its company and number: they go with it, so
// that nothing of it is left for a later employee given the same number to inherit.
const char* const kOwnTables[] = {
    "ERate", "ETax", "EDed", "EFringe", "EDirDep", "EAutoPay", "EDept", "E401k", "ECheckAttribute",
    "EPWFringeModification", "EPWProcessModification", "EInfoEmpTypeHistory", "EAccrPrecalc", "EIns",
    "ECobraEvent", "EmployeeACACoverage", "EmployeeACAAffordability", "EBenefitPackageStatus",
    "EBenefitPackageStatusDetail", "EDep", "EEmerg", "EPrevEmpl", "EEVS", "EVeteranStatus", "EEvent",
    "EWarning", "ECertification", "ELicense", "ESkill", "ETraining", "EReview", "EServices",
    "ECompanyAsset", "EFamilyMedicalLeave", "ELeave", "EDisability", "EOsha", "EmployeeNotes",
    "ECustomTableData", "ECustomTabData", "EPicture", "EEdu", "EAddress", "EmployeeFutureChanges",
    "EmployeePositionHistory", "EmployeeKioskElectionSettings", "EmployeeKioskMessages", "EHireSource",
    "CPayrollGroupMember", "ECostCenterSupervisors", "EmployeeACACoverageDependents", "EmployeeACAData", "EWotc",
    "EInsCoveredDep", "EInsBeneficiary", "EFamilyMedicalLeaveEvents"};

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Runs one statement with the employee's company and number as its two parameters.
vosk::sql::BatchResult RunForEmployee(vosk::sql::Connection* conn, const std::string& sql,
                                      const std::string& co, const std::string& id) {
    return conn->Execute(sql, {vosk::sql::Value::Text(co), vosk::sql::Value::Text(id)});
}

}  // namespace

HRESULT CEmployee::ImplDelete() {
    int isNew = 0;
    HRESULT hr = ImplGetIsNewObject(&isNew);
    if (FAILED(hr)) return hr;
    if (isNew) return CKVTEntityBase::ImplDelete();  // nothing stored, nothing of it to remove
    std::string co, id;
    try {
        co = vosk::AnsiToUtf8(Text(&CEmployee::get_co).GetString());
        id = vosk::AnsiToUtf8(Text(&CEmployee::get_ID).GetString());
    } catch (const _com_error& e) {
        return e.Error();
    }
    const std::string where = " WHERE co = ? AND ID = ?";
    CKVTDatabase* db = nullptr;
    bool ownTransaction = false;
    auto rollback = [&] {
        if (!ownTransaction || !db) return;
        try {
            db->Rollback();
        } catch (CException* e) {
            e->Delete();
        }
    };
    try {
        // The thread's framework connection, which the links' and the row's own deletes use too:
        // one transaction covers them all. Inside a caller's transaction the caller commits.
        db = &vosk::voskole::Database(GetDSN());
        vosk::sql::Connection* conn = db->GetConnection();
        // A table the database does not have holds nothing of the employee.
        std::set<std::string> present;
        vosk::sql::BatchResult objects = conn->Execute("SELECT name FROM sysobjects WHERE type IN ('U', 'V')");
        if (!objects.resultSets.empty())
            for (const auto& row : objects.resultSets[0].rows) present.insert(Upper(row[0].AsText()));
        auto has = [&](const char* table) { return present.count(Upper(table)) > 0; };
        for (const char* table : kHistoryTables) {
            if (!has(table)) continue;
            vosk::sql::BatchResult r = RunForEmployee(conn, std::string("SELECT COUNT(*) FROM ") + table + where, co, id);
            if (!r.resultSets.empty() && !r.resultSets[0].rows.empty() && r.resultSets[0].rows[0][0].AsInteger() > 0) {
                CString ext;
                ext.Format("The employee has rows in %s.", table);
                return Error(E_FAIL, "The employee has payroll history and cannot be deleted.", ext.GetString());
            }
        }
        ownTransaction = conn->TransactionCount() == 0;
        if (ownTransaction) db->BeginTrans();

        // The payroll-group links, as records (a link that cannot be removed keeps the employee).
        IDispatch* disp = nullptr;
        hr = get_PayrollGroupLinks(&disp);
        if (SUCCEEDED(hr)) {
            IKVTCollection* links = nullptr;
            hr = disp->QueryInterface(IID_IKVTCollection, reinterpret_cast<void**>(&links));
            disp->Release();
            if (SUCCEEDED(hr)) {
                hr = links->DeleteAll();
                links->Release();
            }
        }
        if (SUCCEEDED(hr)) {
            if (has("EAccrBalanceHistory") && has("EAccr")) {
                RunForEmployee(conn,
                               "DELETE FROM EAccrBalanceHistory WHERE EAccrId IN (SELECT GUIDFIELD FROM EAccr" +
                                   where + ")",
                               co, id);
                vosk::voskole::NoteTableWrite("EAccrBalanceHistory");
            }
            std::vector<const char*> tables(std::begin(kOwnTables), std::end(kOwnTables));
            tables.push_back("EAccr");
            for (const char* table : tables) {
                if (!has(table)) continue;
                vosk::sql::BatchResult r = RunForEmployee(conn, std::string("DELETE FROM ") + table + where, co, id);
                if (r.rowsAffected != 0) vosk::voskole::NoteTableWrite(table);
            }
            hr = CKVTEntityBase::ImplDelete();
        }
        if (FAILED(hr)) {
            rollback();
            return hr;
        }
        if (ownTransaction) db->CommitTrans();
    } catch (const vosk::sql::Error& e) {
        rollback();
        return Error(E_FAIL, "Unable to delete the employee.", vosk::Utf8ToAnsi(e.what()).c_str());
    } catch (CException* e) {
        rollback();
        return Error(E_FAIL, e, "Unable to delete the employee.");
    }
    // The cached lists hold records that are gone.
    KillChildCollections();
    return S_OK;
}

HRESULT CEmployee::ImplLoadCollection(CString progId, IKVTCollection** ppCollection, LONG nMode,
                                      const char* filter) {
    CLSID clsid{};
    IKVTEntity* prototype = nullptr;
    HRESULT hr = vosk::voskole::ClassIdOf(progId.GetString(), &clsid);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IKVTEntity,
                              reinterpret_cast<void**>(&prototype));
    if (FAILED(hr)) {
        CString text = "Could not create object " + progId;
        return Error(hr, text.GetString(), nullptr);
    }
    BSTR bstrFilter = filter ? vosk::AllocBstrFromAnsi(filter) : nullptr;
    try {
        // -1 (XCollection) is the employee's own mode; other negative modes are to-date keys. A class that refuses the mode (one whose
        // mode chooses its table among fixed ones) keeps its own: only the creation and the fill
        // decide the answer.
        prototype->put_Mode(nMode == -1 ? m_nMode : nMode);
        _com_ptr_t<IKVTEntity> outer = GetOuterEntity();
        Check(prototype->put_Parent(outer));
        // The records are read here, not taken from the company's quick-list helper: the helper the
        // company hands out is made afresh for each request (so it saves no reads), and it groups
        // the rows of every company by employee number alone, so its list may hold another
        // company's records; handed to the fill as well, every record would come twice.
        _bstr_t cls(progId.GetString());
        hr = prototype->FillFilteredCollection(cls, bstrFilter, nullptr, ppCollection);
    } catch (const _com_error& e) {
        hr = e.Error();
    }
    SysFreeString(bstrFilter);
    prototype->Release();
    // Every list the employee fills may reach a caller who keeps it longer than the employee
    // lives: it is known to the hand-outs, which detach it when the employee goes.
    if (SUCCEEDED(hr) && *ppCollection) {
        CSingleLock lock(&EntitySync, TRUE);
        m_children.handOuts.Track(*ppCollection);
    }
    return hr;
}

// ================================================================================== IKVTEmployee

HRESULT CEmployee::get_cc(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    try {
        HRESULT (CEmployee::*centres[])
        (BSTR*) = {&CEmployee::get_cc1, &CEmployee::get_cc2, &CEmployee::get_cc3, &CEmployee::get_cc4,
                   &CEmployee::get_cc5};
        CString joined;
        for (auto get : centres) {
            CString c = Text(get);
            if (!c.IsEmpty()) joined += c + "-";
        }
        if (!joined.IsEmpty()) joined = joined.Left(joined.GetLength() - 1);
        *pVal = vosk::AllocBstrFromAnsi(joined.GetString());
        return S_OK;
    } catch (const _com_error& e) {
        return e.Error();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CEmployee::get_nextRaiseDate(DATE*) {
    return E_NOTIMPL;
}
HRESULT CEmployee::get_lastReviewDate(DATE*) {
    return E_NOTIMPL;
}
HRESULT CEmployee::get_lastReviewRating(BSTR*) {
    return E_NOTIMPL;
}
HRESULT CEmployee::get_nextReviewDate(DATE*) {
    return E_NOTIMPL;
}

HRESULT CEmployee::get_ForceReloadOfCachedItems(LONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = m_nForceReloadOfCachedItems;
    return S_OK;
}

HRESULT CEmployee::put_ForceReloadOfCachedItems(LONG newVal) {
    m_nForceReloadOfCachedItems = newVal;
    return S_OK;
}

HRESULT CEmployee::get_PayrollGroupLinks(IDispatch** pVal) {
    CSingleLock lock(&EntitySync, TRUE);
    if (!m_pPayrollGroupLinks) {
        BSTR identity = nullptr;
        HRESULT hr = ImplGetGuidColumn(&identity);
        if (FAILED(hr)) return hr;
        CString filter =
            "identity1='" + payrecords::SqlQuoted(CString(vosk::BstrToAnsi(identity).c_str())) + "'";
        SysFreeString(identity);
        hr = ImplLoadCollection("VoskEmployee.LEmployeePayrollGroup", &m_pPayrollGroupLinks, 0, filter);
        if (FAILED(hr)) return hr;
    }
    if (!pVal) return E_POINTER;
    return m_pPayrollGroupLinks->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(pVal));
}

// ================================================================================== own

IKVTEntity* CEmployee::GetCompany() {
    return payrecords::LinkCompany(m_company, GetOuterEntity());
}

IKVTEntity* CEmployee::GetSystem() {
    return payrecords::LinkSystem(m_system, GetOuterEntity());
}

VOSK_OBJECT_ROW(CLSID_Employee, CEmployee);
