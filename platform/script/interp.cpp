// The interpreter proper: statements, expressions, name lookup, procedure calls and the calls on
// script class instances and host objects.
#include <cmath>
#include <functional>
#include <new>
#include <stdexcept>

#include "platform/com/enumvariant.h"
#include "platform/com/oaidl.h"
#include "platform/script/objects.h"
#include "platform/script/runtime.h"
#include "platform/script/vbscript.h"

namespace vosk::script {

namespace {
struct DepthGuard {
    Runtime& rt;
    Frame* saved;
    DepthGuard(Runtime& r, Frame* f) : rt(r), saved(r.current) {
        if (++rt.depth > kMaxCallDepth) {
            --rt.depth;
            Throw(28);
        }
        rt.current = f;
    }
    ~DepthGuard() {
        --rt.depth;
        rt.current = saved;
    }
};

struct WithGuard {
    Frame& f;
    WithGuard(Frame& fr, Value v) : f(fr) { f.with.push_back(std::move(v)); }
    ~WithGuard() { f.with.pop_back(); }
};

bool IsIntegral(const Value& v) {
    return v.vt == VT_I2 || v.vt == VT_I4 || v.vt == VT_UI1;
}

bool IsConversion(const std::u16string& lname) {
    static const char16_t* const kNames[] = {u"cbool", u"cbyte", u"ccur", u"cdate", u"cdbl",
                                             u"cint",  u"clng",  u"csng", u"cstr"};
    for (const char16_t* k : kNames)
        if (lname == k) return true;
    return false;
}

// A literal written as it stands, perhaps in parentheses. A minus sign before it makes an
// expression ("abc" = -5 compares texts), and a Const, a variable or a function's result is no
// literal either.
bool IsLiteral(const Expr& e) {
    const Expr* p = &e;
    while (p->kind == ExprKind::Paren) p = static_cast<const EUnary*>(p)->operand.get();
    return p->kind == ExprKind::Literal;
}
bool IsComparison(Op op) {
    return op == Op::Eq || op == Op::Ne || op == Op::Lt || op == Op::Gt || op == Op::Le || op == Op::Ge;
}
// A text compared with a number or a Boolean. A Boolean compares as its text ("True" = True).
// A side written as a literal keeps its type and the other side is made of it: next to a number
// literal a text is read as a number when it is one (s > 30; "42" = 42, and two literals of
// which the text is no number are a type mismatch); next to a text literal a number compares as
// its text ("10" > CDbl(5) is False). Between two values of neither kind a number stays less
// than any text.
void HardType(Value& l, Value& r, bool lLiteral, bool rLiteral) {
    bool ls = l.isString(), rs = r.isString();
    if (ls == rs) return;
    Value& text = ls ? l : r;
    Value& other = ls ? r : l;
    const bool textLiteral = ls ? lLiteral : rLiteral, otherLiteral = ls ? rLiteral : lLiteral;
    const bool literal = lLiteral || rLiteral;
    if (other.vt == VT_BOOL) {
        other = Value::String(other.b ? u"True" : u"False");
        return;
    }
    if (other.vt == VT_DATE) {
        // Next to a date literal a text that reads as a date compares as that date; one the
        // en-US reading refuses ("15.03.2026") stays a text, greater than any date.
        double d;
        if (literal && ParseDate(text.str(), d)) text = Value::Date(d);
        return;
    }
    switch (other.vt) {
        case VT_I2:
        case VT_I4:
        case VT_UI1:
        case VT_R4:
        case VT_R8:
        case VT_CY:
            break;
        default:
            return;
    }
    double d;
    if (otherLiteral) {
        if (ParseNumber(text.str(), d))
            text = Value::Double(d);
        else if (textLiteral)
            Throw(13);
    } else if (textLiteral) {
        other = Value::String(ToString(other));
    }
}
}  // namespace

Runtime::Runtime(HostServices* h) : host(h) {
    errObject = MakeErrObject(*this);
}

Runtime::~Runtime() {
    clear();
    if (errObject) errObject->Release();
}

void Runtime::clear() {
    if (closed) return;
    // Release the values first, with every global still in place: class terminators run now and
    // may read other globals. The entries themselves stay allocated until the runtime goes, as
    // compiled names may still point at them.
    std::vector<Value> values;
    for (auto& [name, g] : globals) values.push_back(std::move(g->value));
    values.clear();
    closed = true;
    for (auto& [name, g] : globals) retired.push_back(std::move(g));
    globals.clear();
    for (auto& g : retired) g->value = Value();
}

GlobalEntry* Runtime::findGlobal(const std::u16string& lname) {
    auto it = globals.find(lname);
    return it == globals.end() ? nullptr : it->second.get();
}

void Runtime::declare(Program& prog) {
    for (auto& p : prog.procs) {
        auto l = Lower(p->name);
        auto& g = globals[l];
        if (!g) g = std::make_unique<GlobalEntry>();
        g->kind = GlobalEntry::Proc;
        g->name = p->name;
        g->proc = p.get();
        g->value = Value();
        g->isPublic = p->isPublic;
    }
    for (auto& c : prog.classes) {
        auto l = Lower(c->name);
        auto& g = globals[l];
        if (!g) g = std::make_unique<GlobalEntry>();
        g->kind = GlobalEntry::Class;
        g->name = c->name;
        g->cls = c.get();
    }
    // A top-level Const of a literal is known from the start, also on lines before its own, and
    // also one inside an If whose branch never runs.
    std::vector<const Stmt*> consts;
    std::function<void(const Block&)> collect = [&](const Block& block) {
        for (const auto& st : block) {
            if (st->kind == StmtKind::Const) consts.push_back(st.get());
            if (st->kind != StmtKind::If) continue;
            const auto& branches = static_cast<const SIf&>(*st);
            for (const auto& [cond, body] : branches.branches) collect(body);
            collect(branches.otherwise);
        }
    };
    if (!prog.scope) collect(prog.code);  // Execute's text in a procedure: local
    for (const Stmt* st : consts) {
        for (const auto& [target, e] : static_cast<const SConst&>(*st).items) {
            if (!IsLiteral(*e)) continue;
            auto& g = globals[target->lname];
            if (!g) {
                g = std::make_unique<GlobalEntry>();
                g->name = target->name;
            }
            if (g->kind != GlobalEntry::Var || !g->value.isEmpty()) continue;
            Frame none;
            g->value = eval(*e, none);
            g->kind = GlobalEntry::Const;
        }
    }
    for (auto& [name, isArray] : prog.globals) {
        auto l = Lower(name);
        auto& g = globals[l];
        if (!g) {
            g = std::make_unique<GlobalEntry>();
            g->name = name;
        }
        if (g->kind != GlobalEntry::Var && g->kind != GlobalEntry::Const) g->kind = GlobalEntry::Var;
    }
}

void Runtime::run(Program& prog) {
    Frame f;
    f.optionExplicit = prog.optionExplicit;
    DepthGuard g(*this, &f);
    execBlock(prog.code, f);
}

Value Runtime::evaluate(Program& prog) {
    Frame f;
    f.optionExplicit = prog.optionExplicit;
    DepthGuard g(*this, &f);
    return eval(*prog.expression, f);
}

void Runtime::setErr(const ScriptError& e) {
    err.number = e.number;
    err.description =
        e.plainLength == std::u16string::npos ? e.description : e.description.substr(0, e.plainLength);
    err.source = e.source.empty() ? std::u16string(e.compile ? kCompileErrorSource : kRuntimeErrorSource)
                                  : e.source;
    err.helpFile = e.helpFile;
    err.helpContext = e.helpContext;
}

// ---------------------------------------------------------------------------------------------
// Statements
// ---------------------------------------------------------------------------------------------
void Runtime::startClock() {
    if (timeLimitMs) deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeLimitMs);
}

