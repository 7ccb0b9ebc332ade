// Set-up lookups kept per process: the answers of the queries a payroll asks again for every
// paycheck (a tax code's table or detail on a date, a code's taxability for a tax, the system's
// code lists), and of calls whose answers are read from a few tables, kept by data source and
// question until a table they are read from changes.
//
// An answer is kept with the framework's count of this process's writes to each of its tables and
// the data source's count of changes made outside the framework (another connection or process);
// when any has moved since, the question is asked of the database again. So a save through
// the framework, a statement of another connection and another process's commit are all seen by
// the next lookup, as they are by the company's kept code lists.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "outside/components/common/record.h"
#include "outside/voskole/tablewatch.h"
#include "outside/voskole/tablewrites.h"

namespace vosk::components {

class KeptLookups {
public:
    using Rows = std::vector<std::vector<std::string>>;

    // The rows of `sql` (a query of `table` alone) on the data source.
    static Rows KeptRows(const std::string& dsn, const char* table, const std::string& sql) {
        const std::string key = dsn + '\x1f' + sql;
        KeptLookups& kept = The();
        {
            std::lock_guard<std::mutex> guard(kept.lock_);
            if (const Entry* e = kept.Current(key, dsn, Tables(table)); e && e->hasRows) return e->rows;
        }
        const Stamps stamps = NowAll(dsn, Tables(table));  // before the read: a write while it runs reads again
        Rows rows = SelectRows(dsn, sql);
        std::lock_guard<std::mutex> guard(kept.lock_);
        Entry& e = kept.Slot(key);
        e.Reset();
        e.stamps = stamps;
        e.rows = rows;
        e.hasRows = true;
        return rows;
    }

    // The first column of the first row of a query of `table` alone, as KeptRows answers it; false
    // (and *first untouched) when the query has no row. The answer is kept under `question`, a key
    // the caller makes cheaply that tells the query apart from every other the caller asks on
    // the data source; `sql` makes the query's text, only when the answer is not kept.
    template <class MakeSql>
    static bool KeptFirstText(const std::string& dsn, const char* table, const std::string& question,
                              MakeSql&& sql, std::string* first) {
        std::string key;
        key.reserve(dsn.size() + question.size() + 24);
        key.append(dsn).append(1, '\x1e').append(table).append(1, '\x1e').append(question);
        KeptLookups& kept = The();
        {
            std::lock_guard<std::mutex> guard(kept.lock_);
            if (const Entry* e = kept.Current(key, dsn, Tables(table)); e && e->hasRows) return FirstOf(e->rows, first);
        }
        const Stamps stamps = NowAll(dsn, Tables(table));  // before the read: a write while it runs reads again
        Rows rows = SelectRows(dsn, sql());
        const bool found = FirstOf(rows, first);
        std::lock_guard<std::mutex> guard(kept.lock_);
        Entry& e = kept.Slot(key);
        e.Reset();
        e.stamps = stamps;
        e.rows = std::move(rows);
        e.hasRows = true;
        return found;
    }

    // The answer `ask()` makes to `question` on the data source, where the answer is read from
    // `tables` (at most kMaxTables; an answer made by a call rather than by one query): std::nullopt
    // when the call answers none, which is kept too. The answer is kept under `question`, a key
    // that tells it apart from every other question asked through KeptAnswer on the data source,
    // until any of the tables changes; `ask` runs only when it is not kept. An exception from
    // `ask` passes to the caller and nothing is kept.
    template <class Ask>
    static std::optional<std::string> KeptAnswer(const std::string& dsn, std::initializer_list<const char*> tables,
                                                 const std::string& question, Ask&& ask) {
        const Tables on(tables);
        std::string key;
        key.reserve(dsn.size() + question.size() + 2);
        key.append(dsn).append(1, '\x1d').append(question);
        KeptLookups& kept = The();
        {
            std::lock_guard<std::mutex> guard(kept.lock_);
            if (const Entry* e = kept.Current(key, dsn, on); e && e->hasAnswer) return e->answer;
        }
        const Stamps stamps = NowAll(dsn, on);  // before the call: a write while it runs asks again
        std::optional<std::string> answer = ask();
        std::lock_guard<std::mutex> guard(kept.lock_);
        Entry& e = kept.Slot(key);
        e.Reset();
        e.stamps = stamps;
        e.answer = answer;
        e.hasAnswer = true;
        return answer;
    }

