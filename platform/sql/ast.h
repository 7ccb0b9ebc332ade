// The T-SQL the layer understands, as a tree: tokens, expressions, queries and the statements
// of a batch. The parser (parser.cpp) builds it; the translator (translate.cpp) writes the
// query parts as SQLite SQL and the interpreter (engine.cpp) runs the control flow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vosk::sql::detail {

// A node's identity for the caches that keep what was derived from it (the translations of
// its SQL). A freed node's address is soon taken by a node of another batch, so an address
// would hand that node the translation of the one before; a serial is never given twice.
// A copied node is a node of its own and draws a serial of its own.
struct NodeId {
    std::uint64_t value = Next();
    NodeId() = default;
    NodeId(const NodeId&) : value(Next()) {}
    NodeId& operator=(const NodeId&) { return *this; }
    static std::uint64_t Next();
};

struct Token {
    enum Kind { End, Name, QuotedName, Variable, String, Number, Punct, Param };
    Kind kind = End;
    std::string text;  // names as written (quotes removed); strings unescaped; punctuation as is
    size_t pos = 0;    // offset in the batch text
    int line = 1;
};

std::vector<Token> Tokenize(const std::string& text);
// Case-insensitive comparison of a name token with a keyword.
bool Is(const Token& t, const char* keyword);
std::string Lower(std::string s);

struct Select;

struct Expr {
    enum Kind {
        Null,
        Integer,
        Number,
        String,
        Column,
        Var,
        Param,
        Star,
        Unary,
        Binary,
        Func,
        Case,
        Cast,
        Subquery,
        Exists,
        In,
        Between,
        Like,
        IsNull
    };
    Kind kind = Null;
    NodeId id;
    std::string text;                // literal text, variable name, operator, function name
    std::vector<std::string> parts;  // a column's qualifiers and name; a function's schema
    std::vector<std::unique_ptr<Expr>> args;
    std::unique_ptr<Select> sub;
    bool distinct = false;    // COUNT(DISTINCT …)
    bool negated = false;     // NOT IN / NOT LIKE / NOT BETWEEN / IS NOT NULL / NOT EXISTS
    bool hasElse = false;     // CASE
    bool hasOperand = false;  // simple CASE x WHEN …
    std::string type;         // CAST/CONVERT target type, lower case ("varchar(20)")
    int param = 0;            // index of a '?' marker
    // A literal written in the batch: the offset of its token (npos for literals the parser made
    // itself, a folded sign or a converted number). `slot` >= 0: the literal is read from the
    // run's literal values instead of its text (a statement cached by its shape).
    std::size_t litPos = std::string::npos;
    int slot = -1;
    // f(…) OVER (PARTITION BY … ORDER BY …)
    bool over = false;
    std::vector<std::unique_ptr<Expr>> partition;
    std::vector<std::unique_ptr<Expr>> overOrder;
    std::vector<bool> overDesc;
    // Height of the tree below this node (1 for a leaf); the parser refuses trees too tall for
    // the translator, SQLite and the recursive destructor alike.
    int depth = 1;
};
using ExprP = std::unique_ptr<Expr>;

struct TableRef {
    // Join: a bracketed join "(a JOIN b ON …)" whose tables are `nested`. Values: a table value
    // constructor "(VALUES (…), (…)) AS v (x, y)" whose rows are `values`.
    enum Kind { Table, Subquery, Function, Join, Values };
    Kind kind = Table;
    std::string name;  // table, view, temp table (#x) or table variable (@x)
    std::string alias;
    std::unique_ptr<Select> sub;
    std::vector<ExprP> args;
    std::string join;  // "" first or comma, "INNER", "LEFT", "RIGHT", "FULL", "CROSS"
    ExprP on;
    std::vector<std::string> columnAliases;  // AS v (x, y) of a derived table
    // A table hint's INDEX(name) or INDEX = name: the index the statement reads the table by
    // (SQLite, which plans without statistics, is held to it; PostgreSQL plans by its own)
    std::string index;
    std::vector<TableRef> nested;
    std::vector<std::vector<std::unique_ptr<Expr>>> values;
};

struct SelectItem {
    ExprP expr;  // null for * and t.*
    std::string alias;
    std::string assignVar;  // SELECT @v = expr
    bool star = false;
    std::string starQualifier;
};

struct OrderItem {
    ExprP expr;
    bool desc = false;
};

struct Select {
    bool distinct = false;
    ExprP top;
    std::vector<SelectItem> items;
    std::string intoTable;
    std::vector<TableRef> from;
    ExprP where;
    std::vector<ExprP> groupBy;
    ExprP having;
    std::vector<OrderItem> orderBy;
    // UNION [ALL] / EXCEPT / INTERSECT parts that follow, in order.
    std::vector<std::pair<std::string, std::unique_ptr<Select>>> compounds;
    // OPTION (MAXRECURSION n) of the statement: levels a recursive common table expression may
    // take (-1: not given, SQL Server's default of 100; 0: no limit).
    int maxRecursion = -1;
};