void Runtime::checkInterrupt() {
    if (timeLimitMs && (++ticks & 31) == 0 && std::chrono::steady_clock::now() >= deadline) {
        ScriptError e;
        e.number = e.hr = kScriptTimedOut;
        std::uint32_t ms = timeLimitMs;
        std::string limit = ms % 1000 ? std::to_string(ms) + " milliseconds"
                                      : std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
        e.description = u"The script ran longer than its time limit of " + Utf16(limit);
        e.abort = true;
        e.timedOut = true;
        throw e;
    }
    if (!interrupted.load(std::memory_order_relaxed)) return;
    ScriptError e;
    e.number = 287;
    e.description = u"The script was interrupted";
    e.abort = true;
    throw e;
}

// Under On Error Resume Next an error in the header of a block (an If or Do condition, a Select
// subject, a With object, a loop's bounds or collection) is recorded and the block is entered, as
// Windows' engine does. Answers whether the header failed; rethrows when nothing traps it.
bool Runtime::headerFailed(Frame& f, const Stmt& s, const std::function<void()>& header) {
    try {
        header();
        return false;
    } catch (ScriptError& e) {
        if (!f.resumeNext || e.abort) throw;
        if (e.line < 0) {
            e.line = s.line;
            e.column = s.col;
        }
        setErr(e);
        return true;
    }
}

Flow Runtime::execBlock(const Block& b, Frame& f) {
    for (const auto& s : b) {
        bool outOfMemory = false;
        try {
            checkInterrupt();
            Flow fl = exec(*s, f);
            if (fl != Flow::Normal) return fl;
        } catch (ScriptError& e) {
            if (e.line < 0) {
                e.line = s->line;
                e.column = s->col;
            }
            if (f.resumeNext && !e.abort) {
                setErr(e);
                continue;
            }
            throw;
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        } catch (const std::length_error&) {
            outOfMemory = true;
        }
        if (outOfMemory) {
            // A text or array too large for memory is the language's "Out of memory".
            ScriptError e;
            e.number = 7;
            e.description = ErrorText(7);
            e.line = s->line;
            e.column = s->col;
            if (!f.resumeNext) throw e;
            setErr(e);
        }
    }
    return Flow::Normal;
}