    // The first record of class C below `parent` that matches `where` in `order` (null when none),
    // as LoadRecord answers it: a copy of the kept record, below `parent`.
    template <class C, class P>
    static HRESULT KeptRecord(P* parent, const std::string& where, IKVTEntity** out,
                              const std::string& order) {
        return KeptRecordOf<C>(
            parent, where + '\x1f' + order,
            [&](IKVTEntity** found) { return LoadRecord<C>(parent, where, found, order); }, out);
    }

    // A record of class C below `parent` (null when none) that `load` finds: the answer is kept
    // under `question`, a key the caller makes cheaply that tells the search apart from every
    // other one of class C below the parent, and `load(IKVTEntity** found)` runs only when the
    // answer is not kept (a search may take several queries of C's table). Handed out as
    // KeptRecord does: a copy of the kept record, below `parent`.
    // `copied(original, copy)`, when given, is called with the kept record and the copy before
    // the copy is handed out.
    template <class C, class P, class Load, class Copied = std::nullptr_t>
    static HRESULT KeptRecordOf(P* parent, const std::string& question, Load&& load, IKVTEntity** out,
                                Copied&& copied = nullptr) {
        return KeptRecordOfDesc(C::Desc(), parent, question, std::forward<Load>(load), out,
                                std::forward<Copied>(copied));
    }

    // The record of the class named by `progId` with `id` below `parent`, as the parent's
    // GetEntity opens it: the stored one, or a new one carrying the id (IsNewObject 1) when there
    // is none. Kept as KeptRecordOf keeps its answers (a new one too: it stays the answer until
    // the class's table is written) and handed out as a copy below `parent`.
    template <class P>
    static HRESULT KeptRecordOrNew(P* parent, const char* progId, const std::string& id, IKVTEntity** out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        const RecordDesc* desc = FindDesc(progId);
        if (!desc) return E_INVALIDARG;
        return KeptRecordOfDesc(
            *desc, parent, "open\x1f" + id,
            [&](IKVTEntity** found) -> HRESULT {
                BSTR classId = AnsiBstr(progId), key = AnsiBstr(id);
                IDispatch* disp = nullptr;
                HRESULT hr = parent->GetEntity(classId, key, 0, &disp);
                SysFreeString(classId);
                SysFreeString(key);
                if (FAILED(hr)) return hr;
                if (!disp) return E_FAIL;
                hr = disp->QueryInterface(IID_IKVTEntity, reinterpret_cast<void**>(found));
                disp->Release();
                if (FAILED(hr)) return hr;
                // Opened below the parent without a reference on it; kept, it outlives the parent,
                // so it lets go of it (each copy is put below its own parent).
                (*found)->put_ParentNoAddRef(nullptr);
                return S_OK;
            },
            out);
    }

    // KeptRecordOf for the class `desc` describes.
    template <class P, class Load, class Copied = std::nullptr_t>
    static HRESULT KeptRecordOfDesc(const RecordDesc& desc, P* parent, const std::string& question, Load&& load,
                                    IKVTEntity** out, Copied&& copied = nullptr) {
        if (!out) return E_POINTER;
        *out = nullptr;
        IKVTEntity* found = nullptr;
        HRESULT hr = KeptOriginal(desc, parent, question, std::forward<Load>(load), &found);
        if (FAILED(hr) || !found) return hr;
        hr = CopyBelow(found, parent->Self(), out);
        if constexpr (!std::is_same_v<std::decay_t<Copied>, std::nullptr_t>) {
            if (SUCCEEDED(hr)) copied(found, *out);
        }
        found->Release();
        return hr;
    }

    // The record KeptRecord would hand out a copy of, given to `read(IKVTEntity* kept)` instead:
    // for a caller that reads a field or two of it and keeps nothing. `read` only reads; it is
    // not called when there is no such record (*found false).
    template <class C, class P, class Read>
    static HRESULT ReadKeptRecord(P* parent, const std::string& where, const std::string& order, Read&& read,
                                  bool* found) {
        return ReadKeptRecordOfDesc(
            C::Desc(), parent, where + '\x1f' + order,
            [&](IKVTEntity** loaded) { return LoadRecord<C>(parent, where, loaded, order); },
            std::forward<Read>(read), found);
    }
    // The same for the answer KeptRecordOfDesc would hand out a copy of.
    template <class P, class Load, class Read>
    static HRESULT ReadKeptRecordOfDesc(const RecordDesc& desc, P* parent, const std::string& question, Load&& load,
                                        Read&& read, bool* found) {
        *found = false;
        IKVTEntity* kept = nullptr;
        HRESULT hr = KeptOriginal(desc, parent, question, std::forward<Load>(load), &kept);
        if (FAILED(hr) || !kept) return hr;
        *found = true;
        read(kept);
        kept->Release();
        return S_OK;
    }

