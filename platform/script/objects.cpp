// RegExp (on PCRE2's 16-bit library, with the options that give it the ECMAScript-style rules
// scripts expect), its Matches, Match and SubMatches collections, Scripting.Dictionary and the
// procedure references GetRef makes.
#define PCRE2_CODE_UNIT_WIDTH 16
#include "platform/script/objects.h"

#include <pcre2.h>

#include <cstring>
#include <list>
#include <new>
#include <unordered_map>

#include "platform/com/bstr.h"
#include "platform/com/variant.h"
#include "platform/script/comobject.h"
#include "platform/script/hostobject.h"
#include "platform/script/limits.h"
#include "platform/script/runtime.h"

namespace vosk::script {

const CLSID CLSID_RegExp = MakeGuid("3f4daca4-160d-11d2-a8e9-00104b365c9f");
const CLSID CLSID_Dictionary = MakeGuid("ee09b103-97e0-11cf-978f-00a02463e06f");

namespace {

// A late-bound object with a fixed table of member names, called with the script's own values.
// Arguments arrive in script order, read through by-reference VARIANTs; a ScriptError thrown by
// a member becomes DISP_E_EXCEPTION carrying its number and text.
class NativeObject : public DispatchObject<NativeObject> {
public:
    struct Member {
        const char16_t* name;  // lower case
        DISPID id;
    };
    static const IID iid;  // answered without a reference, to find the object behind an IDispatch
    virtual ~NativeObject() = default;
    virtual const char16_t* typeName() const = 0;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (ppv && riid == iid) {
            *ppv = this;
            return S_OK;
        }
        return DispatchObject<NativeObject>::QueryInterface(riid, ppv);
    }

    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (!names || !ids) return E_POINTER;
        HRESULT hr = S_OK;
        for (UINT i = 0; i < count; ++i) {
            ids[i] = DISPID_UNKNOWN;
            if (i == 0) {
                auto l = Lower(std::u16string_view(names[i], vosk::OleStrLen(names[i])));
                for (const Member& m : members())
                    if (l == m.name) ids[i] = m.id;
            }
            if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }

    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* dp, VARIANT* result, EXCEPINFO* ei,
                   UINT*) override {
        bool known = false;
        for (const Member& m : members()) known = known || m.id == id;
        if (!known) return DISP_E_MEMBERNOTFOUND;
        if (result) VariantInit(result);
        try {
            if (id == DISPID_NEWENUM) {
                if (!result) return E_POINTER;
                result->vt = VT_UNKNOWN;
                result->punkVal = newEnum();
                return S_OK;
            }
            UINT total = dp ? dp->cArgs : 0;
            bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
            if (put && total < 1) return DISP_E_BADPARAMCOUNT;
            UINT positional = put ? total - 1 : total;
            std::vector<Value> args;
            args.reserve(positional);
            for (UINT i = 0; i < positional; ++i) args.push_back(FromVariant(&dp->rgvarg[total - 1 - i]));
            Value assigned;
            if (put) assigned = FromVariant(&dp->rgvarg[0]);
            Value r = call(id, flags, args, put ? &assigned : nullptr);
            if (result && !put) ToVariant(r, result);
            return S_OK;
        } catch (const BadCount&) {
            // The caller may then read the member without arguments and index its value.
            return DISP_E_BADPARAMCOUNT;
        } catch (const ScriptError& e) {
            FillExcepInfo(e, ei);
            return DISP_E_EXCEPTION;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

protected:
    struct BadCount {};
    // `put` is the assigned value of a property put, else null.
    virtual Value call(DISPID id, WORD flags, std::vector<Value>& args, const Value* put) = 0;
    virtual const std::vector<Member>& members() const = 0;
    virtual IUnknown* newEnum() { Throw(438); }

    static void Count(const std::vector<Value>& args, std::size_t lo, std::size_t hi) {
        std::size_t n = args.size();
        while (n > lo && args[n - 1].vt == VT_ERROR && args[n - 1].i == DISP_E_PARAMNOTFOUND) --n;
        if (n < lo || n > hi) throw BadCount{};
    }
    static void NoPut(const Value* put) {
        if (put) throw BadCount{};
    }
};

const IID NativeObject::iid = MakeGuid("0d8f5e21-7c3a-4b9e-a1f6-2e4d9c7b3a58");

Value Obj(IDispatch* d) {
    Value v = Value::Object(d);
    d->Release();
    return v;
}

// ---------------------------------------------------------------------------------------------
// Scripting.Dictionary
// ---------------------------------------------------------------------------------------------
class Dictionary final : public NativeObject {
public:
    const char16_t* typeName() const override { return u"Dictionary"; }
    enum : DISPID { kAdd = 1, kCount, kExists, kItems, kKey, kKeys, kRemove, kRemoveAll, kCompareMode };

protected:
    const std::vector<Member>& members() const override {
        static const std::vector<Member> m = {
            {u"item", DISPID_VALUE}, {u"add", kAdd},     {u"count", kCount},   {u"exists", kExists},
            {u"items", kItems},      {u"key", kKey},     {u"keys", kKeys},     {u"remove", kRemove},
            {u"removeall", kRemoveAll}, {u"comparemode", kCompareMode}, {u"_newenum", DISPID_NEWENUM},
        };
        return m;
    }

    Value call(DISPID id, WORD, std::vector<Value>& a, const Value* put) override {
        switch (id) {
            case DISPID_VALUE: {
                Count(a, 1, 1);
                auto it = find(a[0]);
                if (put) {
                    if (it == entries_.end())
                        insert(a[0], *put);
                    else
                        it->item = *put;
                    return Value();
                }
                // Reading a missing key adds it with an empty item, as Windows' dictionary does.
                if (it == entries_.end()) return insert(a[0], Value())->item;
                return it->item;
            }
            case kAdd:
                NoPut(put);
                Count(a, 2, 2);
                if (find(a[0]) != entries_.end()) Throw(457);
                insert(a[0], a[1]);
                return Value();
            case kCount:
                NoPut(put);
                Count(a, 0, 0);
                return Value::Long(static_cast<std::int32_t>(entries_.size()));
            case kExists:
                NoPut(put);
                Count(a, 1, 1);
                return Value::Bool(find(a[0]) != entries_.end());
            case kItems:
            case kKeys: {
                NoPut(put);
                Count(a, 0, 0);
                auto arr = Array::Make({static_cast<std::int32_t>(entries_.size()) - 1});
                std::size_t k = 0;
                for (const Entry& e : entries_) arr->data[k++] = id == kKeys ? e.key : e.item;
                return Value::MakeArray(std::move(arr));
            }
            case kKey: {
                // Key(old) = new renames an entry; the key is write-only.
                if (!put) Throw(438);
                Count(a, 1, 1);
                auto it = find(a[0]);
                if (it == entries_.end()) Throw(32811);
                std::u16string nk = norm(*put);
                if (index_.count(nk)) Throw(457);
                index_.erase(norm(it->key));
                it->key = *put;
                index_.emplace(std::move(nk), it);
                return Value();
            }
            case kRemove: {
                NoPut(put);
                Count(a, 1, 1);
                auto it = find(a[0]);
                if (it == entries_.end()) Throw(32811);
                index_.erase(norm(it->key));
                entries_.erase(it);
                return Value();
            }
            case kRemoveAll:
                NoPut(put);
                Count(a, 0, 0);
                index_.clear();
                entries_.clear();
                return Value();
            case kCompareMode:
                Count(a, 0, 0);
                if (put) {
                    std::int32_t mode = ToLong(*put);
                    if (mode < 0 || !entries_.empty()) Throw(5);
                    compareMode_ = mode;
                    return Value();
                }
                return Value::Long(compareMode_);
            default:
                Throw(438);
        }
    }

    IUnknown* newEnum() override {
        std::vector<Value> keys;
        keys.reserve(entries_.size());
        for (const Entry& e : entries_) keys.push_back(e.key);
        return new ValueEnum(std::move(keys));
    }

private:
    struct Entry {
        Value key;
        Value item;
    };
    using Iter = std::list<Entry>::iterator;

    // The lookup form of a key: numbers by value whatever their subtype, texts exactly or (text
    // compare) without regard to case, objects by identity.
    std::u16string norm(const Value& k) const {
        switch (k.vt) {
            case VT_EMPTY:
                return u"E";
            case VT_NULL:
                return u"N";
            case VT_BSTR:
                return u"S" + (compareMode_ ? Lower(k.str()) : k.str());
            case VT_DISPATCH: {
                IUnknown* u = nullptr;
                if (k.obj) k.obj->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u));
                if (u) u->Release();  // the entry's key keeps the object, so the address stays its own
                auto p = reinterpret_cast<std::uintptr_t>(u);
                std::u16string s = u"O";
                for (int i = 0; i < 16; ++i) s += static_cast<char16_t>(u'a' + ((p >> (4 * i)) & 15));
                return s;
            }
            default: {
                if (k.isArray()) Throw(13);
                double d = ToDouble(k);
                if (d == 0) d = 0;  // -0 and 0 are one key
                std::uint64_t bits;
                static_assert(sizeof bits == sizeof d);
                std::memcpy(&bits, &d, sizeof d);
                std::u16string s = u"D";
                for (int i = 0; i < 16; ++i) s += static_cast<char16_t>(u'a' + ((bits >> (4 * i)) & 15));
                return s;
            }
        }
    }
    Iter find(const Value& key) {
        auto it = index_.find(norm(key));
        return it == index_.end() ? entries_.end() : it->second;
    }
    Iter insert(const Value& key, Value item) {
        std::u16string k = norm(key);
        entries_.push_back({key, std::move(item)});
        auto it = std::prev(entries_.end());
        index_.emplace(std::move(k), it);
        return it;
    }