Flow Runtime::exec(const Stmt& s, Frame& f) {
    switch (s.kind) {
        case StmtKind::Assign: {
            auto& a = static_cast<const SAssign&>(s);
            Value v = eval(*a.value, f);
            assign(*a.target, std::move(v), a.set, f);
            return Flow::Normal;
        }
        case StmtKind::Call: {
            auto& c = static_cast<const SCall&>(s);
            auto& call = static_cast<ECall&>(*c.call);
            if (call.target->kind == ExprKind::Name) {
                // The conversion functions answer a value and cannot stand as a statement: the
                // conversion runs (a bad argument raises its own error) and its value is refused.
                auto& n = static_cast<EName&>(*call.target);
                if (n.bind == Bind::Unbound && !(f.dynamic && f.dynamic->count(n.lname))) bind(n, f);
                if (n.bind == Bind::Builtin && IsConversion(n.lname)) {
                    evalCall(call, f);
                    Throw(458, n.name);
                }
            }
            if (call.args.empty() && call.target->kind == ExprKind::Member) {
                // "obj.Method" as a statement: a method call.
                std::vector<Arg> none;
                evalMember(static_cast<EMember&>(*call.target), f, &none);
            } else {
                statementCall = &call;
                evalCall(call, f);
                statementCall = nullptr;
            }
            return Flow::Normal;
        }
        case StmtKind::If: {
            auto& i = static_cast<const SIf&>(s);
            for (const auto& branch : i.branches) {
                const auto& cond = branch.first;
                const auto& body = branch.second;
                bool go = false;
                if (headerFailed(f, s, [&] {
                        Value c = eval(*cond, f);
                        go = !c.isNull() && ToBool(c);
                    }))
                    go = true;
                if (go) return execBlock(body, f);
            }
            return execBlock(i.otherwise, f);
        }
        case StmtKind::Select: {
            auto& sel = static_cast<const SSelect&>(s);
            Value subject;
            if (headerFailed(f, s, [&] {
                    subject = eval(*sel.subject, f);
                    if (subject.isObject()) subject = Deref(subject);
                })) {
                // unlike the other blocks, a Select whose subject failed is passed over whole
                return Flow::Normal;
            }
            for (const auto& c : sel.cases) {
                for (const auto& item : c.items) {
                    bool hit = false;
                    auto against = [&](const Expr& e, Value& mine) {
                        Value v = eval(e, f);
                        mine = subject;
                        // The subject is read once and held, so it compares as a variable does:
                        // Select Case 3 never matches Case "test", and raises nothing.
                        if (mine.isString() != v.isString()) HardType(mine, v, false, IsLiteral(e));
                        return v;
                    };
                    Value mine;
                    try {
                        if (item.kind == CaseItem::Value) {
                            Value v = against(*item.a, mine);
                            hit = Compare(mine, v) == 0;
                        } else if (item.kind == CaseItem::Range) {
                            Value lo = against(*item.a, mine);
                            int c1 = Compare(mine, lo);
                            Value hi = against(*item.b, mine);
                            int c2 = Compare(mine, hi);
                            hit = c1 != 2 && c2 != 2 && c1 >= 0 && c2 <= 0;
                        } else {
                            Value v = against(*item.a, mine);
                            Value r = Binary(item.op, mine, v);
                            hit = !r.isNull() && ToBool(r);
                        }
                    } catch (ScriptError& e) {
                        // under On Error Resume Next a Case whose value fails is entered, as a
                        // block whose header fails is
                        if (!f.resumeNext || e.abort) throw;
                        if (e.line < 0) {
                            e.line = s.line;
                            e.column = s.col;
                        }
                        setErr(e);
                        hit = true;
                    }
                    if (hit) return execBlock(c.body, f);
                }
            }
            if (sel.hasElse) return execBlock(sel.otherwise, f);
            return Flow::Normal;
        }
        case StmtKind::For:
            return forLoop(static_cast<const SFor&>(s), f);
        case StmtKind::ForEach:
            return forEach(static_cast<const SForEach&>(s), f);
        case StmtKind::Do: {
            auto& d = static_cast<const SDo&>(s);
            // Under On Error Resume Next a failed condition goes on with the statement after it:
            // at the top of the loop that is the body's first statement, at the bottom ("Loop
            // While c") the statement after the loop. Looping again would never end.
            auto test = [&]() {
                if (!d.cond) return true;
                bool b = false;
                if (headerFailed(f, s, [&] {
                        Value c = eval(*d.cond, f);
                        b = !c.isNull() && ToBool(c);
                        b = d.until ? !b : b;
                    }))
                    b = d.testFirst;
                return b;
            };
            if (d.testFirst && !test()) return Flow::Normal;
            for (;;) {
                checkInterrupt();
                Flow fl = execBlock(d.body, f);
                if (fl == Flow::ExitDo) return Flow::Normal;
                if (fl != Flow::Normal) return fl;
                if (!test()) return Flow::Normal;
            }
        }
        case StmtKind::Dim:
        case StmtKind::ReDim: {
            auto& d = static_cast<const SDim&>(s);
            for (const auto& item : d.items) dim(item, f, s.kind == StmtKind::ReDim, d.preserve);
            return Flow::Normal;
        }
        case StmtKind::Const: {
            auto& c = static_cast<const SConst&>(s);
            for (const auto& [target, e] : c.items) {
                Value v = eval(*e, f);
                Value* ref = varRef(*target, f, true);
                if (!ref) Throw(501);
                *ref = std::move(v);
                if (target->bind == Bind::Global && target->global) target->global->kind = GlobalEntry::Const;
            }
            return Flow::Normal;
        }
        case StmtKind::Erase: {
            auto& e = static_cast<const SErase&>(s);
            Value* ref = varRef(*e.target, f, false);
            if (!ref && f.optionExplicit && e.target->kind == ExprKind::Name)
                Throw(500, static_cast<const EName&>(*e.target).name);
            if (!ref || !ref->isArray()) Throw(13);
            Array& arr = Array::Detach(*ref);
            if (arr.locks) Throw(10);
            if (arr.fixed) {
                for (auto& v : arr.data) v = Value();
            } else {
                arr.dims.clear();
                arr.data.clear();
            }
            return Flow::Normal;
        }
        case StmtKind::OnError:
            f.resumeNext = static_cast<const SOnError&>(s).resumeNext;
            err = ErrState();
            return Flow::Normal;
        case StmtKind::Exit:
            switch (static_cast<const SExit&>(s).what) {
                case ExitKind::Do:
                    return Flow::ExitDo;
                case ExitKind::For:
                    return Flow::ExitFor;
                default:
                    return Flow::ExitProc;
            }
        case StmtKind::With: {
            auto& w = static_cast<const SWith&>(s);
            Value object;
            headerFailed(f, s, [&] {
                object = eval(*w.object, f);
                if (!object.isObject()) Throw(424);
            });
            WithGuard g(f, std::move(object));
            return execBlock(w.body, f);
        }
        case StmtKind::Nop:
            return Flow::Normal;
    }
    return Flow::Normal;
}

Flow Runtime::forLoop(const SFor& s, Frame& f) {
    Value from, to, step;
    if (headerFailed(f, s, [&] {
            from = ToNumber(eval(*s.from, f));
            to = ToNumber(eval(*s.to, f));
            step = s.step ? ToNumber(eval(*s.step, f)) : Value::Int(1);
            if (from.isNull() || to.isNull() || step.isNull()) Throw(94);
            assign(*s.var, from, false, f);
        })) {
        // The body runs once; its Next finds no loop to continue.
        Flow fl = execBlock(s.body, f);
        if (fl != Flow::Normal) return fl == Flow::ExitFor ? Flow::Normal : fl;
        Throw(92);
    }
    bool up = ToDouble(step) >= 0;
    bool ints = IsIntegral(to) && IsIntegral(step);
    double toD = ToDouble(to);
    for (;;) {
        Value* ref = varRef(*s.var, f, true);
        if (!ref) Throw(1040);
        bool go;
        if (ints && IsIntegral(*ref))
            go = up ? ref->i <= to.i : ref->i >= to.i;
        else {
            double c = ToDouble(*ref);
            go = up ? c <= toD : c >= toD;
        }
        if (!go) return Flow::Normal;
        checkInterrupt();
        Flow fl = execBlock(s.body, f);
        if (fl == Flow::ExitFor) return Flow::Normal;
        if (fl != Flow::Normal) return fl;
        ref = varRef(*s.var, f, true);
        *ref = Binary(Op::Add, *ref, step);
    }
}

