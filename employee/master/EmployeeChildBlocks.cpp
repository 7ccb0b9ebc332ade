// The employee's child lists read in blocks for the employees a payroll loads next.
//
// A payroll takes the company's employees one after another (in number order, or in an order it
// told beforehand) and asks each for a few lists of its own rows (its insurance enrolments, its
// accruals): a statement an employee each, a round trip each on a server. Once the employees' own
// loads come from a block (Employee.cpp: loads that have shown they run in number order, or that
// follow the order told), such a list asked of an employee can be read, in one
// statement, with the lists of the next employees that block holds, and each of those employees'
// lists is then made from its rows when it is asked for, once, as the employee's own load would
// make it. A class's requests show their order when each comes from the employee the employees'
// block named as the next after the one asking before (or from the first of the employees' next
// block, after the last of the one before); the second request in such a row reads a block of two
// employees, and a block whose every employee was served, the row going on, is followed by one
// twice as large (up to kMostEmployees; a block holds no employee the employees' block does not).
// A request out of that order drops the block and reads its own rows, so the lists read for
// employees that never ask are never more than those served. The employee just served asking
// again (a list loaded afresh) reads its own rows and leaves the block as it is.
//
// A block serves only while its rows are the rows a read would give then: no framework write to
// the table by this process since it was read other than updates in place through the records
// made from it (committed: a paycheck saving the enrolments it served), and no change of the table
// that the database's own counts show from anyone else (its TableWatch, asked before the rows are
// read, so a commit in between is seen at the next look) but another process's paycheck commits of
// employees the block has no rows still to serve of (on a server, whose notices name each
// commit's owner: TableWatch::OnlyOwnersSince). Inside a transaction the list is read as
// always and the block left as it is. The database matches an employee's number and its rows'
// numbers without regard to letter case and trailing blanks: a block is read only for numbers of
// letters, digits and blanks, which compare so here too, and is not kept when a row's number is
// none of those asked.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "employee/master/EmployeeLoads.h"
#include "employee/master/ThreadEntries.h"
#include "outside/voskole/entitybase.h"
#include "outside/voskole/entitypart.h"
#include "outside/voskole/internal.h"
#include "outside/voskole/rowsahead.h"
#include "outside/voskole/tablewatch.h"
#include "outside/voskole/tablewrites.h"
#include "platform/com/bstr.h"
#include "platform/com/objbase.h"
#include "platform/mfc/exceptions.h"
#include "platform/sql/textcompare.h"