    std::list<Entry> entries_;
    std::unordered_map<std::u16string, Iter> index_;
    std::int32_t compareMode_ = 0;
};

// ---------------------------------------------------------------------------------------------
// RegExp
// ---------------------------------------------------------------------------------------------
struct Found {
    std::size_t start = 0, end = 0;
    std::vector<std::pair<std::size_t, std::size_t>> groups;  // PCRE2_UNSET start: did not take part
};

// A list of values handed out by index (Matches and SubMatches).
class ValueList final : public NativeObject {
public:
    ValueList(std::vector<Value> items, const char16_t* name) : items_(std::move(items)), name_(name) {}
    const char16_t* typeName() const override { return name_; }

protected:
    const std::vector<Member>& members() const override {
        static const std::vector<Member> m = {
            {u"item", DISPID_VALUE}, {u"count", 1}, {u"_newenum", DISPID_NEWENUM}};
        return m;
    }
    Value call(DISPID id, WORD, std::vector<Value>& a, const Value* put) override {
        NoPut(put);
        if (id == 1) {
            Count(a, 0, 0);
            return Value::Long(static_cast<std::int32_t>(items_.size()));
        }
        Count(a, 1, 1);
        std::int32_t i = ToLong(a[0]);
        if (i < 0 || static_cast<std::size_t>(i) >= items_.size()) Throw(5);
        return items_[static_cast<std::size_t>(i)];
    }
    IUnknown* newEnum() override { return new ValueEnum(items_); }

private:
    std::vector<Value> items_;
    const char16_t* name_;
};

