// The interpreter: global state of one engine, frames of running procedures, class instances
// and the calls between script code and host objects.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/script/ast.h"

namespace vosk::script {

class Runtime;
struct Frame;

struct GlobalEntry {
    enum Kind { Var, Const, Proc, Class } kind = Var;
    std::u16string name;
    Value value;
    const ProcDef* proc = nullptr;
    const ClassDef* cls = nullptr;
    bool isPublic = true;
};

// A built-in function. Arguments arrive evaluated, by value.
struct Builtin {
    const char16_t* name;
    int minArgs;
    int maxArgs;
    Value (*fn)(Runtime& rt, std::vector<Value>& args);
    bool statementOnly = false;  // a procedure with no value (Randomize): its value asked is 13
};
const Builtin* FindBuiltin(const std::u16string& lname);

// What the interpreter asks of its engine: named items and their global members, and the
// user-interface calls that have no screen here.
class HostServices {
public:
    virtual ~HostServices() = default;
    // A named item visible by its name (not AddRef'd; the engine keeps it), or null.
    virtual IDispatch* namedItem(const std::u16string& lname) = 0;
    // A global member of a named item: its object (not AddRef'd) and DISPID.
    virtual bool globalMember(const std::u16string& name, IDispatch** obj, DISPID* id) = 0;
    // MsgBox and InputBox.
    virtual Value msgBox(std::vector<Value>& args) = 0;
    virtual Value inputBox(std::vector<Value>& args) = 0;
};

// Holds an array still while one of its elements is bound to a ByRef parameter: ReDim, Erase
// and assignment of the whole array refuse it (error 10) until the call returns.
struct ArrayLock {
    Array* a = nullptr;
    ArrayLock() = default;
    explicit ArrayLock(Array* p) : a(p) { ++a->locks; }
    ArrayLock(ArrayLock&& o) noexcept : a(o.a) { o.a = nullptr; }
    ArrayLock& operator=(ArrayLock&& o) noexcept {
        if (this != &o) {
            release();
            a = o.a;
            o.a = nullptr;
        }
        return *this;
    }
    ~ArrayLock() { release(); }
    void release() {
        if (a) --a->locks;
        a = nullptr;
    }
};

// An argument on its way into a script procedure: a value, or a variable to bind ByRef.
struct Arg {
    Value value;
    Value* ref = nullptr;
    bool missing = false;
    ArrayLock lock;
};

// A running procedure (or top-level code).
struct Frame {
    const ProcDef* proc = nullptr;
    std::vector<Value> storage;
    std::vector<Value*> slots;
    IDispatch* me = nullptr;  // the class instance of a method (a ClassInstance)
    struct ClassInstance* inst = nullptr;
    bool resumeNext = false;
    bool optionExplicit = false;
    std::unique_ptr<std::unordered_map<std::u16string, Value>> dynamic;  // implicit locals
    std::vector<Value> with;
};

struct ClassInstance;

// The Err object's state.
struct ErrState {
    std::int32_t number = 0;
    std::u16string description;
    std::u16string source;
    std::u16string helpFile;
    std::int32_t helpContext = 0;
};

enum class Flow { Normal, ExitDo, ExitFor, ExitProc };

class Runtime : public std::enable_shared_from_this<Runtime> {
public:
    explicit Runtime(HostServices* host);
    ~Runtime();

    HostServices* host;
    std::unordered_map<std::u16string, std::unique_ptr<GlobalEntry>> globals;
    std::vector<std::unique_ptr<GlobalEntry>> retired;  // globals after Close
    std::vector<std::unique_ptr<Program>> programs;
    ErrState err;
    IDispatch* errObject = nullptr;
    Frame* current = nullptr;
    int depth = 0;
    bool closed = false;
    std::atomic<bool> interrupted{false};  // set from any thread: the running script stops
    // The host's time limit of one call into the engine (0: none) and the deadline of the call
    // in progress; checkInterrupt reads the clock once every few dozen statements.
    std::uint32_t timeLimitMs = 0;
    std::chrono::steady_clock::time_point deadline;
    std::uint32_t ticks = 0;
    std::uint32_t rndSeed = 0x50000;
    float lastRnd = 0x50000 / 16777216.0f;  // Rnd(0) before any Rnd: the starting seed's number
    const ECall* statementCall = nullptr;   // the call a Call statement is making, if any