namespace {

constexpr std::size_t kFirstEmployees = 2;
constexpr std::size_t kMostEmployees = 32;
constexpr std::size_t kClasses = 8;  // blocks kept per thread

struct ChildBlock {
    std::string dsn, co, progId;
    CString table;
    const vosk::voskole::TableWatch* watch = nullptr;
    // the employees covered, in number order (their numbers as stored), and each one's rows
    std::vector<std::string> ids;
    std::vector<std::vector<std::vector<vosk::sql::Value>>> rows;
    std::shared_ptr<const vosk::voskole::ColumnMap> map;
    std::size_t next = 0;  // the employee to serve next
    std::string lastServed;
    std::size_t asked = 0;  // employees asked for when it was read
    std::string expectNext;  // the employee loaded after the one that asked last
    bool expectBlock = false;  // that one was the last its block held: the next block's first next
    std::uint64_t writes = 0, outside = 0;
    vosk::voskole::TableWatch::ChangeMark mark;  // what `outside` was answered from
    // The records made from it, held so that their addresses name them while it lives.
    std::vector<_com_ptr_t<IKVTEntity>> made;
    std::unordered_set<const void*> madeParts;
    std::uint64_t lastUse = 0;
};

struct ThreadChildBlocks {
    std::vector<ChildBlock> blocks;  // at most kClasses
    std::uint64_t uses = 0;
    vosk::employee::BlockReads reads;
};

thread_local ThreadChildBlocks t_children;

void Drop(ChildBlock& b) {
    b.asked = 0;
    b.ids.clear();
    b.rows.clear();
    b.map.reset();
    b.next = 0;
    b.made.clear();
    b.madeParts.clear();
}

ChildBlock& BlockOf(const std::string& dsn, const std::string& co, const char* progId) {
    bool made = false;
    ChildBlock& entry = vosk::employee::KeptEntry(
        t_children.blocks, kClasses, t_children.uses,
        [&](const ChildBlock& b) { return b.progId == progId && b.co == co && b.dsn == dsn; }, &made);
    if (made) {
        entry.dsn = dsn;
        entry.co = co;
        entry.progId = progId;
    }
    return entry;
}

// A number the database and this file compare alike: letters, digits and blanks only.
bool Plain(const std::string& id) { return !id.empty() && vosk::sql::PlainText(id); }


// Whether the block still holds the rows a read would give now (see the top of the file).
bool Current(ChildBlock& b) {
    const std::uint64_t now = vosk::voskole::TableWriteCount(b.table.GetString());
    if (now != b.writes) {
        if (!vosk::voskole::OnlyUpdatesSince(b.table.GetString(), b.writes, now,
                                             [&b](const void* record, const std::string&) {
                                                 return b.madeParts.count(record) != 0;
                                             }))
            return false;
        b.writes = now;
    }
    // Another process's commits: those of paychecks of employees the block has served, or holds
    // none of, leave its rows as they are; any other change stales it.
    const CString dsn(b.dsn.c_str());
    const std::uint64_t outside = b.watch->OutsideChanges(dsn);
    if (outside == b.outside) return true;
    if (!b.watch->OnlyOwnersSince(dsn, &b.mark, [&b](const std::string& owner) {
            std::string co, id;
            if (!vosk::employee::PaycheckOwnerOf(owner, &co, &id)) return false;
            if (!vosk::sql::SameText(co, b.co)) return true;
            for (std::size_t i = b.next; i < b.ids.size(); ++i)
                if (vosk::sql::SameText(id, b.ids[i])) return false;
            return true;
        }))
        return false;
    b.outside = outside;
    return true;
}

CString FieldText(CKVTEntityBase& record, const CString& name) {
    BSTR text = nullptr;
    if (FAILED(record.ImplGetField(name.GetString(), &text))) return CString();
    CString value(vosk::BstrToAnsi(text).c_str());
    SysFreeString(text);
    return value;
}

// The block for `ids` (the first the asking employee's) of the class the prototype stands for,
// read into `b`; false, `b` left empty, when the class's rows cannot be read so.
bool Read(ChildBlock& b, CKVTEntityBase& proto, const std::vector<std::string>& ids, std::size_t size) {
    // A class whose load is its own text, or whose records stand under more than the employee's
    // company and number, is read as it reads itself.
    if (proto.BuildBulkLoadSQL(nullptr, nullptr).Left(9).CompareNoCase("SELECT * ") != 0) return false;
    if (proto.ParentFieldName1.IsEmpty() || proto.ParentFieldName2.IsEmpty() || !proto.ParentFieldName3.IsEmpty())
        return false;
    CString order = proto.DefaultOrderBy;
    order.Trim();
    if (order.Left(8).CompareNoCase("order by") == 0) order = order.Mid(8);
    order.Trim();
    b.table = proto.TableName;
    b.watch = &vosk::voskole::TableWatch::For(b.table.GetString(), false);
    // the counts first: a commit while the rows are read is seen at the next look
    b.writes = vosk::voskole::TableWriteCount(b.table.GetString());
    b.outside = b.watch->OutsideChanges(CString(b.dsn.c_str()));
    b.mark = b.watch->Mark(CString(b.dsn.c_str()));
    const std::string company = vosk::voskole::ToUtf8(proto.ParentFieldName1.GetString());
    const std::string number = vosk::voskole::ToUtf8(proto.ParentFieldName2.GetString());
    std::vector<vosk::sql::Value> params{vosk::sql::Value::Text(b.co)};
    std::string sql = "SELECT * FROM " + vosk::voskole::ToUtf8(b.table.GetString()) + " WHERE " + company +
                      " = ? AND " + number + " IN (" + vosk::employee::KeyListMarkers(ids, size, params) +
                      ") ORDER BY " + number;
    if (!order.IsEmpty()) sql += ", " + vosk::voskole::ToUtf8(order.GetString());
    vosk::voskole::RowData rows;
    vosk::voskole::QueryChildRows(proto, sql, params, &rows);
    ++t_children.reads.blocks;
    t_children.reads.rows += ids.size();
    const int numberField = proto.FieldIndex(proto.ParentFieldName2.GetString());
    int numberColumn = -1;
    for (std::size_t c = 0; c < rows.map->fieldOf.size(); ++c)
        if (numberField >= 0 && rows.map->fieldOf[c] == numberField) numberColumn = static_cast<int>(c);
    if (numberColumn < 0) return false;
    b.rows.assign(ids.size(), {});
    for (std::vector<vosk::sql::Value>& row : rows.rows) {
        const vosk::sql::Value& v = row[static_cast<std::size_t>(numberColumn)];
        if (v.IsNull()) return false;
        const std::string id = v.AsText();
        if (!Plain(id)) return false;
        auto at = std::find_if(ids.begin(), ids.end(), [&id](const std::string& i) { return vosk::sql::SameText(i, id); });
        if (at == ids.end()) return false;
        b.rows[static_cast<std::size_t>(at - ids.begin())].push_back(std::move(row));
    }
    b.ids = ids;
    b.map = rows.map;
    b.next = 0;
    b.asked = size;
    return true;
}

}  // namespace