class Match final : public NativeObject {
public:
    Match(const std::u16string& subject, const Found& f) : value_(subject.substr(f.start, f.end - f.start)) {
        firstIndex_ = static_cast<std::int32_t>(f.start);
        for (const auto& [s, e] : f.groups)
            subs_.push_back(s == PCRE2_UNSET ? Value() : Value::String(subject.substr(s, e - s)));
    }
    const char16_t* typeName() const override { return u"IMatch2"; }

protected:
    const std::vector<Member>& members() const override {
        static const std::vector<Member> m = {
            {u"value", DISPID_VALUE}, {u"firstindex", 1}, {u"length", 2}, {u"submatches", 3}};
        return m;
    }
    Value call(DISPID id, WORD, std::vector<Value>& a, const Value* put) override {
        NoPut(put);
        Count(a, 0, 0);
        switch (id) {
            case DISPID_VALUE:
                return Value::String(value_);
            case 1:
                return Value::Long(firstIndex_);
            case 2:
                return Value::Long(static_cast<std::int32_t>(value_.size()));
            default:
                return Obj(new ValueList(subs_, u"ISubMatches"));
        }
    }

private:
    std::u16string value_;
    std::int32_t firstIndex_ = 0;
    std::vector<Value> subs_;
};

// Calls an object's default member with arguments, as a procedure reference is called.
Value CallDefault(IDispatch* fn, const std::vector<Value>& args) {
    std::vector<VARIANT> vars(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) ToVariant(args[i], &vars[args.size() - 1 - i]);
    DISPPARAMS dp{vars.empty() ? nullptr : vars.data(), nullptr, static_cast<UINT>(vars.size()), 0};
    VARIANT res;
    VariantInit(&res);
    EXCEPINFO ei{};
    HRESULT hr = fn->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &dp, &res, &ei, nullptr);
    for (auto& v : vars) VariantClear(&v);
    if (FAILED(hr)) {
        VariantClear(&res);
        ThrowHResult(hr, &ei);
    }
    Value r = FromVariant(&res);
    VariantClear(&res);
    return r;
}