void ClearVariant(VARIANT* v);

Flow Runtime::forEach(const SForEach& s, Frame& f) {
    Value coll;
    if (headerFailed(f, s, [&] {
            coll = eval(*s.collection, f);
            if (!coll.isArray() && (!coll.isObject() || !coll.obj)) Throw(coll.isObject() ? 91 : 451);
        })) {
        Flow fl = execBlock(s.body, f);
        if (fl != Flow::Normal) return fl == Flow::ExitFor ? Flow::Normal : fl;
        Throw(451);
    }
    if (coll.isArray()) {
        auto arr = coll.a;  // the loop walks the array as it was when the loop began
        for (std::size_t i = 0; i < arr->data.size(); ++i) {
            assign(*s.var, arr->data[i], arr->data[i].isObject(), f);
            Flow fl = execBlock(s.body, f);
            if (fl == Flow::ExitFor) return Flow::Normal;
            if (fl != Flow::Normal) return fl;
        }
        return Flow::Normal;
    }
    if (!coll.isObject() || !coll.obj) Throw(coll.isObject() ? 91 : 451);
    if (ClassInstance::From(coll.obj)) Throw(451);
    VARIANT res;
    res.vt = VT_EMPTY;
    res.llVal = 0;
    DISPPARAMS dp{nullptr, nullptr, 0, 0};
    EXCEPINFO ei{};
    HRESULT hr = coll.obj->Invoke(DISPID_NEWENUM, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &dp,
                                  &res, &ei, nullptr);
    if (FAILED(hr)) Throw(451);
    IUnknown* unk = (res.vt == VT_UNKNOWN || res.vt == VT_DISPATCH) ? res.punkVal : nullptr;
    IEnumVARIANT* en = nullptr;
    if (!unk || FAILED(unk->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&en))) || !en) {
        ClearVariant(&res);
        Throw(451);
    }
    ClearVariant(&res);
    struct Release {
        IEnumVARIANT* p;
        ~Release() { p->Release(); }
    } rel{en};
    for (;;) {
        VARIANT item;
        item.vt = VT_EMPTY;
        item.llVal = 0;
        ULONG got = 0;
        hr = en->Next(1, &item, &got);
        if (FAILED(hr)) ThrowHResult(hr, nullptr);
        if (got == 0) {
            // the enumerator's empty answer is the variable's last value, as on Windows
            assign(*s.var, Value(), false, f);
            return Flow::Normal;
        }
        Value v = FromVariant(&item);
        ClearVariant(&item);
        assign(*s.var, v, v.isObject(), f);
        Flow fl = execBlock(s.body, f);
        if (fl == Flow::ExitFor) return Flow::Normal;
        if (fl != Flow::Normal) return fl;
    }
}

void Runtime::dim(const DimItem& item, Frame& f, bool redim, bool preserve) {
    Value* ref = varRef(*item.target, f, true, true);
    if (!ref) Throw(501);
    if (!item.isArray) return;
    if (item.dims.empty()) {
        if (!ref->isArray()) *ref = Value::MakeArray(std::make_shared<Array>());
        return;
    }
    // a fixed array refuses ReDim before its bounds are read; ReDim Preserve reads them first
    if (redim && !preserve && ref->isArray() && ref->a->fixed) Throw(10);
    std::vector<std::int32_t> ub;
    for (const auto& d : item.dims) ub.push_back(ToLong(eval(*d, f)));
    if (ref->isArray() && ref->a->locks) Throw(10);
    if (!redim) {
        auto arr = Array::Make(ub);
        arr->fixed = true;
        *ref = Value::MakeArray(std::move(arr));
        return;
    }
    if (ref->isArray()) {
        if (ref->a->fixed) Throw(10);
        if (ref->a->locks) Throw(10);
    }
    auto arr = Array::Make(ub);
    if (preserve && ref->isArray() && !ref->a->dims.empty()) {
        const Array& old = *ref->a;
        if (old.dims.size() != arr->dims.size()) Throw(9);
        for (std::size_t k = 0; k + 1 < old.dims.size(); ++k)
            if (old.dims[k].count != arr->dims[k].count) Throw(9);
        std::size_t n = std::min(old.data.size(), arr->data.size());
        for (std::size_t k = 0; k < n; ++k) arr->data[k] = old.data[k];
    }
    *ref = Value::MakeArray(std::move(arr));
}

// ---------------------------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------------------------
void Runtime::bind(EName& n, Frame& f) {
    if (n.bind != Bind::Unbound) {
        if (n.bind != Bind::Global || n.global) return;
    }
    if (GlobalEntry* g = findGlobal(n.lname)) {
        n.bind = Bind::Global;
        n.global = g;
        return;
    }
    if (const Builtin* b = FindBuiltin(n.lname)) {
        n.bind = Bind::Builtin;
        n.builtin = b;
        return;
    }
    if (host) {
        if (IDispatch* item = host->namedItem(n.lname)) {
            n.bind = Bind::Item;
            n.item = item;
            return;
        }
        IDispatch* obj = nullptr;
        DISPID id = 0;
        if (host->globalMember(n.name, &obj, &id)) {
            n.bind = Bind::ItemMember;
            n.item = obj;
            n.dispid = id;
            return;
        }
    }
}