vosk::employee::BlockReads vosk::employee::ThreadChildBlockReads() { return t_children.reads; }

HRESULT vosk::employee::ChildListAhead(CKVTEntityBase& employee, const char* progId, IKVTCollection** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ChildBlock* entry = nullptr;
    try {
        const CString dsnText = employee.GetDSN();
        const std::string dsn = vosk::voskole::ToUtf8(dsnText);
        const std::string co = vosk::voskole::ToUtf8(FieldText(employee, "co"));
        const std::string id = vosk::voskole::ToUtf8(FieldText(employee, "id"));
        if (dsn.empty() || co.empty() || !Plain(id)) return S_FALSE;
        // Inside a transaction a list reads what the transaction may still undo: no block.
        if (vosk::voskole::Database(dsnText).GetConnection()->TransactionCount() > 0) return S_FALSE;
        ChildBlock& b = BlockOf(dsn, co, progId);
        entry = &b;
        if (b.map && id == b.lastServed) return S_FALSE;  // asked again: its own rows, the block kept
        // The employee the employees' block named as the next after the one asking before: the
        // requests follow the loads' number order.
        // (or, the one asking before having been the last its block held, the first of the next
        // block, which its load read)
        const vosk::employee::LoadedNext loaded = EmployeesLoadedNext(dsn, co, id, kMostEmployees - 1);
        const std::vector<std::string>& following = loaded.ids;
        const bool inOrder = (!b.expectNext.empty() && id == b.expectNext) || (b.expectBlock && loaded.first);
        b.expectNext = following.empty() ? std::string() : following.front();
        b.expectBlock = loaded.fromBlock && following.empty();
        bool ready = b.map && b.next < b.ids.size() && b.ids[b.next] == id;
        if (ready && !Current(b)) ready = false;
        std::vector<std::string> ids;
        std::size_t size = 0;
        if (!ready) {
            // Every employee of the block served and the next one asking: a block twice as large.
            // A request out of order reads its own rows; so does the first in order, so that a
            // block is read only once two requests have followed the loads' order.
            size = kFirstEmployees;
            if (b.map && b.next == b.ids.size()) size = std::min(kMostEmployees, 2 * b.asked);
            Drop(b);
            b.lastServed.clear();
            if (!inOrder || following.empty()) return S_FALSE;
            ids.push_back(id);
            for (std::size_t i = 0; i + 1 < size && i < following.size(); ++i) ids.push_back(following[i]);
            std::vector<std::string> sorted;
            for (const std::string& i : ids) {
                if (!Plain(i)) return S_FALSE;
                sorted.push_back(i);
            }
            std::sort(sorted.begin(), sorted.end(),
                      [](const std::string& a, const std::string& c) { return vosk::sql::CompareTexts(a, c) < 0; });
            if (std::adjacent_find(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& c) {
                    return vosk::sql::SameText(a, c);
                }) != sorted.end())
                return S_FALSE;
        }
        IKVTEntity* made = nullptr;
        HRESULT hr = vosk::voskole::ChildPrototype(employee, progId, 0, &made);
        if (FAILED(hr)) return S_FALSE;
        _com_ptr_t<IKVTEntity> held(made, false);
        CKVTEntityBase* proto = vosk::voskole::EntityPart(made);
        if (!proto) return S_FALSE;
        if (!ready && !Read(b, *proto, ids, size)) {
            Drop(b);
            return S_FALSE;
        }
        vosk::voskole::RowData data;
        data.map = b.map;
        data.rows = std::move(b.rows[b.next]);
        BSTR classId = vosk::AllocBstrFromAnsi(progId);
        IKVTCollection* list = nullptr;
        hr = vosk::voskole::FillFromRows(*proto, classId, data, &list);
        SysFreeString(classId);
        if (FAILED(hr)) {
            if (list) list->Release();
            Drop(b);
            b.lastServed.clear();
            return S_FALSE;
        }
        LONG count = 0;
        list->get_Count(&count);
        for (LONG i = 0; i < count; ++i) {
            IKVTEntity* item = nullptr;
            if (FAILED(list->get_ItemByIx(i, &item)) || !item) continue;
            b.made.emplace_back(item, false);
            b.madeParts.insert(vosk::voskole::EntityPart(item));
        }
        ++b.next;
        b.lastServed = id;
        ++t_children.reads.served;
        *out = list;
        return S_OK;
    } catch (CException* e) {
        e->Delete();
    } catch (const std::exception&) {
    } catch (const _com_error&) {
    } catch (...) {
    }
    // A block that cannot be read is no reason to fail: the employee's own load says what is wrong.
    if (entry) {
        Drop(*entry);
        entry->lastServed.clear();
    }
    if (*out) (*out)->Release();
    *out = nullptr;
    return S_FALSE;
}