class RegExp final : public NativeObject {
public:
    enum : DISPID { kPattern = 1, kIgnoreCase, kGlobal, kExecute, kTest, kReplace, kMultiline };
    ~RegExp() override { reset(); }
    const char16_t* typeName() const override { return u"IRegExp2"; }

protected:
    const std::vector<Member>& members() const override {
        static const std::vector<Member> m = {
            {u"pattern", kPattern}, {u"ignorecase", kIgnoreCase}, {u"global", kGlobal},
            {u"execute", kExecute}, {u"test", kTest},             {u"replace", kReplace},
            {u"multiline", kMultiline}};
        return m;
    }

    Value call(DISPID id, WORD, std::vector<Value>& a, const Value* put) override {
        switch (id) {
            case kPattern:
                Count(a, 0, 0);
                if (!put) return Value::String(pattern_);
                pattern_ = ToString(*put);
                reset();
                return Value();
            case kIgnoreCase:
            case kGlobal:
            case kMultiline: {
                Count(a, 0, 0);
                bool& flag = id == kIgnoreCase ? ignoreCase_ : id == kGlobal ? global_ : multiline_;
                if (!put) return Value::Bool(flag);
                flag = ToBool(*put);
                if (id != kGlobal) reset();
                return Value();
            }
            case kTest: {
                NoPut(put);
                Count(a, 1, 1);
                std::u16string s = ToString(a[0]);
                return Value::Bool(!find(s, false).empty());
            }
            case kExecute: {
                NoPut(put);
                Count(a, 1, 1);
                std::u16string s = ToString(a[0]);
                std::vector<Value> matches;
                for (const Found& f : find(s, global_)) matches.push_back(Obj(new Match(s, f)));
                return Obj(new ValueList(std::move(matches), u"IMatchCollection2"));
            }
            case kReplace: {
                NoPut(put);
                Count(a, 2, 2);
                return Value::String(replace(ToString(a[0]), a[1]));
            }
            default:
                Throw(438);
        }
    }

private:
    void reset() {
        if (code_) pcre2_code_free(code_);
        code_ = nullptr;
    }