Value* Runtime::varRef(const Expr& e, Frame& f, bool create, bool declare) {
    if (e.kind != ExprKind::Name) return nullptr;
    auto& n = const_cast<EName&>(static_cast<const EName&>(e));
    if (n.bind == Bind::Local) return f.slots[static_cast<std::size_t>(n.slot)];
    if (n.bind == Bind::Member) {
        if (!f.inst) return nullptr;
        const auto& m = n.cls->members[static_cast<std::size_t>(n.slot)];
        return m.field >= 0 ? &f.inst->fields[static_cast<std::size_t>(m.field)] : nullptr;
    }
    if (f.dynamic) {
        auto it = f.dynamic->find(n.lname);
        if (it != f.dynamic->end()) return &it->second;
    }
    bind(n, f);
    if (n.bind == Bind::Global) {
        auto k = n.global->kind;
        return (k == GlobalEntry::Var || k == GlobalEntry::Const) ? &n.global->value : nullptr;
    }
    if (n.bind != Bind::Unbound) return nullptr;
    if (!create) return nullptr;
    if (f.optionExplicit && !declare) Throw(500, n.name);
    if (f.proc) {
        if (!f.dynamic) f.dynamic = std::make_unique<std::unordered_map<std::u16string, Value>>();
        return &(*f.dynamic)[n.lname];
    }
    auto g = std::make_unique<GlobalEntry>();
    g->name = n.name;
    GlobalEntry* raw = g.get();
    globals.emplace(n.lname, std::move(g));
    n.bind = Bind::Global;
    n.global = raw;
    return &raw->value;
}

// The variable or array element an expression names, for a chained index assignment
// (a(0)(1) = 5); null when it names neither.
Value* Runtime::elementRef(const Expr& e, Frame& f) {
    if (e.kind == ExprKind::Name) return varRef(e, f, false);
    if (e.kind != ExprKind::Call) return nullptr;
    auto& c = const_cast<ECall&>(static_cast<const ECall&>(e));
    if (c.args.empty()) return nullptr;
    Value* parent = elementRef(*c.target, f);
    if (!parent || !parent->isArray()) return nullptr;
    std::vector<Value> idx;
    for (auto& x : c.args) idx.push_back(eval(*x, f));
    Array& arr = Array::Detach(*parent);
    return &arr.data[arr.offset(idx.data(), idx.size())];
}

Value Runtime::evalName(EName& n, Frame& f) {
    switch (n.bind) {
        case Bind::Local:
            return *f.slots[static_cast<std::size_t>(n.slot)];
        case Bind::Member: {
            std::vector<Arg> none;
            return memberGet(f.inst, n.slot, none, false);
        }
        default:
            break;
    }
    if (f.dynamic) {
        auto it = f.dynamic->find(n.lname);
        if (it != f.dynamic->end()) return it->second;
    }
    bind(n, f);
    std::vector<Arg> none;
    switch (n.bind) {
        case Bind::Global:
            return callGlobalEntry(n.global, none, n);
        case Bind::Builtin: {
            std::vector<Value> args;
            if (n.builtin->minArgs > 0) Throw(450, n.name);
            if (n.builtin->statementOnly) Throw(13, n.name);
            return n.builtin->fn(*this, args);
        }
        case Bind::Item:
            return Value::Object(n.item);
        case Bind::ItemMember:
            return invokeId(n.item, n.dispid, DISPATCH_METHOD | DISPATCH_PROPERTYGET, none, nullptr, n.name);
        default:
            if (f.optionExplicit) Throw(500, n.name);
            return Value();
    }
}

Value Runtime::callGlobalEntry(GlobalEntry* g, std::vector<Arg>& args, EName& n) {
    switch (g->kind) {
        case GlobalEntry::Var:
        case GlobalEntry::Const:
            if (args.empty()) return g->value;
            return indexValue(g->value, args, n.name);
        case GlobalEntry::Proc:
            return callProc(g->proc, nullptr, args);
        default:
            Throw(13, n.name);
    }
}

// ---------------------------------------------------------------------------------------------
// Expressions
// ---------------------------------------------------------------------------------------------
Value Runtime::eval(const Expr& e0, Frame& f) {
    Expr& e = const_cast<Expr&>(e0);
    switch (e.kind) {
        case ExprKind::Literal:
            return static_cast<ELiteral&>(e).value;
        case ExprKind::Name:
            return evalName(static_cast<EName&>(e), f);
        case ExprKind::Binary: {
            auto& b = static_cast<EBinary&>(e);
            Value l = eval(*b.l, f);
            Value r = eval(*b.r, f);
            if (IsComparison(b.op) && l.isString() != r.isString())
                HardType(l, r, IsLiteral(*b.l), IsLiteral(*b.r));
            return Binary(b.op, l, r);
        }
        case ExprKind::Negate:
            return Negate(eval(*static_cast<EUnary&>(e).operand, f));
        case ExprKind::Not:
            return Not(eval(*static_cast<EUnary&>(e).operand, f));
        case ExprKind::Paren:
            return eval(*static_cast<EUnary&>(e).operand, f);
        case ExprKind::Call:
            return evalCall(static_cast<ECall&>(e), f);
        case ExprKind::Member:
            return evalMember(static_cast<EMember&>(e), f, nullptr);
        case ExprKind::Me:
            if (!f.inst) Throw(424);
            return Value::Object(f.inst);
        case ExprKind::New: {
            auto& n = static_cast<ENew&>(e);
            // RegExp is the one class the language itself provides; a script class of that
            // name does not take its place.
            if (EqualNoCase(n.className, u"RegExp")) {
                Value v = Value::Object(NewRegExp());
                v.obj->Release();
                return v;
            }
            GlobalEntry* g = findGlobal(Lower(n.className));
            if (g && g->kind == GlobalEntry::Class) return newInstance(g->cls);
            // under Option Explicit a class nobody declared is an undefined name
            Throw(f.optionExplicit ? 500 : 506, n.className);
        }
        case ExprKind::Missing:
            return Value::Error(DISP_E_PARAMNOTFOUND);
    }
    return Value();
}