    // The records of class C below `parent` that match `where` (empty: all) in the class's order,
    // as LoadRecords answers them: a new collection of copies of the kept records, below `parent`
    // (each made when first used: see AppendCopiesOnUse).
    template <class C, class P>
    static HRESULT KeptList(P* parent, IKVTCollection** out, const std::string& where = std::string()) {
        return KeptList(parent, C::Desc().progId, out, where);
    }
    // The same for a class named by its ProgID.
    template <class P>
    static HRESULT KeptList(P* parent, const char* progId, IKVTCollection** out,
                            const std::string& where = std::string()) {
        if (!out) return E_POINTER;
        *out = nullptr;
        const RecordDesc* desc = FindDesc(progId);
        if (!desc) return E_INVALIDARG;
        parent->EnsureDsn();
        const std::string dsn = parent->GetDSN().GetString();
        const char* table = desc->table;
        std::string key = Key(parent, dsn, *desc, where, 2);
        key.append("\x1f*");
        KeptLookups& kept = The();
        std::vector<IKVTEntity*> items;
        std::shared_ptr<const CRecordCollectionBase::KeyTable> keys;
        bool known = false;
        {
            std::lock_guard<std::mutex> guard(kept.lock_);
            if (const Entry* e = kept.Current(key, dsn, Tables(table)); e && e->hasList) {
                known = true;
                items = e->list;
                keys = e->keys;
                for (IKVTEntity* item : items) item->AddRef();
            }
        }
        if (!known) {
            const Stamps stamps = NowAll(dsn, Tables(table));
            IKVTCollection* loaded = nullptr;
            BSTR classId = AnsiBstr(progId);
            BSTR filter = AnsiBstr(where.empty() ? "0" : where);
            BSTR sort = AnsiBstr("0");
            HRESULT hr = parent->FillFilteredCollectionWithSort(classId, filter, sort, nullptr, &loaded);
            SysFreeString(classId);
            SysFreeString(filter);
            SysFreeString(sort);
            if (FAILED(hr)) return hr;
            LONG n = 0;
            loaded->get_Count(&n);
            for (LONG i = 0; i < n; ++i) {
                IKVTEntity* item = nullptr;
                if (SUCCEEDED(loaded->get_ItemByIx(i, &item)) && item) items.push_back(item);
            }
            loaded->Release();
            // The keys of the kept records, which their copies share: read once per list.
            keys = CRecordCollectionBase::ReadKeys(items);
            std::lock_guard<std::mutex> guard(kept.lock_);
            Entry& e = kept.Slot(key);
            e.Reset();
            e.stamps = stamps;
            e.list = items;
            e.keys = keys;
            for (IKVTEntity* item : items) item->AddRef();
            e.hasList = true;
        }
        CComObject<CRecordCollection>* copy = nullptr;
        HRESULT hr = NewCollection(&copy);
        if (SUCCEEDED(hr)) {
            BSTR classId = AnsiBstr(progId);
            copy->put_ClassId(classId);
            SysFreeString(classId);
            copy->put_Owner(parent->Self());
        }
        // Each copy is made when the caller first takes or acts on its item: callers mostly look
        // up one item of the list.
        if (SUCCEEDED(hr)) {
            copy->AppendCopiesOnUse(items, parent->Self());
            copy->TakeKeys(std::move(keys), items);
        }
        for (IKVTEntity* item : items) item->Release();
        if (FAILED(hr)) {
            if (copy) copy->Release();
            return hr;
        }
        *out = copy;
        return S_OK;
    }

    // The record of class C below `parent` whose key is `key`, as the list KeptList hands out
    // answers it by ItemByKey (the key folded as a list folds it; the first in the list's order):
    // a copy of the kept record below `parent`, or null when none has that key. Only that record
    // is copied, not the list. S_FALSE when the kept records' keys cannot be read (the caller
    // then asks a list).
    template <class C, class P>
    static HRESULT KeptItemByKey(P* parent, std::u16string_view key, IKVTEntity** out) {
        return KeptItemOfDesc(C::Desc(), parent, key, nullptr, out);
    }