    // Compiles the pattern on first use after a change; a bad pattern is the language's error.
    pcre2_code* compiled() {
        if (code_) return code_;
        // ECMAScript's rules: $ only at the very end unless multiline, \uXXXX escapes, [] and [^]
        // allowed, a reference to a group that did not take part matches the empty text.
        std::uint32_t options = PCRE2_ALT_BSUX | PCRE2_DOLLAR_ENDONLY | PCRE2_ALLOW_EMPTY_CLASS |
                                PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_BACKSLASH_C;
        if (ignoreCase_) options |= PCRE2_CASELESS;
        if (multiline_) options |= PCRE2_MULTILINE;
        pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
        if (!cc) throw std::bad_alloc();
        pcre2_set_newline(cc, PCRE2_NEWLINE_LF);
        int err = 0;
        PCRE2_SIZE at = 0;
        code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern_.data()), pattern_.size(), options, &err, &at,
                              cc);
        pcre2_compile_context_free(cc);
        if (!code_) {
            switch (err) {
                case PCRE2_ERROR_MISSING_CLOSING_PARENTHESIS:
                    Throw(5020);
                case PCRE2_ERROR_MISSING_SQUARE_BRACKET:
                    Throw(5019);
                case PCRE2_ERROR_QUANTIFIER_INVALID:
                case PCRE2_ERROR_QUANTIFIER_OUT_OF_ORDER:
                    Throw(5018);
                case PCRE2_ERROR_CLASS_RANGE_ORDER:
                    Throw(5021);
                default:
                    Throw(5017);
            }
        }
        pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &groups_);
        return code_;
    }

    // The matches in s: the first only, or every one (after an empty match the search moves on
    // by one character, so it always ends).
    std::vector<Found> find(const std::u16string& s, bool all) {
        pcre2_code* code = compiled();
        struct Data {
            pcre2_match_data* md;
            pcre2_match_context* mc;
            ~Data() {
                pcre2_match_data_free(md);
                pcre2_match_context_free(mc);
            }
        } d{pcre2_match_data_create_from_pattern(code, nullptr), pcre2_match_context_create(nullptr)};
        if (!d.md || !d.mc) throw std::bad_alloc();
        pcre2_set_match_limit(d.mc, kRegExpMatchLimit);
        pcre2_set_heap_limit(d.mc, kRegExpHeapLimitKiB);
        std::vector<Found> out;
        std::size_t pos = 0;
        while (pos <= s.size()) {
            int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), pos, 0, d.md, d.mc);
            if (rc == PCRE2_ERROR_NOMATCH) break;
            if (rc < 0) {
                if (rc == PCRE2_ERROR_NOMEMORY) throw std::bad_alloc();
                ScriptError e;
                e.number = 28;
                e.description = u"Out of stack space: the regular expression needs too much backtracking";
                throw e;
            }
            const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(d.md);
            Found f;
            f.start = ov[0];
            f.end = ov[1];
            for (std::uint32_t g = 1; g <= groups_; ++g) {
                if (static_cast<int>(g) < rc && ov[2 * g] != PCRE2_UNSET)
                    f.groups.emplace_back(ov[2 * g], ov[2 * g + 1]);
                else
                    f.groups.emplace_back(PCRE2_UNSET, PCRE2_UNSET);
            }
            out.push_back(std::move(f));
            if (!all) break;
            pos = out.back().end == out.back().start ? out.back().end + 1 : out.back().end;
        }
        return out;
    }

    // Replaces the first match (every match when Global) by the replacement text, in which $1 to
    // $99, $&, $`, $' and $$ stand for the groups, the match, the text before and after it and a
    // dollar sign; or by what a procedure reference answers for (match, groups..., index, text).
    std::u16string replace(const std::u16string& s, const Value& with) {
        std::vector<Found> found = find(s, global_);
        bool fn = with.isObject() && with.obj;
        // the replacement is made a text as a variant conversion makes it: True is "-1"
        std::u16string rep = fn                   ? std::u16string()
                             : with.vt == VT_BOOL ? std::u16string(with.b ? u"-1" : u"0")
                                                  : ToString(with);
        std::u16string out;
        std::size_t last = 0;
        for (const Found& f : found) {
            out.append(s, last, f.start - last);
            if (fn) {
                std::vector<Value> args;
                args.push_back(Value::String(s.substr(f.start, f.end - f.start)));
                for (const auto& [gs, ge] : f.groups)
                    args.push_back(gs == PCRE2_UNSET ? Value() : Value::String(s.substr(gs, ge - gs)));
                args.push_back(Value::Long(static_cast<std::int32_t>(f.start)));
                args.push_back(Value::String(s));
                out += ToString(CallDefault(with.obj, args));
            } else {
                substitute(out, rep, s, f);
            }
            CheckTextLength(out.size());
            last = f.end;
        }
        out.append(s, last, std::u16string::npos);
        return out;
    }

    void substitute(std::u16string& out, const std::u16string& rep, const std::u16string& s, const Found& f) {
        auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
        for (std::size_t i = 0; i < rep.size(); ++i) {
            char16_t c = rep[i];
            if (c != u'$' || i + 1 >= rep.size()) {
                out += c;
                continue;
            }
            char16_t n = rep[i + 1];
            if (n == u'$') {
                out += u'$';
                ++i;
            } else if (n == u'&') {
                out.append(s, f.start, f.end - f.start);
                ++i;
            } else if (n == u'`') {
                out.append(s, 0, f.start);
                ++i;
            } else if (n == u'\'') {
                out.append(s, f.end, std::u16string::npos);
                ++i;
            } else if (digit(n)) {
                // Two digits when they name a group, else one; a group that does not exist is
                // left as written.
                std::size_t g = static_cast<std::size_t>(n - u'0'), used = 1;
                if (i + 2 < rep.size() && digit(rep[i + 2])) {
                    std::size_t g2 = g * 10 + static_cast<std::size_t>(rep[i + 2] - u'0');
                    if (g2 >= 1 && g2 <= f.groups.size()) g = g2, used = 2;
                }
                if (g < 1 || g > f.groups.size()) {
                    out += c;
                    continue;
                }
                const auto& [gs, ge] = f.groups[g - 1];
                if (gs != PCRE2_UNSET) out.append(s, gs, ge - gs);
                i += used;
            } else {
                out += c;
            }
        }
    }

    std::u16string pattern_;
    bool ignoreCase_ = false, global_ = false, multiline_ = false;
    pcre2_code* code_ = nullptr;
    std::uint32_t groups_ = 0;
};