struct ColumnDef {
    std::string name;
    std::string type;  // lower case, with its size: "varchar(20)", "decimal(9,2)"
    bool notNull = false;
    bool primaryKey = false;
    bool unique = false;
    bool identity = false;
    ExprP defaultValue;
};

struct ProcParam {
    std::string name;  // lower case, without '@'
    std::string type;
    ExprP defaultValue;
    bool output = false;
};

// WITH name [(columns)] AS (query) before a statement.
struct Cte {
    std::string name;
    std::vector<std::string> columns;
    std::unique_ptr<Select> query;
};

struct Stmt;
using StmtP = std::unique_ptr<Stmt>;

struct Stmt {
    enum Kind {
        Select,
        Insert,
        Update,
        Delete,
        Declare,
        DeclareCursor,
        DeclareTable,
        Set,
        SetOption,
        If,
        While,
        Block,
        BeginTran,
        CommitTran,
        RollbackTran,
        SaveTran,
        Open,
        Fetch,
        Close,
        Deallocate,
        Exec,
        Return,
        Print,
        Break,
        Continue,
        Raiserror,
        CreateTable,
        CreateView,
        CreateIndex,
        CreateProc,
        CreateFunction,
        Drop,
        AlterTable,
        Truncate,
        TryCatch,
        Throw,
        Nothing
    };
    Kind kind = Nothing;
    NodeId id;
    int line = 1;
    std::string source;  // the statement's text (procedures, views, functions keep it)
    // Where a statement of the batch's top level lies in the batch text: from its first token to
    // the next statement's (or the end), in characters and in the batch's tokens.
    std::size_t spanFrom = 0, spanTo = 0;
    std::size_t tokenFrom = 0, tokenTo = 0;

    std::vector<Cte> ctes;  // WITH … before a Select/Insert/Update/Delete
    // Select / Insert / Update / Delete / DeclareCursor / view / inline function
    std::unique_ptr<vosk::sql::detail::Select> query;
    std::string table;                       // Insert/Update/Delete target, Create/Drop/Alter/Truncate name
    std::string targetAlias;                 // UPDATE alias SET … / DELETE alias FROM …
    std::vector<std::string> columns;        // INSERT columns, UPDATE SET columns, index columns
    std::vector<std::vector<ExprP>> values;  // INSERT VALUES rows
    std::vector<ExprP> setValues;            // UPDATE SET values
    bool defaultValues = false;
    std::unique_ptr<Stmt> execSource;  // INSERT … EXEC

    // Declare / Set / Fetch / Exec / Return / Print / If / While
    struct VarDecl {
        std::string name;
        std::string type;
        ExprP init;
    };
    std::vector<VarDecl> vars;
    std::string name;                   // variable of SET, cursor name, procedure name, option name
    ExprP expr;                         // SET value, IF/WHILE condition, RETURN value, PRINT text, TOP n,
                                        // a filtered index's condition
    std::vector<ExprP> args;            // EXEC/RAISERROR arguments
    std::vector<std::string> argNames;  // EXEC named arguments ("" when positional)
    std::vector<bool> argOutput;
    bool returnsValue = false;          // {? = call …}
    std::string fetchDirection;         // NEXT, PRIOR, FIRST, LAST
    std::vector<std::string> intoVars;  // FETCH … INTO
    StmtP thenStmt, elseStmt;           // IF, WHILE body
    std::vector<StmtP> body;            // BEGIN … END, procedure body

    // DDL
    std::string objectKind;  // DROP TABLE/VIEW/PROCEDURE/FUNCTION/INDEX; ALTER TABLE ADD/DROP
    bool ifExists = false;
    bool unique = false;
    std::vector<ColumnDef> columnDefs;
    std::vector<std::string> primaryKey;  // table PRIMARY KEY (…)
    std::vector<std::vector<std::string>> uniqueKeys;
    std::vector<ProcParam> params;
    std::string returnType;  // scalar function
    bool tableFunction = false;
    bool temp = false;  // #table
};

// Parses a whole batch. Throws Error (102, "Incorrect syntax near …") on a construct it
// does not understand.
std::vector<StmtP> ParseBatch(const std::string& text);
// The same, from the text's tokens (Tokenize's, unchanged).
std::vector<StmtP> ParseBatch(const std::string& text, const std::vector<Token>& tokens);
// The same, each statement handed to `take` as soon as it is parsed, so that a caller that
// keeps only some of them never holds the whole batch's trees. A syntax error is thrown once
// the statements before it were handed over.
void ParseBatchEach(const std::string& text, const std::vector<Token>& tokens,
                    const std::function<void(StmtP)>& take);
// Parses one expression (for CHECK, DEFAULT and tests).
ExprP ParseExpression(const std::string& text);

}  // namespace vosk::sql::detail