std::vector<Arg> Runtime::evalArgs(std::vector<ExprPtr>& args, Frame& f, bool byRefWanted) {
    std::vector<Arg> out(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        Expr& a = *args[i];
        if (a.kind == ExprKind::Missing) {
            out[i].missing = true;
            out[i].value = Value::Error(DISP_E_PARAMNOTFOUND);
            continue;
        }
        if (byRefWanted && a.kind == ExprKind::Name) {
            auto& n = static_cast<EName&>(a);
            Value* ref = varRef(a, f, !f.optionExplicit);
            if (ref && !(n.bind == Bind::Global && n.global->kind == GlobalEntry::Const)) {
                out[i].ref = ref;
                continue;
            }
        }
        if (byRefWanted && a.kind == ExprKind::Call) {
            // An array element passes by reference too.
            auto& c = static_cast<ECall&>(a);
            if (c.target->kind == ExprKind::Name) {
                Value* ref = varRef(*c.target, f, false);
                if (ref && ref->isArray() && !c.args.empty()) {
                    std::vector<Value> idx;
                    for (auto& x : c.args) idx.push_back(eval(*x, f));
                    Array& arr = Array::Detach(*ref);
                    out[i].ref = &arr.data[arr.offset(idx.data(), idx.size())];
                    out[i].lock = ArrayLock(&arr);
                    continue;
                }
            }
        }
        out[i].value = eval(a, f);
    }
    return out;
}

Value Runtime::indexValue(const Value& v, std::vector<Arg>& args, std::u16string_view name) {
    if (args.empty()) return v;  // a variable read as it is; an object stays the object
    if (v.isArray()) {
        std::vector<Value> idx;
        idx.reserve(args.size());
        for (auto& a : args) idx.push_back(a.ref ? *a.ref : a.value);
        return v.a->data[v.a->offset(idx.data(), idx.size())];
    }
    if (v.isObject()) {
        if (!v.obj) Throw(91);
        return invokeId(v.obj, DISPID_VALUE, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args, nullptr, name);
    }
    Throw(13, name);
}

Value Runtime::evalCall(ECall& c, Frame& f) {
    Expr& t = *c.target;
    if (t.kind == ExprKind::Name) {
        auto& n = static_cast<EName&>(t);
        if (n.bind == Bind::Local) {
            if (n.owner && n.slot == n.owner->resultSlot && (c.parens || !c.args.empty())) {
                auto args = evalArgs(c.args, f, true);
                return callProc(n.owner, f.inst, args);
            }
            // Arguments of an object's default member go by reference, as to any host call.
            Value* ref = f.slots[static_cast<std::size_t>(n.slot)];
            auto args = evalArgs(c.args, f, ref->isObject());
            if (c.parens && args.empty() && ref->isObject() && ref->obj)  // o(): its default member
                return invokeId(ref->obj, DISPID_VALUE, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args, nullptr,
                                n.name);
            if (ref->isArray() && !args.empty()) {
                std::vector<Value> idx;
                for (auto& a : args) idx.push_back(std::move(a.value));
                return ref->a->data[ref->a->offset(idx.data(), idx.size())];
            }
            return indexValue(*ref, args, n.name);
        }
        if (n.bind == Bind::Member) {
            auto args = evalArgs(c.args, f, true);
            return memberGet(f.inst, n.slot, args, false);
        }
        if (f.dynamic) {
            auto it = f.dynamic->find(n.lname);
            if (it != f.dynamic->end()) {
                auto args = evalArgs(c.args, f, false);
                return indexValue(it->second, args, n.name);
            }
        }
        bind(n, f);
        switch (n.bind) {
            case Bind::Global: {
                auto args = evalArgs(c.args, f,
                                     n.global->kind == GlobalEntry::Proc || n.global->value.isObject());
                if (c.parens && args.empty() && n.global->kind != GlobalEntry::Proc &&
                    n.global->value.isObject() && n.global->value.obj)
                    return invokeId(n.global->value.obj, DISPID_VALUE, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                                    args, nullptr, n.name);
                if (n.global->kind == GlobalEntry::Var && n.global->value.isArray() && !args.empty()) {
                    std::vector<Value> idx;
                    for (auto& a : args) idx.push_back(std::move(a.value));
                    const Array& arr = *n.global->value.a;
                    return arr.data[arr.offset(idx.data(), idx.size())];
                }
                return callGlobalEntry(n.global, args, n);
            }
            case Bind::Builtin: {
                const bool asStatement = statementCall == &c;
                std::vector<Value> args;
                args.reserve(c.args.size());
                for (auto& a : c.args) args.push_back(eval(*a, f));
                int na = static_cast<int>(args.size());
                while (na > 0 && args[static_cast<std::size_t>(na - 1)].vt == VT_ERROR &&
                       args[static_cast<std::size_t>(na - 1)].i == DISP_E_PARAMNOTFOUND &&
                       c.args[static_cast<std::size_t>(na - 1)]->kind == ExprKind::Missing)
                    --na;
                if (na < n.builtin->minArgs || na > n.builtin->maxArgs) Throw(450, n.name);
                if (n.builtin->statementOnly && !asStatement) Throw(13, n.name);
                return n.builtin->fn(*this, args);
            }
            case Bind::Item: {
                auto args = evalArgs(c.args, f, true);
                return indexValue(Value::Object(n.item), args, n.name);
            }
            case Bind::ItemMember: {
                auto args = evalArgs(c.args, f, true);
                return invokeId(n.item, n.dispid, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args, nullptr,
                                n.name);
            }
            default:
                if (f.optionExplicit) Throw(500, n.name);
                Throw(13, n.name);
        }
    }
    if (t.kind == ExprKind::Member) {
        auto args = evalArgs(c.args, f, true);
        return evalMember(static_cast<EMember&>(t), f, &args);
    }
    Value v = eval(t, f);
    auto args = evalArgs(c.args, f, false);
    return indexValue(v, args, {});
}

IDispatch* Runtime::withObject(Frame& f, int line, int col) {
    if (f.with.empty()) {
        ScriptError e;
        e.number = 505;
        e.description = ErrorText(505);
        throw e;
    }
    // a member of a With on Nothing is "Object required", as a member of Nothing elsewhere
    if (f.with.back().isObject() && !f.with.back().obj) Throw(424);
    return ToObject(f.with.back());
}