// ---------------------------------------------------------------------------------------------
// GetRef
// ---------------------------------------------------------------------------------------------
class ProcRef final : public DispatchObject<ProcRef> {
public:
    ProcRef(std::shared_ptr<Runtime> rt, const ProcDef* proc) : rt_(std::move(rt)), proc_(proc) {}
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) override {
        for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* dp, VARIANT* result, EXCEPINFO* ei,
                   UINT*) override {
        if (id != DISPID_VALUE) return DISP_E_MEMBERNOTFOUND;
        if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) return DISP_E_MEMBERNOTFOUND;
        if (result) VariantInit(result);
        if (rt_->closed) return E_UNEXPECTED;
        try {
            return InvokeProc(*rt_, proc_, nullptr, dp, result, ei);
        } catch (const ScriptError& e) {
            if (e.abort) return E_ABORT;
            FillExcepInfo(e, ei);
            return DISP_E_EXCEPTION;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

private:
    std::shared_ptr<Runtime> rt_;
    const ProcDef* proc_;
};

}  // namespace

const char16_t* NativeTypeName(IDispatch* obj) {
    void* p = nullptr;
    if (!obj || obj->QueryInterface(NativeObject::iid, &p) != S_OK || !p) return nullptr;
    return static_cast<NativeObject*>(p)->typeName();
}

IDispatch* NewRegExp() {
    return new RegExp();
}
IDispatch* NewDictionary() {
    return new Dictionary();
}
IDispatch* NewProcRef(std::shared_ptr<Runtime> rt, const ProcDef* proc) {
    return new ProcRef(std::move(rt), proc);
}

IDispatch* NewBuiltinObject(std::u16string_view progid) {
    auto l = Lower(progid);
    if (l == u"vbscript.regexp" || l == u"vbscript.regexp.5.5") return NewRegExp();
    if (l == u"scripting.dictionary" || l == u"scripting.dictionary.1") return NewDictionary();
    return nullptr;
}

}  // namespace vosk::script
