// The compiled form of a script: expressions and statements as a tree whose names are bound, once,
// to local slots, class members or global entries. A script is parsed and bound once per
// ParseScriptText; running it never looks at the source text again.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/script/value.h"

namespace vosk::script {

struct ProcDef;
struct ClassDef;
struct GlobalEntry;
struct Builtin;

enum class ExprKind { Literal, Name, Member, Call, Binary, Negate, Not, New, Me, Paren, Missing };

struct Expr {
    ExprKind kind;
    int line = 0, col = 0;
    int height = 1;  // depth of the tree below and including this node (bounded by the parser)
    explicit Expr(ExprKind k) : kind(k) {}
    virtual ~Expr() = default;
};
using ExprPtr = std::unique_ptr<Expr>;

struct ELiteral : Expr {
    Value value;
    ELiteral() : Expr(ExprKind::Literal) {}
};

// How a name was bound. Locals and class members are bound when the script is compiled; other
// names at their first use, and the binding is kept while it stays valid.
enum class Bind { Unbound, Local, Member, Global, Builtin, Item, ItemMember };

struct EName : Expr {
    std::u16string name;
    std::u16string lname;  // lower case, for lookups
    Bind bind = Bind::Unbound;
    int slot = -1;  // local slot or member index
    GlobalEntry* global = nullptr;
    const Builtin* builtin = nullptr;
    IDispatch* item = nullptr;  // borrowed from the engine's named items
    DISPID dispid = 0;
    const ProcDef* owner = nullptr;  // procedure the name appears in (null at top level)
    const ClassDef* cls = nullptr;
    EName() : Expr(ExprKind::Name) {}
};

struct EMember : Expr {
    ExprPtr object;  // null: the object of the enclosing With
    std::u16string name;
    // The member's dispatch number for the last type of object seen here, so that a call site
    // asks GetIDsOfNames once per type. The type is the object's ITypeInfo (held, so that its
    // address names that type only); objects without type information are asked every time.
    ITypeInfo* cachedType = nullptr;
    DISPID cachedId = 0;
    EMember() : Expr(ExprKind::Member) {}
    ~EMember() override;
};

struct ECall : Expr {
    ExprPtr target;
    std::vector<ExprPtr> args;
    bool parens = false;
    ECall() : Expr(ExprKind::Call) {}
};

struct EBinary : Expr {
    Op op;
    ExprPtr l, r;
    EBinary() : Expr(ExprKind::Binary) {}
};

struct EUnary : Expr {
    ExprPtr operand;
    explicit EUnary(ExprKind k) : Expr(k) {}
};

struct ENew : Expr {
    std::u16string className;
    ENew() : Expr(ExprKind::New) {}
};

enum class StmtKind {
    Assign,
    Call,
    If,
    Select,
    For,
    ForEach,
    Do,
    Dim,
    ReDim,
    Const,
    Erase,
    OnError,
    Exit,
    With,
    Nop,
};

struct Stmt {
    StmtKind kind;
    int line = 0, col = 0;
    explicit Stmt(StmtKind k) : kind(k) {}
    virtual ~Stmt() = default;
};
using StmtPtr = std::unique_ptr<Stmt>;
using Block = std::vector<StmtPtr>;

struct SAssign : Stmt {
    ExprPtr target, value;
    bool set = false;
    SAssign() : Stmt(StmtKind::Assign) {}
};
struct SCall : Stmt {
    ExprPtr call;
    SCall() : Stmt(StmtKind::Call) {}
};
struct SIf : Stmt {
    std::vector<std::pair<ExprPtr, Block>> branches;
    Block otherwise;
    SIf() : Stmt(StmtKind::If) {}
};
struct CaseItem {
    enum Kind { Value, Range, Is } kind = Value;
    Op op = Op::Eq;
    ExprPtr a, b;
};
struct SSelect : Stmt {
    ExprPtr subject;
    struct Case {
        std::vector<CaseItem> items;
        Block body;
    };
    std::vector<Case> cases;
    bool hasElse = false;
    Block otherwise;
    SSelect() : Stmt(StmtKind::Select) {}
};
struct SFor : Stmt {
    ExprPtr var, from, to, step;
    Block body;
    SFor() : Stmt(StmtKind::For) {}
};
struct SForEach : Stmt {
    ExprPtr var, collection;
    Block body;
    SForEach() : Stmt(StmtKind::ForEach) {}
};
struct SDo : Stmt {
    ExprPtr cond;  // may be null (endless)
    bool testFirst = true;
    bool until = false;
    Block body;
    SDo() : Stmt(StmtKind::Do) {}
};
struct DimItem {
    std::unique_ptr<EName> target;
    std::vector<ExprPtr> dims;
    bool isArray = false;  // Dim a() or Dim a(n)
};
struct SDim : Stmt {
    std::vector<DimItem> items;
    bool preserve = false;  // ReDim Preserve
    explicit SDim(StmtKind k) : Stmt(k) {}
};
struct SConst : Stmt {
    std::vector<std::pair<std::unique_ptr<EName>, ExprPtr>> items;
    SConst() : Stmt(StmtKind::Const) {}
};
struct SErase : Stmt {
    ExprPtr target;
    SErase() : Stmt(StmtKind::Erase) {}
};
struct SOnError : Stmt {
    bool resumeNext = false;
    SOnError() : Stmt(StmtKind::OnError) {}
};
enum class ExitKind { Do, For, Sub, Function, Property };
struct SExit : Stmt {
    ExitKind what;
    SExit() : Stmt(StmtKind::Exit) {}
};
struct SWith : Stmt {
    ExprPtr object;
    Block body;
    SWith() : Stmt(StmtKind::With) {}
};

enum class ProcKind { Sub, Function, PropertyGet, PropertyLet, PropertySet };

struct Param {
    std::u16string name;
    bool byRef = true;
    bool isArray = false;
};

struct ProcDef {
    std::u16string name;
    ProcKind kind = ProcKind::Sub;
    std::vector<Param> params;
    std::vector<std::u16string> locals;  // lower-case; params first, then (for functions) the result
    std::unordered_map<std::u16string, int> localIndex;
    int resultSlot = -1;
    bool isPublic = true;
    bool isDefault = false;
    Block body;
    int line = 0;
    const ClassDef* cls = nullptr;
    bool optionExplicit = false;