    // Adds a compiled text's procedures, classes and global variables to the global scope.
    void declare(Program& prog);
    // Runs a compiled text's top-level code.
    void run(Program& prog);
    // Evaluates a compiled expression at top level.
    Value evaluate(Program& prog);
    // Forgets all state (Close): globals are released, so that instances' terminators run now.
    void clear();

    // Calls a procedure with arguments.
    Value callProc(const ProcDef* proc, ClassInstance* me, std::vector<Arg>& args);
    // A global procedure by name, for the engine's dispatch object.
    GlobalEntry* findGlobal(const std::u16string& lname);

    // Execute, ExecuteGlobal and Eval run in the calling frame's scope.
    void execute(const std::u16string& code, bool global);
    Value eval(const std::u16string& code);

    // Creates an instance of a script class.
    Value newInstance(const ClassDef* cls);

    // Calls on objects, script classes and host objects alike.
    Value invoke(IDispatch* obj, const std::u16string& name, WORD flags, std::vector<Arg>& args,
                 const Value* put = nullptr);
    Value invokeId(IDispatch* obj, DISPID id, WORD flags, std::vector<Arg>& args, const Value* put = nullptr,
                   std::u16string_view name = {});
    // A call at a member-access site, through the site's cached dispatch number.
    Value invokeAt(IDispatch* obj, EMember& site, WORD flags, std::vector<Arg>& args, const Value* put = nullptr);

    // Members of script class instances; external callers see only public members.
    Value memberGet(ClassInstance* inst, int index, std::vector<Arg>& args, bool external);
    void memberPut(ClassInstance* inst, int index, std::vector<Arg>& args, Value v, bool set, bool external);

    // Starts the time limit's clock for a call from the host.
    void startClock();
    // Throws the uncatchable error that ends a script another thread interrupted or one that ran
    // past its time limit.
    void checkInterrupt();

    // Exec of statements and expressions.
    Flow execBlock(const Block& b, Frame& f);
    Flow exec(const Stmt& s, Frame& f);
    Value eval(const Expr& e, Frame& f);

private:
    Value evalName(EName& n, Frame& f);
    Value evalCall(ECall& c, Frame& f);
    Value evalMember(EMember& m, Frame& f, std::vector<Arg>* args);
    // `declare`: the name is being declared (Dim, ReDim), which Option Explicit allows.
    Value* varRef(const Expr& e, Frame& f, bool create, bool declare = false);
    Value* elementRef(const Expr& e, Frame& f);
    void assign(const Expr& target, Value v, bool set, Frame& f);
    void bind(EName& n, Frame& f);
    std::vector<Arg> evalArgs(std::vector<ExprPtr>& args, Frame& f, bool byRefWanted);
    Value indexValue(const Value& v, std::vector<Arg>& args, std::u16string_view name);
    Value callGlobalEntry(GlobalEntry* g, std::vector<Arg>& args, EName& n);
    void dim(const DimItem& item, Frame& f, bool redim, bool preserve);
    Flow forEach(const SForEach& s, Frame& f);
    Flow forLoop(const SFor& s, Frame& f);
    IDispatch* withObject(Frame& f, int line, int col);
    void setErr(const ScriptError& e);
    bool headerFailed(Frame& f, const Stmt& s, const std::function<void()>& header);
};

// A script class instance, seen from outside as IDispatch.
struct ClassInstance final : IDispatch {
    static const IID iid;
    std::atomic<ULONG> refs{1};
    std::shared_ptr<Runtime> rt;
    const ClassDef* cls;
    std::vector<Value> fields;
    bool terminated = false;

    ClassInstance(std::shared_ptr<Runtime> r, const ClassDef* c);
    static ClassInstance* From(IDispatch* d);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override;
    HRESULT GetTypeInfoCount(UINT* pctinfo) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override;
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* ei,
                   UINT* argErr) override;
};

// Reads an object's default property (DISPID_VALUE).
Value InvokeDefault(IDispatch* obj);
// Turns a failed call's HRESULT and exception information into a runtime error.
[[noreturn]] void ThrowHResult(HRESULT hr, EXCEPINFO* ei, std::u16string_view name = {});
// Fills EXCEPINFO from a runtime error.
void FillExcepInfo(const ScriptError& e, EXCEPINFO* ei);
// Calls a script procedure with DISPPARAMS from outside (arguments in reverse order).
HRESULT InvokeProc(Runtime& rt, const ProcDef* proc, ClassInstance* me, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* ei);

// Creates the Err object of a runtime.
IDispatch* MakeErrObject(Runtime& rt);

}  // namespace vosk::script
