// T-SQL schema statements written as PostgreSQL DDL (pg_schema.h).
#include "platform/sql/pg_schema.h"

#include <cctype>

#include "platform/sql/sql.h"

namespace vosk::sql::detail {

namespace {

[[noreturn]] void Unsupported(const std::string& what) {
    throw Error(40000, "42000", "The statement uses '" + what + "', which this database does not support.");
}

// "varchar(20)" → base "varchar", size "(20)".
void SplitType(const std::string& type, std::string* base, std::string* size) {
    auto open = type.find('(');
    *base = type.substr(0, open);
    while (!base->empty() && base->back() == ' ') base->pop_back();
    *size = open == std::string::npos ? "" : type.substr(open);
}

// A column's DEFAULT: the literals and functions the schema uses.
std::string DefaultSql(const Expr& e, const std::string& pgType) {
    switch (e.kind) {
        case Expr::Null:
            return "NULL";
        case Expr::Integer:
        case Expr::Number:
            return e.text;
        case Expr::String: {
            std::string q = "'";
            for (char c : e.text) {
                if (c == '\'') q += '\'';
                q += c;
            }
            return q + "'::" + pgType;
        }
        case Expr::Unary:
            if (e.text == "-" && e.args.size() == 1 &&
                (e.args[0]->kind == Expr::Integer || e.args[0]->kind == Expr::Number))
                return "-" + e.args[0]->text;
            break;
        case Expr::Func: {
            std::string f = Lower(e.text);
            if (e.args.empty() && (f == "getdate" || f == "current_timestamp" || f == "sysdatetime"))
                return "LOCALTIMESTAMP(3)";
            if (e.args.empty() && f == "newid") return "vosk_newid()::" + pgType;
            break;
        }
        default:
            break;
    }
    Unsupported("DEFAULT " + e.text);
}

}  // namespace

std::string PgName(const std::string& name) {
    std::string q = "\"";
    for (char c : Lower(name)) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

bool IsTextType(const std::string& tsqlType) {
    std::string base, size;
    SplitType(Lower(tsqlType), &base, &size);
    return base == "varchar" || base == "nvarchar" || base == "char" || base == "nchar" || base == "text" ||
           base == "ntext" || base == "character varying" || base == "character";
}

std::string PgTypeOf(const std::string& tsqlType) {
    std::string base, size;
    SplitType(Lower(tsqlType), &base, &size);
    if (base == "int" || base == "integer") return "integer";
    if (base == "bigint") return "bigint";
    // (a tinyint is a smallint of 0 to 255: db/postgres/050_values.sql)
    if (base == "tinyint") return "tinyint";
    if (base == "smallint" || base == "bit") return "smallint";
    if (base == "float" || base == "double precision") return "double precision";
    if (base == "real") return "real";
    if (base == "decimal" || base == "numeric") return "numeric" + (size.empty() ? "(18,0)" : size);
    if (base == "money") return "numeric(19,4)";
    if (base == "smallmoney") return "numeric(10,4)";
    if (base == "datetime" || base == "smalldatetime" || base == "datetime2") return "timestamp(3)";
    if (base == "date") return "date";
    // a text of the case-blind collation (db/postgres), as the layer's columns on a file take
    // any text a caller stores there and compare GUIDs without case
    if (base == "uniqueidentifier") return "uniqueidentifier";
    if (base == "varbinary" || base == "binary" || base == "image") return "bytea";
    // SQL Server's row version (timestamp, rowversion) is no date: a binary the layer never fills
    if (base == "timestamp" || base == "rowversion") return "bytea";
    // a bare varchar, max and text take any length, as the layer's do on SQLite
    if (base == "varchar" || base == "nvarchar" || base == "character varying")
        return (size.empty() || size == "(max)" ? std::string("text") : "varchar" + size) + " COLLATE vosk_ci";
    if (base == "char" || base == "nchar" || base == "character") return "char" + size + " COLLATE vosk_ci";
    if (base == "text" || base == "ntext") return "text COLLATE vosk_ci";
    Unsupported("type " + tsqlType);
}

std::string PgSchemaWriter::IndexColumn(const std::string& table, const std::string& column) const {
    auto t = tables_.find(Lower(table));
    if (t != tables_.end()) {
        auto c = t->second.find(Lower(column));
        // A GUID is a case-blind text here, compared as texts are (without trailing blanks and
        // case): its index is on that same expression, or no equality by GUID could use it.
        if (c != t->second.end() && (IsTextType(c->second) || Lower(c->second) == "uniqueidentifier"))
            return padded_ ? "(CAST(" + PgName(column) + " AS bpchar) COLLATE vosk_ci)"
                           : "(vosk_rtrim(" + PgName(column) + ") COLLATE vosk_ci)";
    }
    return PgName(column);
}

void PgSchemaWriter::Know(const std::string& table, const std::vector<ColumnInfo>& columns) {
    auto& known = tables_[Lower(table)];
    for (const auto& c : columns) known[Lower(c.name)] = c.type;
}

std::vector<std::string> PgSchemaWriter::Write(const Stmt& s, bool temporary) {
    std::vector<std::string> out;
    // index names are per table in T-SQL and per schema here: the table's name goes in front,
    // as the interpreter looks an index up by ("table_index")
    auto indexName = [](const std::string& table, const std::string& name) {
        return PgName(Lower(table) + "_" + Lower(name));
    };
    auto columnSql = [&](const ColumnDef& c, bool inKey) {
        std::string pgType = PgTypeOf(c.type);
        std::string sql = PgName(c.name) + " " + pgType;
        if (c.identity) sql += " GENERATED BY DEFAULT AS IDENTITY";
        // key columns take no NULL (Msg 515)
        if (c.notNull || c.primaryKey || inKey) sql += " NOT NULL";
        if (c.defaultValue) {
            std::string bare = pgType.substr(0, pgType.find(" COLLATE"));
            sql += " DEFAULT " + DefaultSql(*c.defaultValue, bare);
        }
        return sql;
    };
    auto keyIndex = [&](const std::string& table, const std::string& name, const std::vector<std::string>& cols,
                        bool unique) {
        std::string sql = std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX " + indexName(table, name) +
                          " ON " + PgName(table) + " (";
        // NULL first, as the translator orders (SQL Server's order): an ascending ORDER BY of the
        // key's columns is then the index's own order, a descending one its order backwards.
        for (std::size_t i = 0; i < cols.size(); ++i)
            sql += (i ? ", " : "") + IndexColumn(table, cols[i]) + (padded_ ? " NULLS FIRST" : "");
        return sql + ")";
    };
    switch (s.kind) {
        case Stmt::CreateTable:
        case Stmt::DeclareTable: {
            auto& columns = tables_[Lower(s.table)];
            columns.clear();
            const bool temp = s.temp || temporary || s.kind == Stmt::DeclareTable || s.table[0] == '#';
            std::string sql = std::string("CREATE ") + (temp ? "TEMPORARY " : "") + "TABLE " + PgName(s.table) + " (";
            std::vector<std::string> key = s.primaryKey;
            for (std::size_t i = 0; i < s.columnDefs.size(); ++i) {
                const ColumnDef& c = s.columnDefs[i];
                columns[Lower(c.name)] = c.type;
                bool inKey = false;
                for (const auto& k : s.primaryKey) inKey = inKey || Lower(k) == Lower(c.name);
                sql += (i ? ", " : "") + columnSql(c, inKey);
                if (c.primaryKey) key = {c.name};
            }
            // A vacuum leaves a table its emptied pages: a table whose rows live only inside a
            // transaction (notes taken during a commit) would otherwise shrink to a page at each
            // vacuum, and a statement kept prepared and planned just then would scan it whole for
            // its key, however many pages of dead rows it grew again, until its next planning.
            out.push_back(sql + ")" + (temp ? "" : " WITH (vacuum_truncate = false)"));
            if (!key.empty()) out.push_back(keyIndex(s.table, "pk", key, true));
            int n = 0;
            for (const auto& c : s.columnDefs)
                if (c.unique && !c.primaryKey) out.push_back(keyIndex(s.table, "uq" + std::to_string(++n), {c.name}, true));
            for (const auto& u : s.uniqueKeys) out.push_back(keyIndex(s.table, "uq" + std::to_string(++n), u, true));
            return out;
        }
        case Stmt::CreateIndex:
            out.push_back(keyIndex(s.table, s.name, s.columns, s.unique));
            return out;
        case Stmt::AlterTable:
            if (s.objectKind == "fillfactor") {
                // the table's new pages are filled so far (the rows already written stay), so
                // that an update of a column no index holds writes its row's new version on the
                // same page with no new index entries
                out.push_back("ALTER TABLE " + PgName(s.table) + " SET (fillfactor = " + s.name + ")");
                return out;
            }
            if (s.objectKind != "add") Unsupported("ALTER TABLE " + s.objectKind);
            for (const auto& c : s.columnDefs) {
                tables_[Lower(s.table)][Lower(c.name)] = c.type;
                out.push_back("ALTER TABLE " + PgName(s.table) + " ADD COLUMN " + columnSql(c, false));
            }
            return out;
        case Stmt::Drop:
            if (s.objectKind == "table") {
                tables_.erase(Lower(s.table));
                out.push_back(std::string("DROP TABLE ") + (s.ifExists ? "IF EXISTS " : "") + PgName(s.table));
            } else if (s.objectKind == "index") {
                out.push_back(std::string("DROP INDEX ") + (s.ifExists ? "IF EXISTS " : "") + indexName(s.table, s.name));
            } else {
                Unsupported("DROP " + s.objectKind);
            }
            return out;
        case Stmt::Nothing:
            return out;
        default:
            Unsupported("this statement in a schema");
    }
}

}  // namespace vosk::sql::detail
