// Child records made from rows read before their list was asked for: a caller that reads the rows
// of several parents in one statement (a block for the parents it will load next) hands each
// parent its own rows, and the parent's list is made from them as the parent's own load of the
// list (ImplLoadCollection) would make it from the rows it read.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "outside/voskole/entitybase.h"
#include "outside/voskole/internal.h"

namespace vosk::voskole {

// A record of class `progId` in `mode` under `parent`, not loaded, as the parent's
// ImplLoadCollection makes the one that lists its records: its TableName and DefaultOrderBy say
// what the list reads.
HRESULT ChildPrototype(CKVTEntityBase& parent, const char* progId, LONG mode, IKVTEntity** out);

// The rows of `sql` (a query of every column of the prototype's table) on the prototype's data
// source, with their columns mapped to the class's fields as its own loads map them. Throws as a
// statement of the SQL layer throws.
void QueryChildRows(CKVTEntityBase& proto, const std::string& sql, const std::vector<sql::Value>& params,
                    RowData* rows);

// A new list of the prototype's class (`classId`, its ProgID) under the prototype's parent, one
// record per row of `rows` (taken), as the prototype's FillFilteredCollection makes it from the
// rows it reads.
HRESULT FillFromRows(CKVTEntityBase& proto, BSTR classId, RowData& rows, IKVTCollection** out);
// The same into the list `into` (empty, of the caller's class), as the prototype's
// FillFilteredCollection fills a list it is given.
HRESULT FillIntoFromRows(CKVTEntityBase& proto, BSTR classId, RowData& rows, IKVTCollection* into);

// The rows of `sql` for the prototype's class (a query as QueryChildRows takes), sent to the
// database now and read when asked for (sql::QueryAhead): a block for the next parents goes out
// while the caller works on the last ones, and costs a server no wait of its own. Its rows are
// those of the moment it was sent, whatever the connection does meanwhile. Throws as a statement
// of the SQL layer throws (a failure the query meets as it runs, at Read).
class ChildRowsAhead {
public:
    ChildRowsAhead(CKVTEntityBase& proto, const std::string& sql, const std::vector<sql::Value>& params);
    ~ChildRowsAhead();
    ChildRowsAhead(const ChildRowsAhead&) = delete;
    ChildRowsAhead& operator=(const ChildRowsAhead&) = delete;
    // Its rows, their columns mapped to the fields of the prototype's class as QueryChildRows maps
    // them (the map made as it was sent: the prototype need not outlive the send); once.
    void Read(RowData* rows);
    // The place of the column named `name` (letter case ignored) among its columns, or -1.
    int ColumnNamed(const char* name) const;

private:
    std::unique_ptr<sql::RowStream> stream_;
    std::shared_ptr<const ColumnMap> map_;
    std::vector<std::string> names_;
};

}  // namespace vosk::voskole