    // The same for the class `desc` describes, and with `date`, as the list answers ItemByKeyDate:
    // of the records with that key active on the date, the one that starts latest (the first in
    // the list's order among those starting the same day).
    template <class P>
    static HRESULT KeptItemOfDesc(const RecordDesc& desc, P* parent, std::u16string_view key, const DATE* date,
                                  IKVTEntity** out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        parent->EnsureDsn();
        const std::string dsn = parent->GetDSN().GetString();
        std::string slot = Key(parent, dsn, desc, std::string(), 2);
        slot.append("\x1f*");
        const CRecordCollectionBase::FoldedKey folded(key);
        KeptLookups& kept = The();
        for (int pass = 0; pass < 2; ++pass) {
            // The kept records of that key, in the list's order (counted).
            std::vector<IKVTEntity*> matching;
            bool known = false, readable = false;
            {
                std::lock_guard<std::mutex> guard(kept.lock_);
                if (const Entry* e = kept.Current(slot, dsn, Tables(desc.table)); e && e->hasList) {
                    known = true;
                    readable = e->keys != nullptr;
                    for (std::size_t i = 0; readable && i < e->keys->keys.size(); ++i) {
                        if (e->keys->keys[i] != folded.View()) continue;
                        matching.push_back(e->list[i]);
                        e->list[i]->AddRef();
                        if (!date) break;
                    }
                }
            }
            if (known) {
                if (!readable) return S_FALSE;
                // Weighed outside the lock: the kept records are only read.
                IKVTEntity* best = nullptr;
                DATE bestStart = 0;
                for (IKVTEntity* item : matching) {
                    if (!date) {
                        best = item;
                        break;
                    }
                    LONG active = 0;
                    if (FAILED(item->get_IsActive(*date, &active)) || !active) continue;
                    DATE start = 0;
                    if (FAILED(item->get_KeyStartDate(&start))) start = 0;
                    if (!best || start > bestStart) {
                        best = item;
                        bestStart = start;
                    }
                }
                HRESULT hr = best ? CopyBelow(best, parent->Self(), out) : S_OK;
                for (IKVTEntity* item : matching) item->Release();
                return hr;
            }
            // Not kept (or no longer current): the list's own load keeps it, then it is asked again.
            IKVTCollection* list = nullptr;
            HRESULT hr = KeptList(parent, desc.progId, &list);
            if (FAILED(hr)) return hr;
            list->Release();
        }
        return S_FALSE;  // changed again while it was read: the caller asks a list
    }

    // Forgets every kept answer (a test's clean start).
    static void ForgetAll() {
        KeptLookups& kept = The();
        std::lock_guard<std::mutex> guard(kept.lock_);
        kept.Clear();
    }

    // Where a table stands: this process's writes to it through the framework and the data
    // source's changes made outside the framework. An answer read from the table holds while the
    // stamp taken before the read is the table's stamp now.
    struct Stamp {
        std::uint64_t writes = 0, outside = 0;
        bool operator==(const Stamp&) const = default;
    };
    static Stamp Now(const std::string& dsn, const char* table) {
        Stamp s;
        s.writes = vosk::voskole::TableWriteCount(table);
        // (the answers kept are records too, which load more of the set-up as they are used)
        s.outside = dsn.empty() ? 0 : vosk::voskole::TableWatch::For(table, true).OutsideChanges(CString(dsn.c_str()));
        return s;
    }

    // The most tables one kept answer is read from.
    static constexpr std::size_t kMaxTables = 4;

private:
    // The tables an answer is read from.
    struct Tables {
        std::array<const char*, kMaxTables> names{};
        std::size_t count = 0;
        explicit Tables(const char* table) : names{table}, count(1) {}
        explicit Tables(std::initializer_list<const char*> tables) {
            if (tables.size() == 0 || tables.size() > kMaxTables)
                throw std::length_error("a kept answer is read from 1 to 4 tables");
            for (const char* table : tables) names[count++] = table;
        }
    };
    // Where each of an answer's tables stands (see Now).
    struct Stamps {
        std::array<Stamp, kMaxTables> of{};
        bool operator==(const Stamps&) const = default;
    };
    static Stamps NowAll(const std::string& dsn, const Tables& tables) {
        Stamps s;
        for (std::size_t i = 0; i < tables.count; ++i) s.of[i] = Now(dsn, tables.names[i]);
        return s;
    }