Value Runtime::evalMember(EMember& m, Frame& f, std::vector<Arg>* args) {
    Value holder;
    IDispatch* obj;
    if (m.object) {
        holder = eval(*m.object, f);
        if (!holder.isObject()) Throw(424, m.name);
        // A member of Nothing is "Object required", named after the variable that holds it.
        if (!holder.obj)
            Throw(424, m.object->kind == ExprKind::Name ? std::u16string_view(static_cast<EName&>(*m.object).name)
                                                        : std::u16string_view());
        obj = holder.obj;
    } else {
        obj = withObject(f, m.line, m.col);
    }
    std::vector<Arg> none;
    return invokeAt(obj, m, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args ? *args : none);
}

// ---------------------------------------------------------------------------------------------
// Assignment
// ---------------------------------------------------------------------------------------------
void Runtime::assign(const Expr& target, Value v, bool set, Frame& f) {
    if (set) {
        if (!v.isObject()) Throw(424);
    } else if (v.isObject()) {
        v = Deref(v);
    }
    if (v.isArray() && v.a->fixed) {
        auto copy = std::make_shared<Array>(*v.a);
        copy->fixed = false;
        copy->locks = 0;
        v.a = std::move(copy);
    }
    switch (target.kind) {
        case ExprKind::Name: {
            auto& n = const_cast<EName&>(static_cast<const EName&>(target));
            if (n.bind == Bind::Member) {
                std::vector<Arg> none;
                memberPut(f.inst, n.slot, none, std::move(v), set, false);
                return;
            }
            Value* ref = varRef(target, f, true);
            if (!ref) {
                if (n.bind == Bind::Global && n.global->kind == GlobalEntry::Proc) {
                    Throw(501);
                }
                if (n.bind == Bind::ItemMember) {
                    std::vector<Arg> none;
                    invokeId(n.item, n.dispid, set ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT, none, &v,
                             n.name);
                    return;
                }
                Throw(501);
            }
            if (n.bind == Bind::Global && n.global->kind == GlobalEntry::Const) Throw(501);
            if (ref->isArray() && ref->a->locks) Throw(10);
            if (ref->isArray() && ref->a->fixed && !v.isArray()) Throw(501);
            *ref = std::move(v);
            return;
        }
        case ExprKind::Call: {
            auto& c = const_cast<ECall&>(static_cast<const ECall&>(target));
            if (c.target->kind == ExprKind::Member) {
                auto args = evalArgs(c.args, f, false);
                auto& m = static_cast<EMember&>(*c.target);
                Value holder;
                IDispatch* obj;
                if (m.object) {
                    holder = eval(*m.object, f);
                    if (holder.isObject() && !holder.obj) Throw(424);
                    obj = ToObject(holder, m.name);
                } else {
                    obj = withObject(f, m.line, m.col);
                }
                // A field holding an array: set the element; otherwise a property with arguments.
                if (ClassInstance* inst = ClassInstance::From(obj)) {
                    const ClassMember* cm = inst->cls->find(Lower(m.name));
                    if (!cm || (!cm->isPublic && inst != f.inst)) Throw(438, m.name);
                    memberPut(inst, static_cast<int>(cm - inst->cls->members.data()), args, std::move(v), set,
                              inst != f.inst);
                    return;
                }
                invokeAt(obj, m, set ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT, args, &v);
                return;
            }
            auto args = evalArgs(c.args, f, false);
            if (c.target->kind == ExprKind::Name) {
                auto& n = static_cast<EName&>(*c.target);
                if (n.bind == Bind::Member) {
                    memberPut(f.inst, n.slot, args, std::move(v), set, false);
                    return;
                }
                Value* ref = varRef(n, f, false);
                if (ref && ref->isArray()) {
                    std::vector<Value> idx;
                    for (auto& a : args) idx.push_back(std::move(a.value));
                    Array& arr = Array::Detach(*ref);
                    arr.data[arr.offset(idx.data(), idx.size())] = std::move(v);
                    return;
                }
                if (ref && ref->isObject()) {
                    invokeId(ToObject(*ref), DISPID_VALUE,
                             set ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT, args, &v, n.name);
                    return;
                }
                if (!ref) {
                    bind(n, f);
                    if (n.bind == Bind::ItemMember) {
                        invokeId(n.item, n.dispid, set ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT, args,
                                 &v, n.name);
                        return;
                    }
                    if (n.bind == Bind::Item) {
                        invokeId(n.item, DISPID_VALUE, set ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT,
                                 args, &v, n.name);
                        return;
                    }
                }
                if (ref) Throw(13, n.name);
                Throw(f.optionExplicit ? 500 : 13, n.name);
            }
            if (c.target->kind == ExprKind::Call) {
                // a(0)(1) = 5: an element of an array held in an array element.
                Value* ref = elementRef(*c.target, f);
                if (ref && ref->isArray()) {
                    std::vector<Value> idx;
                    for (auto& a : args) idx.push_back(std::move(a.value));
                    Array& arr = Array::Detach(*ref);
                    arr.data[arr.offset(idx.data(), idx.size())] = std::move(v);
                    return;
                }
            }
            Value holder = eval(*c.target, f);
            if (!holder.isObject()) Throw(13);  // a(0)(0) = 5 with a(0) neither array nor object
            invokeId(ToObject(holder), DISPID_VALUE, set ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT,
                     args, &v);
            return;
        }
        case ExprKind::Member: {
            auto& m = const_cast<EMember&>(static_cast<const EMember&>(target));
            Value holder;
            IDispatch* obj;
            if (m.object) {
                holder = eval(*m.object, f);
                if (holder.isObject() && !holder.obj) Throw(424);  // a property of Nothing
                obj = ToObject(holder, m.name);
            } else {
                obj = withObject(f, m.line, m.col);
            }
            std::vector<Arg> none;
            invokeAt(obj, m, set ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT, none, &v);
            return;
        }
        default:
            Throw(501);
    }
}