    int addLocal(const std::u16string& lname) {
        auto it = localIndex.find(lname);
        if (it != localIndex.end()) return it->second;
        int i = static_cast<int>(locals.size());
        locals.push_back(lname);
        localIndex.emplace(lname, i);
        return i;
    }
};

// One member of a class: a field, or the procedures that share one name.
struct ClassMember {
    std::u16string name;
    bool isPublic = true;
    int field = -1;  // index in the instance's fields, or -1
    bool fieldIsArray = false;
    std::vector<std::int32_t> fieldDims;
    const ProcDef* method = nullptr;  // Sub or Function
    const ProcDef* get = nullptr;
    const ProcDef* let = nullptr;
    const ProcDef* set = nullptr;
};

struct ClassDef {
    std::u16string name;
    std::vector<ClassMember> members;  // DISPID = index + 1
    std::unordered_map<std::u16string, int> memberIndex;
    int fieldCount = 0;
    std::vector<std::unique_ptr<ProcDef>> procs;
    const ProcDef* initialize = nullptr;
    const ProcDef* terminate = nullptr;
    int defaultMember = -1;

    ClassMember& member(const std::u16string& name) {
        auto l = Lower(name);
        auto it = memberIndex.find(l);
        if (it != memberIndex.end()) return members[static_cast<std::size_t>(it->second)];
        memberIndex.emplace(l, static_cast<int>(members.size()));
        members.push_back({});
        members.back().name = name;
        return members.back();
    }
    const ClassMember* find(const std::u16string& lname) const {
        auto it = memberIndex.find(lname);
        return it == memberIndex.end() ? nullptr : &members[static_cast<std::size_t>(it->second)];
    }
};

// The result of compiling one text: its procedures, classes, global declarations and the
// top-level code to run.
struct Program {
    std::vector<std::unique_ptr<ProcDef>> procs;
    std::vector<std::unique_ptr<ClassDef>> classes;
    std::vector<std::pair<std::u16string, bool>> globals;  // declared variables (name, is array)
    Block code;
    ProcDef* scope = nullptr;  // for Execute/Eval text: the procedure whose locals it may see
    bool optionExplicit = false;
    bool isExpression = false;
    ExprPtr expression;
    std::u16string itemName;  // the named item the text belongs to, if any
    int lineBase = 0;
};

struct ParseOptions {
    bool expression = false;  // the text is one expression (Eval, SCRIPTTEXT_ISEXPRESSION)
    int lineBase = 0;
    const ProcDef* scope = nullptr;  // Execute/Eval inside a procedure
    const ClassDef* cls = nullptr;
    bool optionExplicit = false;
};

// Compiles a text; throws ScriptError (compile = true) with its line and column.
std::unique_ptr<Program> Compile(std::u16string_view text, const ParseOptions& opts);

}  // namespace vosk::script