    struct Entry {
        Stamps stamps;
        bool hasRows = false, hasRecord = false, hasList = false, hasAnswer = false;
        Rows rows;
        std::optional<std::string> answer;
        IKVTEntity* record = nullptr;   // counted; null when the question found none
        std::vector<IKVTEntity*> list;  // counted
        std::shared_ptr<const CRecordCollectionBase::KeyTable> keys;  // of list; null when unreadable
        void Reset() {
            if (record) record->Release();
            record = nullptr;
            for (IKVTEntity* item : list) item->Release();
            list.clear();
            keys.reset();
            rows.clear();
            answer.reset();
            hasRows = hasRecord = hasList = hasAnswer = false;
        }
    };
    // Kept questions are forgotten all at once beyond this many (a long-lived process that asks
    // about many dates).
    static constexpr std::size_t kMaxEntries = 20000;

    static KeptLookups& The() {
        static auto* kept = new KeptLookups;  // never destroyed: records may be released at exit
        return *kept;
    }
    static bool FirstOf(const Rows& rows, std::string* first) {
        if (rows.empty()) return false;
        if (first) *first = rows[0].empty() ? std::string() : rows[0][0];
        return true;
    }
    // The kept record of `question` for class `desc` below `parent` (counted; null when the
    // question found none), loaded by `load` and kept when it is not kept yet. Nobody changes it:
    // callers hand out copies or only read it.
    template <class P, class Load>
    static HRESULT KeptOriginal(const RecordDesc& desc, P* parent, const std::string& question, Load&& load,
                                IKVTEntity** found) {
        *found = nullptr;
        parent->EnsureDsn();
        const std::string dsn = parent->GetDSN().GetString();
        const char* table = desc.table;
        std::string key = Key(parent, dsn, desc, std::string(), 1 + question.size());
        key.append(1, '\x1e').append(question);
        KeptLookups& kept = The();
        {
            std::lock_guard<std::mutex> guard(kept.lock_);
            if (const Entry* e = kept.Current(key, dsn, Tables(table)); e && e->hasRecord) {
                *found = e->record;
                if (*found) (*found)->AddRef();
                return S_OK;
            }
        }
        const Stamps stamps = NowAll(dsn, Tables(table));
        HRESULT hr = load(found);
        if (FAILED(hr)) {
            if (*found) (*found)->Release();
            *found = nullptr;
            return hr;
        }
        std::lock_guard<std::mutex> guard(kept.lock_);
        Entry& e = kept.Slot(key);
        e.Reset();
        e.stamps = stamps;
        e.record = *found;
        if (*found) (*found)->AddRef();
        e.hasRecord = true;
        return S_OK;
    }
    // A copy of a kept record below `parent`, as a fresh load would hand it out: no caller changes
    // what the next one reads.
    static HRESULT CopyBelow(IKVTEntity* record, IKVTEntity* parent, IKVTEntity** out) {
        *out = nullptr;
        IKVTEntity* copy = nullptr;
        HRESULT hr = record->Clone(0, &copy);
        if (SUCCEEDED(hr)) hr = copy->put_Parent(parent);
        if (FAILED(hr)) {
            if (copy) copy->Release();
            return hr;
        }
        *out = copy;
        return S_OK;
    }
    // The question's key: the data source, the class, the parent's values of the class's parent
    // columns (what a load below the parent filters on; the parent keeps them per revision) and
    // the condition.
    // Made in one buffer with room for the caller's suffix (`room` characters).
    template <class P>
    static std::string Key(P* parent, const std::string& dsn, const RecordDesc& desc,
                           const std::string& where, std::size_t room = 0) {
        const std::string folded = parent->FoldedKeyTexts(desc.parentField, desc.parentField2);
        const std::size_t progId = std::strlen(desc.progId);
        std::string key;
        key.reserve(dsn.size() + progId + folded.size() + where.size() + 2 + room);
        key.append(dsn).append(1, '\x1f').append(desc.progId, progId).append(folded);
        key.append(1, '\x1f').append(where);
        return key;
    }
    // The entry of the question when its table has not changed since it was kept. An empty data
    // source cannot be watched: nothing is kept for it.
    const Entry* Current(const std::string& key, const std::string& dsn, const Tables& tables) {
        if (dsn.empty()) return nullptr;
        auto it = entries_.find(key);
        if (it == entries_.end()) return nullptr;
        if (!(it->second.stamps == NowAll(dsn, tables))) return nullptr;
        return &it->second;
    }
    Entry& Slot(const std::string& key) {
        if (entries_.size() >= kMaxEntries && !entries_.count(key)) Clear();
        return entries_[key];
    }
    void Clear() {
        for (auto& [key, e] : entries_) e.Reset();
        entries_.clear();
    }

    std::mutex lock_;
    // By question: one hash of the key, where a sorted map compared long keys that share the
    // data source and the start of the query several times per lookup.
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace vosk::components