// ---------------------------------------------------------------------------------------------
// Procedures, classes and objects
// ---------------------------------------------------------------------------------------------
Value Runtime::callProc(const ProcDef* proc, ClassInstance* me, std::vector<Arg>& args) {
    if (args.size() != proc->params.size()) Throw(450, proc->name);
    Frame f;
    f.proc = proc;
    f.inst = me;
    f.me = me;
    f.optionExplicit = proc->optionExplicit;
    std::size_t n = proc->locals.size();
    f.storage.resize(n);
    f.slots.resize(n);
    for (std::size_t i = 0; i < n; ++i) f.slots[i] = &f.storage[i];
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i].missing) Throw(450, proc->name);
        if (proc->params[i].byRef && args[i].ref) {
            f.slots[i] = args[i].ref;
            continue;
        }
        f.storage[i] = args[i].ref ? *args[i].ref : std::move(args[i].value);
        Value& v = f.storage[i];
        if (v.isArray() && v.a->fixed) {
            // A copy of a fixed-size array is an ordinary, resizable one.
            auto copy = std::make_shared<Array>(*v.a);
            copy->fixed = false;
            copy->locks = 0;
            v.a = std::move(copy);
        }
    }
    IDispatch* keep = me;  // the instance lives while its method runs
    if (keep) keep->AddRef();
    struct Rel {
        IDispatch* p;
        ~Rel() {
            if (p) p->Release();
        }
    } rel{keep};
    DepthGuard g(*this, &f);
    execBlock(proc->body, f);
    if (proc->resultSlot >= 0) return std::move(f.storage[static_cast<std::size_t>(proc->resultSlot)]);
    return Value();
}

Value Runtime::newInstance(const ClassDef* cls) {
    auto* inst = new ClassInstance(shared_from_this(), cls);
    Value v;
    v.vt = VT_DISPATCH;
    v.obj = inst;  // takes the creation reference
    if (cls->initialize) {
        std::vector<Arg> none;
        callProc(cls->initialize, inst, none);
    }
    return v;
}

Value Runtime::memberGet(ClassInstance* inst, int index, std::vector<Arg>& args, bool external) {
    if (!inst) Throw(424);
    const ClassMember& m = inst->cls->members[static_cast<std::size_t>(index)];
    if (external && !m.isPublic) Throw(438, m.name);
    if (m.field >= 0) {
        const Value& field = inst->fields[static_cast<std::size_t>(m.field)];
        // from outside, arguments to a field that holds no array or object ask the object for
        // a member it does not have
        if (external && !args.empty() && !field.isArray() && !field.isObject()) Throw(438, m.name);
        return indexValue(field, args, m.name);
    }
    if (m.get) return callProc(m.get, inst, args);
    if (m.method) return callProc(m.method, inst, args);
    Throw(438, m.name);
}

void Runtime::memberPut(ClassInstance* inst, int index, std::vector<Arg>& args, Value v, bool set,
                        bool external) {
    if (!inst) Throw(424);
    const ClassMember& m = inst->cls->members[static_cast<std::size_t>(index)];
    if (external && !m.isPublic) Throw(438, m.name);
    if (m.field >= 0) {
        Value& fld = inst->fields[static_cast<std::size_t>(m.field)];
        if (args.empty()) {
            if (fld.isArray() && (fld.a->fixed || fld.a->locks)) Throw(fld.a->locks ? 10 : 501);
            fld = std::move(v);
            return;
        }
        if (fld.isArray()) {
            std::vector<Value> idx;
            for (auto& a : args) idx.push_back(a.ref ? *a.ref : a.value);
            Array& arr = Array::Detach(fld);
            arr.data[arr.offset(idx.data(), idx.size())] = std::move(v);
            return;
        }
        if (fld.isObject()) {
            invokeId(ToObject(fld), DISPID_VALUE, set ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT, args,
                     &v, m.name);
            return;
        }
        // from outside, "o.field(0) = 5" on a field that holds neither asks for a member the
        // object does not have, as reading it does
        Throw(external ? 438 : 13, m.name);
    }
    const ProcDef* p = set ? (m.set ? m.set : nullptr) : (m.let ? m.let : nullptr);
    // Set on a property that has only a Let (or Let on one with only a Set) names no member
    if (!p) Throw(438, m.name);
    std::vector<Arg> all = std::move(args);
    Arg last;
    last.value = std::move(v);
    all.push_back(std::move(last));
    callProc(p, inst, all);
}

EMember::~EMember() {
    if (cachedType) cachedType->Release();
}

Value Runtime::invokeAt(IDispatch* obj, EMember& site, WORD flags, std::vector<Arg>& args, const Value* put) {
    if (!ClassInstance::From(obj)) {
        ITypeInfo* type = nullptr;
        if (SUCCEEDED(obj->GetTypeInfo(0, LOCALE_USER_DEFAULT, &type)) && type) {
            if (type == site.cachedType) {
                type->Release();  // the site holds its own reference
                return invokeId(obj, site.cachedId, flags, args, put, site.name);
            }
            DISPID id = 0;
            LPOLESTR names[1] = {site.name.data()};
            if (FAILED(obj->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) {
                type->Release();
                Throw(438, site.name);
            }
            if (site.cachedType) site.cachedType->Release();
            site.cachedType = type;  // takes the reference GetTypeInfo gave
            site.cachedId = id;
            return invokeId(obj, id, flags, args, put, site.name);
        }
    }
    return invoke(obj, site.name, flags, args, put);
}

Value Runtime::invoke(IDispatch* obj, const std::u16string& name, WORD flags, std::vector<Arg>& args,
                      const Value* put) {
    if (ClassInstance* inst = ClassInstance::From(obj)) {
        const ClassMember* cm = inst->cls->find(Lower(name));
        bool external = !current || current->inst != inst;
        if (!cm) Throw(438, name);
        int idx = static_cast<int>(cm - inst->cls->members.data());
        if (put) {
            memberPut(inst, idx, args, *put, (flags & DISPATCH_PROPERTYPUTREF) != 0, external);
            return Value();
        }
        return memberGet(inst, idx, args, external);
    }
    DISPID id = 0;
    std::u16string n(name);
    LPOLESTR names[1] = {n.data()};
    HRESULT hr = obj->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) Throw(438, name);
    return invokeId(obj, id, flags, args, put, name);
}

}  // namespace vosk::script
