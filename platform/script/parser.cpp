// The parser: turns the tokens of a script text into the compiled tree of ast.h, binding local names and
// class members once the whole procedure or class has been read.
#include <cmath>
#include <optional>
#include <unordered_set>

#include "platform/script/ast.h"
#include "platform/script/lexer.h"
#include "platform/script/limits.h"

namespace vosk::script {
namespace {

const std::unordered_set<std::u16string> kReserved = {
    u"and",      u"byref", u"byval",  u"call",     u"case",     u"class",   u"const",  u"dim",   u"do",
    u"each",     u"else",  u"elseif", u"empty",    u"end",      u"eqv",     u"erase",  u"error", u"exit",
    u"explicit", u"false", u"for",    u"function", u"get",      u"goto",    u"if",     u"imp",   u"in",
    u"is",       u"let",   u"loop",   u"me",       u"mod",      u"new",     u"next",   u"not",   u"nothing",
    u"null",     u"on",    u"option", u"or",       u"preserve", u"private", u"public", u"redim", u"resume",
    u"select",   u"set",   u"step",   u"sub",      u"then",     u"to",      u"true",   u"until", u"wend",
    u"while",    u"with",  u"xor",    u"property", u"default",  u"stop",
};
// Reserved words that may still name a variable or member (they are contextual in the language).
const std::unordered_set<std::u16string> kSoftKeywords = {
    u"explicit", u"get", u"let", u"step", u"property", u"default", u"error", u"preserve", u"resume", u"stop"};

class Parser {
public:
    Parser(std::vector<Token> toks, const ParseOptions& o, Program& prog)
        : t_(std::move(toks)), o_(o), prog_(prog) {}

    void parseProgram() {
        curProc_ = const_cast<ProcDef*>(o_.scope);
        curClass_ = o_.cls;
        if (o_.expression) {
            skipNewLines();
            prog_.expression = expr();
            skipNewLines();
            if (cur().type != Tok::End) CompileError(1025, cur().line, cur().col);
        } else {
            skipSeparators();
            if (isKw(u"option")) {
                next();
                expectKw(u"explicit", 1002);
                prog_.optionExplicit = true;
                endOfStatement();
            }
            parseBlock(prog_.code, /*topLevel*/ true);
            if (cur().type != Tok::End) CompileError(1024, cur().line, cur().col);
        }
        bindNames();
    }

private:
    const Token& cur() const { return t_[pos_]; }
    const Token& peek(int n = 1) const {
        return t_[std::min(pos_ + static_cast<std::size_t>(n), t_.size() - 1)];
    }
    void next() {
        if (pos_ + 1 < t_.size()) ++pos_;
    }
    bool isKw(std::u16string_view k) const { return cur().type == Tok::Ident && cur().lower == k; }
    bool isKwAt(int n, std::u16string_view k) const {
        return peek(n).type == Tok::Ident && peek(n).lower == k;
    }
    void expectKw(std::u16string_view k, int err) {
        if (!isKw(k)) CompileError(err, cur().line, cur().col);
        next();
    }
    void expect(Tok type, int err) {
        if (cur().type != type) CompileError(err, cur().line, cur().col);
        next();
    }
    bool atStatementEnd() const {
        auto ty = cur().type;
        if (ty == Tok::NewLine || ty == Tok::Colon || ty == Tok::End) return true;
        // "x = 1 End If": a block's End may follow a statement on its line.
        return isKw(u"end") && (isKwAt(1, u"if") || isKwAt(1, u"sub") || isKwAt(1, u"function") ||
                                isKwAt(1, u"property") || isKwAt(1, u"select") || isKwAt(1, u"with") ||
                                isKwAt(1, u"class"));
    }
    void endOfStatement() {
        if (!atStatementEnd() && !(inlineIf_ && isKw(u"else"))) CompileError(1025, cur().line, cur().col);
    }
    void skipSeparators() {
        while (cur().type == Tok::NewLine || cur().type == Tok::Colon) next();
    }
    void skipNewLines() {
        while (cur().type == Tok::NewLine) next();
    }
    std::u16string identifier(bool allowReserved = false) {
        if (cur().type != Tok::Ident) CompileError(1010, cur().line, cur().col);
        if (!allowReserved && kReserved.count(cur().lower) && !kSoftKeywords.count(cur().lower))
            CompileError(1010, cur().line, cur().col);
        std::u16string n = cur().text;
        next();
        return n;
    }

    // Does the current token end the block being read?
    bool blockEnds() const {
        if (cur().type == Tok::End) return true;
        if (cur().type != Tok::Ident) return false;
        const auto& w = cur().lower;
        if (w == u"end") {
            // "End" closes a block unless it is the statement "End" alone (unsupported anyway).
            return true;
        }
        return w == u"else" || w == u"elseif" || w == u"case" || w == u"loop" || w == u"next" || w == u"wend";
    }

    void parseBlock(Block& out, bool topLevel = false) {
        for (;;) {
            skipSeparators();
            if (blockEnds()) return;
            bool declaresProc = isKw(u"sub") || isKw(u"function") ||
                                ((isKw(u"public") || isKw(u"private")) && !isKwAt(1, u"default") &&
                                 (isKwAt(1, u"sub") || isKwAt(1, u"function")));
            if (topLevel || classLevel_) {
                if (tryDeclaration()) continue;
            } else if (declaresProc && !curProc_ && !curClassMut_) {
                // A procedure declared inside a block of top-level code (an If, a loop) is an
                // ordinary global procedure, declared whether or not the block runs.
                if (tryDeclaration()) continue;
            } else if (declaresProc || isKw(u"class")) {
                CompileError(1024, cur().line, cur().col);
            }
            auto s = statement();
            if (s) out.push_back(std::move(s));
            if (!atStatementEnd()) CompileError(1025, cur().line, cur().col);
        }
    }

    // Top-level (or class-level) declarations: procedures, classes and Public/Private variables.
    bool tryDeclaration() {
        std::size_t save = pos_;
        bool isPublic = true, isDefault = false, hadAccess = false;
        if (isKw(u"public") || isKw(u"private")) {
            isPublic = isKw(u"public");
            hadAccess = true;
            next();
            if (isKw(u"default")) {
                if (!isPublic) CompileError(1057, cur().line, cur().col);
                isDefault = true;
                next();
            }
        }
        if (isKw(u"sub") || isKw(u"function") || isKw(u"property")) {
            procedure(isPublic, isDefault);
            return true;
        }
        if (isKw(u"class") && !hadAccess && !classLevel_) {
            classDecl();
            return true;
        }
        if (hadAccess) {
            if (isKw(u"const")) {
                pos_ = save + 1;
                return false;  // Public Const is an ordinary Const
            }
            // Public/Private variable declarations.
            if (classLevel_) {
                classFields(isPublic);
            } else {
                auto d = std::make_unique<SDim>(StmtKind::Dim);
                d->line = t_[save].line;
                d->col = t_[save].col;
                dimItems(*d, false);
                pendingTop_.push_back(std::move(d));
                flushPending();
            }
            endOfStatement();
            return true;
        }
        if (classLevel_ && isKw(u"dim")) {
            next();
            classFields(true);
            endOfStatement();
            return true;
        }
        if (classLevel_) CompileError(1024, cur().line, cur().col);
        pos_ = save;
        return false;
    }

    void flushPending() {
        for (auto& s : pendingTop_) currentBlock().push_back(std::move(s));
        pendingTop_.clear();
    }
    Block& currentBlock() { return prog_.code; }

    void classFields(bool isPublic) {
        for (;;) {
            int line = cur().line, col = cur().col;
            auto name = identifier();
            auto& m = curClassMut_->member(name);
            if (m.field >= 0 || m.method || m.get || m.let || m.set) CompileError(1041, line, col);
            m.isPublic = isPublic;
            m.field = curClassMut_->fieldCount++;
            if (cur().type == Tok::LParen) {
                next();
                m.fieldIsArray = true;
                while (cur().type != Tok::RParen) {
                    if (cur().type != Tok::Number) CompileError(1026, cur().line, cur().col);
                    m.fieldDims.push_back(ToLong(cur().value));
                    next();
                    if (cur().type == Tok::Comma) next();
                }
                next();
            }
            if (cur().type != Tok::Comma) break;
            next();
        }
    }

    void classDecl() {
        int line = cur().line;
        next();
        auto cls = std::make_unique<ClassDef>();
        cls->name = identifier();
        for (auto& c : prog_.classes)
            if (EqualNoCase(c->name, cls->name)) CompileError(1041, line, 0);
        for (auto& q : prog_.procs)
            if (EqualNoCase(q->name, cls->name)) CompileError(1041, line, 0);
        for (auto& [g, isArray] : prog_.globals)
            if (EqualNoCase(g, cls->name)) CompileError(1041, line, 0);
        endOfStatement();
        auto* saveCls = curClassMut_;
        curClassMut_ = cls.get();
        curClass_ = cls.get();
        classLevel_ = true;
        for (;;) {
            skipSeparators();
            if (isKw(u"end")) break;
            if (cur().type == Tok::End) CompileError(1014, cur().line, cur().col);
            if (!tryDeclaration()) CompileError(1024, cur().line, cur().col);
        }
        next();
        expectKw(u"class", 1047);
        classLevel_ = false;
        curClassMut_ = saveCls;
        curClass_ = saveCls;
        prog_.classes.push_back(std::move(cls));
    }

    void procedure(bool isPublic, bool isDefault) {
        int line = cur().line;
        auto p = std::make_unique<ProcDef>();
        p->line = line;
        p->isPublic = isPublic;
        p->isDefault = isDefault;
        p->cls = curClassMut_;
        std::u16string endWord;
        if (isKw(u"sub"))
            p->kind = ProcKind::Sub, endWord = u"sub";
        else if (isKw(u"function"))
            p->kind = ProcKind::Function, endWord = u"function";
        else {
            endWord = u"property";
            if (!curClassMut_) CompileError(1048, cur().line, cur().col);
            next();
            if (isKw(u"get"))
                p->kind = ProcKind::PropertyGet;
            else if (isKw(u"let"))
                p->kind = ProcKind::PropertyLet;
            else if (isKw(u"set"))
                p->kind = ProcKind::PropertySet;
            else
                CompileError(1049, cur().line, cur().col);
        }
        if (isDefault && p->kind != ProcKind::PropertyGet && p->kind != ProcKind::Function &&
            p->kind != ProcKind::Sub)
            CompileError(1057, cur().line, cur().col);
        next();
        p->name = identifier();
        bool parenthesised = cur().type == Tok::LParen;
        if (parenthesised) {
            next();
            while (cur().type != Tok::RParen) {
                Param prm;
                if (isKw(u"byval"))
                    prm.byRef = false, next();
                else if (isKw(u"byref"))
                    next();
                prm.name = identifier();
                if (cur().type == Tok::LParen) {
                    next();
                    expect(Tok::RParen, 1006);
                    prm.isArray = true;
                }
                p->params.push_back(prm);
                p->addLocal(Lower(prm.name));
                if (cur().type == Tok::Comma)
                    next();
                else if (cur().type != Tok::RParen)
                    CompileError(1006, cur().line, cur().col);
            }
            next();
        }
        if ((p->kind == ProcKind::PropertyLet || p->kind == ProcKind::PropertySet) && p->params.empty())
            CompileError(1054, line, 0);
        if (p->kind == ProcKind::Function || p->kind == ProcKind::PropertyGet)
            p->resultSlot = p->addLocal(Lower(p->name));
        // After a parameter list the body may begin on the header's line: "Sub S() x = 1 End Sub".
        if (!parenthesised) endOfStatement();
        auto* saveProc = curProc_;
        bool saveLevel = classLevel_;
        curProc_ = p.get();
        classLevel_ = false;
        parseBlock(p->body);
        classLevel_ = saveLevel;
        curProc_ = saveProc;
        expectKw(u"end", 1014);
        if (!isKw(endWord))
            CompileError(endWord == u"sub"        ? 1016
                         : endWord == u"function" ? 1015
                                                  : 1050,
                         cur().line, cur().col);
        next();
        endOfStatement();

        ProcDef* raw = p.get();
        if (curClassMut_) {
            auto& m = curClassMut_->member(p->name);
            if (m.field >= 0) CompileError(1041, line, 0);
            const ProcDef** slot = p->kind == ProcKind::PropertyGet   ? &m.get
                                   : p->kind == ProcKind::PropertyLet ? &m.let
                                   : p->kind == ProcKind::PropertySet ? &m.set
                                                                      : &m.method;
            if (*slot || (m.method && p->kind >= ProcKind::PropertyGet) ||
                (p->kind <= ProcKind::Function && (m.get || m.let || m.set)))
                CompileError(1041, line, 0);
            *slot = raw;
            m.isPublic = isPublic;
            if (isDefault) {
                if (curClassMut_->defaultMember >= 0) CompileError(1052, line, 0);
                curClassMut_->defaultMember = curClassMut_->memberIndex[Lower(p->name)];
            }
            auto ln = Lower(p->name);
            if (p->kind == ProcKind::Sub && ln == u"class_initialize") {
                if (!p->params.empty()) CompileError(1053, line, 0);
                curClassMut_->initialize = raw;
            }
            if (p->kind == ProcKind::Sub && ln == u"class_terminate") {
                if (!p->params.empty()) CompileError(1053, line, 0);
                curClassMut_->terminate = raw;
            }
            curClassMut_->procs.push_back(std::move(p));
        } else {
            // A procedure declared again replaces the earlier one (declared in order, the last
            // stays).
            for (auto& [g, isArray] : prog_.globals)
                if (EqualNoCase(g, p->name)) CompileError(1041, line, 0);
            for (auto& c : prog_.classes)
                if (EqualNoCase(c->name, p->name)) CompileError(1041, line, 0);
            prog_.procs.push_back(std::move(p));
        }
    }

    // ------------------------------------------------------------------------------------------
    // Statements
    // ------------------------------------------------------------------------------------------
    template <class S>
    std::unique_ptr<S> make(StmtKind k, const Token& at) {
        auto s = std::make_unique<S>(k);
        s->line = at.line;
        s->col = at.col;
        return s;
    }
    template <class S>
    std::unique_ptr<S> make(const Token& at) {
        auto s = std::make_unique<S>();
        s->line = at.line;
        s->col = at.col;
        return s;
    }

    StmtPtr statement() {
        Nest n(*this);
        const Token at = cur();
        if (cur().type != Tok::Ident && cur().type != Tok::Dot) CompileError(1024, at.line, at.col);
        const auto& w = cur().lower;
        if (cur().type == Tok::Ident) {
            if (w == u"dim") {
                next();
                auto d = make<SDim>(StmtKind::Dim, at);
                dimItems(*d, false);
                return d;
            }
            if (w == u"redim") {
                next();
                auto d = make<SDim>(StmtKind::ReDim, at);
                if (isKw(u"preserve")) d->preserve = true, next();
                dimItems(*d, true);
                return d;
            }
            if (w == u"const") return constStmt();
            if ((w == u"public" || w == u"private") && isKwAt(1, u"const")) {
                next();
                return constStmt();
            }
            if (w == u"if") return ifStmt();
            if (w == u"select") return selectStmt();
            if (w == u"for") return forStmt();
            if (w == u"do") return doStmt();
            if (w == u"while") {
                next();
                auto d = make<SDo>(at);
                d->cond = expr();
                endOfStatement();
                ++loopDepthDo_;
                parseBlock(d->body);
                --loopDepthDo_;
                expectKw(u"wend", 1018);
                return d;
            }
            if (w == u"with") {
                next();
                auto s = make<SWith>(at);
                s->object = expr();
                endOfStatement();
                parseBlock(s->body);
                expectKw(u"end", 1014);
                expectKw(u"with", 1029);
                return s;
            }
            if (w == u"set") {
                next();
                auto s = make<SAssign>(at);
                s->set = true;
                s->target = chain();
                expect(Tok::Eq, 1011);
                s->value = expr();
                return s;
            }
            if (w == u"let") next();
            if (w == u"call") {
                next();
                auto s = make<SCall>(at);
                // "Call (F)(x)", "Call (((F))) (x)": the parenthesised name is the procedure.
                ExprPtr start = parenthesisedName(false);
                auto e = chain(false, static_cast<std::size_t>(-1), std::move(start));
                s->call = asCall(std::move(e));
                return s;
            }
            if (w == u"exit") {
                next();
                auto s = make<SExit>(at);
                if (isKw(u"do")) {
                    if (!loopDepthDo_) CompileError(1039, cur().line, cur().col);
                    s->what = ExitKind::Do;
                } else if (isKw(u"for")) {
                    if (!loopDepthFor_) CompileError(1039, cur().line, cur().col);
                    s->what = ExitKind::For;
                } else if (isKw(u"sub") || isKw(u"function") || isKw(u"property")) {
                    if (!curProc_ || o_.scope == curProc_) CompileError(1039, cur().line, cur().col);
                    s->what = isKw(u"sub")        ? ExitKind::Sub
                              : isKw(u"function") ? ExitKind::Function
                                                  : ExitKind::Property;
                } else {
                    CompileError(1039, cur().line, cur().col);
                }
                next();
                return s;
            }
            if (w == u"on") {
                next();
                expectKw(u"error", 1002);
                auto s = make<SOnError>(at);
                if (isKw(u"resume")) {
                    next();
                    expectKw(u"next", 1002);
                    s->resumeNext = true;
                } else if (isKw(u"goto")) {
                    next();
                    if (cur().type != Tok::Number || ToLong(cur().value) != 0)
                        CompileError(1002, cur().line, cur().col);
                    next();
                } else {
                    CompileError(1002, cur().line, cur().col);
                }
                return s;
            }
            if (w == u"erase") {
                next();
                auto s = make<SErase>(at);
                s->target = chain();
                return s;
            }
            if (w == u"option") CompileError(1042, at.line, at.col);
            if (w == u"stop") {
                next();
                return std::make_unique<Stmt>(StmtKind::Nop);
            }
            if (w == u"class" || w == u"sub" || w == u"function") CompileError(1024, at.line, at.col);
            if (kReserved.count(w) && !kSoftKeywords.count(w) && w != u"me")
                CompileError(1024, at.line, at.col);
        }
        // Assignment or call. In a call statement a parenthesis after a blank starts the first
        // argument ("Foo (a) + 1, b"), unless the whole is the target of an assignment ("x (1) = 2").
        std::size_t save = pos_, saveNames = names_.size();
        auto target = chain(true);
        if (cur().type == Tok::LParen && cur().spaceBefore) {
            std::size_t args = pos_;
            names_.resize(saveNames);
            target.reset();
            pos_ = save;
            target = chain(false);
            if (cur().type != Tok::Eq) {
                names_.resize(saveNames);
                target.reset();
                pos_ = save;
                target = chain(true);
                if (pos_ != args) CompileError(1002, at.line, at.col);
            }
        }
        // "S(10) + 5" calls S with (10) + 5: the parenthesis opened the first argument.
        if (target->kind == ExprKind::Call && static_cast<ECall*>(target.get())->parens &&
            static_cast<ECall*>(target.get())->args.size() == 1 && continuesExpression()) {
            std::size_t paren = lastCallParen_;
            names_.resize(saveNames);
            target.reset();
            pos_ = save;
            target = chain(true, paren);
        }
        if (cur().type == Tok::Eq) {
            next();
            auto s = make<SAssign>(at);
            s->target = std::move(target);
            s->value = expr();
            return s;
        }
        auto s = make<SCall>(at);
        if (target->kind == ExprKind::Call && static_cast<ECall*>(target.get())->parens && atStatementEnd()) {
            auto* c = static_cast<ECall*>(target.get());
            // "Foo (x)" passes x by value; "Foo(a, b)" is not a Sub call.
            if (c->args.size() > 1) CompileError(1044, at.line, at.col);
            if (c->args.size() == 1) {
                auto p = std::make_unique<EUnary>(ExprKind::Paren);
                p->line = c->args[0]->line;
                p->col = c->args[0]->col;
                p->operand = std::move(c->args[0]);
                c->args[0] = std::move(p);
            }
            s->call = std::move(target);
            return s;
        }
        auto call = std::make_unique<ECall>();
        call->line = at.line;
        call->col = at.col;
        call->target = std::move(target);
        if (!atStatementEnd() && !(inlineIf_ && isKw(u"else"))) {
            for (;;) {
                if (cur().type == Tok::Comma) {
                    call->args.push_back(missing());
                } else {
                    call->args.push_back(expr());
                }
                if (cur().type != Tok::Comma) break;
                next();
                if (atStatementEnd()) call->args.push_back(missing());
            }
        }
        s->call = std::move(call);
        return s;
    }

    // Whether the current token is a binary operator other than "=", which would go on with an
    // expression begun before it.
    bool continuesExpression() const {
        switch (cur().type) {
            case Tok::Plus:
            case Tok::Minus:
            case Tok::Star:
            case Tok::Slash:
            case Tok::Backslash:
            case Tok::Amp:
            case Tok::Caret:
            case Tok::Lt:
            case Tok::Gt:
            case Tok::Le:
            case Tok::Ge:
            case Tok::Ne:
                return true;
            default:
                return isKw(u"mod") || isKw(u"and") || isKw(u"or") || isKw(u"xor") || isKw(u"eqv") ||
                       isKw(u"imp") || isKw(u"is");
        }
    }

    ExprPtr missing() {
        auto m = std::make_unique<Expr>(ExprKind::Missing);
        m->line = cur().line;
        m->col = cur().col;
        return m;
    }

    ExprPtr asCall(ExprPtr e) {
        if (e->kind == ExprKind::Call) return e;
        auto c = std::make_unique<ECall>();
        c->line = e->line;
        c->col = e->col;
        c->target = std::move(e);
        return c;
    }

    void dimItems(SDim& d, bool redim) {
        for (;;) {
            DimItem item;
            int line = cur().line, col = cur().col;
            item.target = name(identifier(), line, col);
            if (cur().type == Tok::LParen) {
                next();
                item.isArray = true;
                while (cur().type != Tok::RParen) {
                    item.dims.push_back(expr());
                    if (cur().type == Tok::Comma)
                        next();
                    else if (cur().type != Tok::RParen)
                        CompileError(1006, cur().line, cur().col);
                }
                next();
            }
            if (redim && !item.isArray) CompileError(1005, cur().line, cur().col);
            if (!redim) declareName(item.target->name, item.isArray, line, col);
            d.items.push_back(std::move(item));
            if (cur().type != Tok::Comma) break;
            next();
        }
    }

    void declareName(const std::u16string& n, bool isArray, int line, int col) {
        auto l = Lower(n);
        if (curProc_ && curProc_ != o_.scope) {
            if (curProc_->localIndex.count(l)) {
                if (curProc_->resultSlot >= 0 && curProc_->localIndex[l] == curProc_->resultSlot)
                    CompileError(1041, line, col);
                for (auto& p : curProc_->params)
                    if (EqualNoCase(p.name, n)) CompileError(1041, line, col);
            }
            curProc_->addLocal(l);
        } else if (!curProc_) {
            for (auto& c : prog_.classes)
                if (EqualNoCase(c->name, n)) CompileError(1041, line, col);
            for (auto& q : prog_.procs)
                if (EqualNoCase(q->name, n)) CompileError(1041, line, col);
            prog_.globals.emplace_back(n, isArray);
        }
    }

    StmtPtr constStmt() {
        const Token at = cur();
        next();
        auto s = make<SConst>(at);
        for (;;) {
            int line = cur().line, col = cur().col;
            auto n = identifier();
            expect(Tok::Eq, 1011);
            auto v = expr();
            declareName(n, false, line, col);
            s->items.emplace_back(name(n, line, col), std::move(v));
            if (cur().type != Tok::Comma) break;
            next();
        }
        return s;
    }

    StmtPtr ifStmt() {
        const Token at = cur();
        next();
        auto s = make<SIf>(at);
        auto cond = expr();
        expectKw(u"then", 1017);
        if (cur().type != Tok::NewLine && cur().type != Tok::End) {
            // Single-line form: statements up to the end of the line, with an optional Else.
            Block then;
            bool saveInline = inlineIf_;
            inlineIf_ = true;
            inlineStatements(then);
            s->branches.emplace_back(std::move(cond), std::move(then));
            if (isKw(u"else")) {
                next();
                inlineStatements(s->otherwise);
            }
            inlineIf_ = saveInline;
            if (isKw(u"end") && isKwAt(1, u"if")) next(), next();
            return s;
        }
        Block then;
        parseBlock(then);
        s->branches.emplace_back(std::move(cond), std::move(then));
        for (;;) {
            if (isKw(u"elseif")) {
                next();
                auto c = expr();
                expectKw(u"then", 1017);
                Block b;
                if (cur().type != Tok::NewLine) {
                    bool saveInline = inlineIf_;
                    inlineIf_ = true;
                    inlineStatements(b);
                    inlineIf_ = saveInline;
                }
                parseBlock(b);
                s->branches.emplace_back(std::move(c), std::move(b));
                continue;
            }
            if (isKw(u"else")) {
                next();
                parseBlock(s->otherwise);
                continue;
            }
            break;
        }
        expectKw(u"end", 1014);
        expectKw(u"if", 1012);
        return s;
    }

    void inlineStatements(Block& out) {
        for (;;) {
            if (cur().type == Tok::NewLine || cur().type == Tok::End || isKw(u"else")) return;
            if (isKw(u"end") && isKwAt(1, u"if")) return;
            if (cur().type == Tok::Colon) {  // an empty statement: "If c Then :"
                next();
                continue;
            }
            auto st = statement();
            if (st) out.push_back(std::move(st));
            if (cur().type == Tok::Colon) {
                next();
                continue;
            }
            return;
        }
    }

    StmtPtr selectStmt() {
        const Token at = cur();
        next();
        expectKw(u"case", 1021);
        auto s = make<SSelect>(at);
        s->subject = expr();
        endOfStatement();
        skipSeparators();
        while (isKw(u"case")) {
            next();
            if (isKw(u"else")) {
                next();
                s->hasElse = true;
                parseBlock(s->otherwise);
                break;
            }
            SSelect::Case c;
            for (;;) {
                CaseItem it;
                if (isKw(u"is")) {
                    next();
                    it.kind = CaseItem::Is;
                    std::optional<Op> op = comparison();
                    if (!op) CompileError(1002, cur().line, cur().col);
                    it.op = *op;
                    next();
                    it.a = concatExpr();
                } else {
                    it.a = expr();
                    if (isKw(u"to")) {
                        next();
                        it.kind = CaseItem::Range;
                        it.b = expr();
                    }
                }
                c.items.push_back(std::move(it));
                if (cur().type != Tok::Comma) break;
                next();
            }
            parseBlock(c.body);
            s->cases.push_back(std::move(c));
        }
        expectKw(u"end", 1014);
        expectKw(u"select", 1022);
        return s;
    }

    StmtPtr forStmt() {
        const Token at = cur();
        next();
        if (isKw(u"each")) {
            next();
            auto s = make<SForEach>(at);
            int line = cur().line, col = cur().col;
            s->var = name(identifier(), line, col);
            expectKw(u"in", 1046);
            s->collection = expr();
            endOfStatement();
            ++loopDepthFor_;
            parseBlock(s->body);
            --loopDepthFor_;
            forNext();
            return s;
        }
        auto s = make<SFor>(at);
        int line = cur().line, col = cur().col;
        s->var = name(identifier(), line, col);
        expect(Tok::Eq, 1011);
        s->from = expr();
        expectKw(u"to", 1013);
        s->to = expr();
        if (isKw(u"step")) {
            next();
            s->step = expr();
        }
        endOfStatement();
        ++loopDepthFor_;
        parseBlock(s->body);
        --loopDepthFor_;
        forNext();
        return s;
    }
    void forNext() {
        expectKw(u"next", 1020);
        if (cur().type == Tok::Ident && !isKw(u"else")) next();  // "Next i"
    }

    StmtPtr doStmt() {
        const Token at = cur();
        next();
        auto s = make<SDo>(at);
        if (isKw(u"while") || isKw(u"until")) {
            s->until = isKw(u"until");
            next();
            s->cond = expr();
        }
        endOfStatement();
        ++loopDepthDo_;
        parseBlock(s->body);
        --loopDepthDo_;
        expectKw(u"loop", 1019);
        if (isKw(u"while") || isKw(u"until")) {
            if (s->cond) CompileError(1025, cur().line, cur().col);
            s->until = isKw(u"until");
            s->testFirst = false;
            next();
            s->cond = expr();
        }
        return s;
    }

    // ------------------------------------------------------------------------------------------
    // Expressions
    // ------------------------------------------------------------------------------------------
    std::unique_ptr<EName> name(const std::u16string& n, int line, int col) {
        auto e = std::make_unique<EName>();
        e->name = n;
        e->lname = Lower(n);
        e->line = line;
        e->col = col;
        e->owner = curProc_;
        e->cls = curClass_;
        names_.push_back(e.get());
        return e;
    }

    ExprPtr binary(Op op, ExprPtr l, ExprPtr r, const Token& at) {
        auto e = std::make_unique<EBinary>();
        e->op = op;
        e->line = at.line;
        e->col = at.col;
        grow(*e, *l, at);
        grow(*e, *r, at);
        e->l = std::move(l);
        e->r = std::move(r);
        return e;
    }
    // A node of one operand (a prefix operator, or parentheses), placed at `at`.
    ExprPtr unary(ExprKind kind, ExprPtr operand, const Token& at) {
        auto e = std::make_unique<EUnary>(kind);
        e->line = at.line;
        e->col = at.col;
        grow(*e, *operand, at);
        e->operand = std::move(operand);
        return e;
    }
    // Keeps the tree shallow enough for the interpreter's recursion: a chain of operators,
    // member accesses or calls longer than kMaxExpressionDepth is refused.
    void grow(Expr& parent, const Expr& child, const Token& at) {
        if (child.height + 1 > parent.height) parent.height = child.height + 1;
        if (parent.height > kMaxExpressionDepth)
            CompileError(1001, at.line, at.col, u"expression too long or too deeply nested");
    }

    // One level of left-associative binary operators: operands come from `operand`, and `match`
    // answers the operator the current token stands for (none ends the level).
    template <class Match>
    ExprPtr leftAssoc(ExprPtr (Parser::*operand)(), Match match) {
        auto l = (this->*operand)();
        while (std::optional<Op> op = match()) {
            Token at = cur();
            next();
            l = binary(*op, std::move(l), (this->*operand)(), at);
        }
        return l;
    }
    std::optional<Op> keyword(std::u16string_view k, Op op) const {
        return isKw(k) ? std::optional<Op>(op) : std::nullopt;
    }
    // The comparison operator the current token stands for, if any.
    std::optional<Op> comparison() const {
        switch (cur().type) {
            case Tok::Eq:
                return Op::Eq;
            case Tok::Ne:
                return Op::Ne;
            case Tok::Lt:
                return Op::Lt;
            case Tok::Gt:
                return Op::Gt;
            case Tok::Le:
                return Op::Le;
            case Tok::Ge:
                return Op::Ge;
            default:
                return std::nullopt;
        }
    }
    std::optional<Op> token(Tok t, Op op) const {
        return cur().type == t ? std::optional<Op>(op) : std::nullopt;
    }

    // Nesting is bounded so that a hostile text cannot exhaust the stack of the parser.
    struct Nest {
        Parser& p;
        explicit Nest(Parser& parser) : p(parser) {
            if (++p.depth_ > kMaxNesting)
                CompileError(1001, p.cur().line, p.cur().col, u"statements or expressions nested too deeply");
        }
        ~Nest() { --p.depth_; }
    };

    ExprPtr expr() {
        Nest n(*this);
        return impExpr();
    }
    ExprPtr impExpr() {
        return leftAssoc(&Parser::eqvExpr, [this] { return keyword(u"imp", Op::Imp); });
    }
    ExprPtr eqvExpr() {
        return leftAssoc(&Parser::xorExpr, [this] { return keyword(u"eqv", Op::Eqv); });
    }
    ExprPtr xorExpr() {
        return leftAssoc(&Parser::orExpr, [this] { return keyword(u"xor", Op::Xor); });
    }
    ExprPtr orExpr() {
        return leftAssoc(&Parser::andExpr, [this] { return keyword(u"or", Op::Or); });
    }
    ExprPtr andExpr() {
        return leftAssoc(&Parser::notExpr, [this] { return keyword(u"and", Op::And); });
    }
    ExprPtr notExpr() {
        Nest n(*this);
        if (isKw(u"not")) {
            Token at = cur();
            next();
            return unary(ExprKind::Not, notExpr(), at);
        }
        return compareExpr();
    }
    ExprPtr compareExpr() {
        auto l = concatExpr();
        for (;;) {
            std::optional<Op> found = comparison();
            if (!found && isKw(u"is")) found = Op::Is;
            if (!found) return l;
            Op op = *found;
            Token at = cur();
            next();
            // "=<" and "=>" are accepted as "<=" and ">=".
            if (op == Op::Eq && cur().type == Tok::Lt)
                op = Op::Le, next();
            else if (op == Op::Eq && cur().type == Tok::Gt)
                op = Op::Ge, next();
            // "a = Not b": Not may stand right of a comparison.
            l = binary(op, std::move(l), isKw(u"not") ? notExpr() : concatExpr(), at);
        }
    }
    ExprPtr concatExpr() {
        return leftAssoc(&Parser::addExpr, [this] { return token(Tok::Amp, Op::Concat); });
    }
    ExprPtr addExpr() {
        return leftAssoc(&Parser::modExpr, [this] {
            std::optional<Op> op = token(Tok::Plus, Op::Add);
            return op ? op : token(Tok::Minus, Op::Sub);
        });
    }
    ExprPtr modExpr() {
        return leftAssoc(&Parser::intDivExpr, [this] { return keyword(u"mod", Op::Mod); });
    }
    ExprPtr intDivExpr() {
        return leftAssoc(&Parser::mulExpr, [this] { return token(Tok::Backslash, Op::IntDiv); });
    }
    ExprPtr mulExpr() {
        return leftAssoc(&Parser::unaryExpr, [this] {
            std::optional<Op> op = token(Tok::Star, Op::Mul);
            return op ? op : token(Tok::Slash, Op::Div);
        });
    }
    ExprPtr unaryExpr() {
        Nest n(*this);
        // A minus sign before a number literal belongs to the literal, also as the base of "^":
        // -3^2 is 9, where -x^2 is -(x^2).
        if (cur().type == Tok::Minus && peek(1).type == Tok::Number && peek(2).type == Tok::Caret) {
            next();
            negateLiteral_ = true;
            return powExpr();
        }
        if (cur().type == Tok::Minus) {
            Token at = cur();
            next();
            return unary(ExprKind::Negate, unaryExpr(), at);
        }
        if (cur().type == Tok::Plus) {
            next();
            return unaryExpr();
        }
        return powExpr();
    }
    ExprPtr powExpr() {
        auto l = chain();
        while (cur().type == Tok::Caret) {
            Token at = cur();
            next();
            ExprPtr r;
            if (cur().type == Tok::Minus || cur().type == Tok::Plus) {
                r = unaryPow();
            } else {
                r = chain();
            }
            l = binary(Op::Pow, std::move(l), std::move(r), at);
        }
        return l;
    }
    ExprPtr unaryPow() {
        if (cur().type == Tok::Plus) {
            next();
            return unaryPow();
        }
        if (cur().type == Tok::Minus) {
            Token at = cur();
            next();
            return unary(ExprKind::Negate, unaryPow(), at);
        }
        return chain();
    }

    // A primary with its member accesses and argument lists. A statement's callee stops before a
    // parenthesis that follows a blank: that one opens the arguments.
    ExprPtr chain(bool stopAtSpacedParen = false, std::size_t stopAt = static_cast<std::size_t>(-1),
                  ExprPtr start = nullptr) {
        ExprPtr e = start ? std::move(start) : primary();
        for (;;) {
            if (stopAtSpacedParen && cur().type == Tok::LParen && cur().spaceBefore) return e;
            if (pos_ == stopAt) return e;
            if (cur().type == Tok::Dot && !cur().spaceBefore) {
                Token at = cur();
                next();
                auto m = std::make_unique<EMember>();
                m->line = at.line;
                m->col = at.col;
                grow(*m, *e, at);
                m->object = std::move(e);
                m->name = identifier(true);
                e = std::move(m);
                continue;
            }
            if (cur().type == Tok::LParen) {
                Token at = cur();
                std::size_t parenPos = pos_;
                next();
                auto c = std::make_unique<ECall>();
                c->line = e->line;
                c->col = e->col;
                c->parens = true;
                c->target = std::move(e);
                if (cur().type != Tok::RParen) {
                    for (;;) {
                        if (cur().type == Tok::Comma || cur().type == Tok::RParen)
                            c->args.push_back(missing());
                        else
                            c->args.push_back(expr());
                        if (cur().type == Tok::Comma) {
                            next();
                            continue;
                        }
                        break;
                    }
                }
                expect(Tok::RParen, 1006);
                lastCallParen_ = parenPos;  // after the arguments, whose own calls set it too
                grow(*c, *c->target, at);
                for (const auto& a : c->args) grow(*c, *a, at);
                e = std::move(c);
                continue;
            }
            return e;
        }
    }

    ExprPtr literal(Value v, const Token& at) {
        auto e = std::make_unique<ELiteral>();
        e->value = std::move(v);
        e->line = at.line;
        e->col = at.col;
        return e;
    }

    // A name in one or more pairs of parentheses, "((F))": the name, with the parentheses read,
    // or nothing (and nothing read) when the tokens are not of that shape, or (with
    // beforeArguments) when no argument list follows them.
    ExprPtr parenthesisedName(bool beforeArguments) {
        int depth = 0;
        while (peek(depth).type == Tok::LParen) ++depth;
        if (!depth || peek(depth).type != Tok::Ident) return nullptr;
        for (int i = 1; i <= depth; ++i)
            if (peek(depth + i).type != Tok::RParen) return nullptr;
        if (beforeArguments && peek(2 * depth + 1).type != Tok::LParen) return nullptr;
        const Token n = peek(depth);
        if (kReserved.count(n.lower) && !kSoftKeywords.count(n.lower)) {
            if (beforeArguments) return nullptr;
            CompileError(1010, n.line, n.col);
        }
        for (int i = 0; i < 2 * depth + 1; ++i) next();
        return name(n.text, n.line, n.col);
    }

    ExprPtr primary() {
        Token at = cur();
        switch (at.type) {
            case Tok::Number:
            case Tok::String:
            case Tok::Date: {
                next();
                if (negateLiteral_) {
                    negateLiteral_ = false;
                    return literal(Negate(at.value), at);
                }
                return literal(at.value, at);
            }
            case Tok::LParen: {
                // "(F)(x)" calls F with x, as F(x) would.
                if (ExprPtr callee = parenthesisedName(true)) return callee;
                next();
                auto inner = expr();
                expect(Tok::RParen, 1006);
                return unary(ExprKind::Paren, std::move(inner), at);
            }
            case Tok::Dot: {
                next();
                auto m = std::make_unique<EMember>();
                m->line = at.line;
                m->col = at.col;
                m->name = identifier(true);
                return m;
            }
            case Tok::Ident: {
                const auto& w = at.lower;
                if (w == u"true") return next(), literal(Value::Bool(true), at);
                if (w == u"false") return next(), literal(Value::Bool(false), at);
                if (w == u"empty") return next(), literal(Value(), at);
                if (w == u"null") return next(), literal(Value::Null(), at);
                if (w == u"nothing") return next(), literal(Value::Nothing(), at);
                if (w == u"me") {
                    if (!curClass_) CompileError(1037, at.line, at.col);
                    next();
                    auto e = std::make_unique<Expr>(ExprKind::Me);
                    e->line = at.line;
                    e->col = at.col;
                    return e;
                }
                if (w == u"new") {
                    next();
                    auto e = std::make_unique<ENew>();
                    e->line = at.line;
                    e->col = at.col;
                    e->className = identifier();
                    return e;
                }
                // A keyword where Eval's operand is due ("Dim x") is a syntax error to Windows;
                // inside statements the expression is reported missing.
                if (kReserved.count(w) && !kSoftKeywords.count(w))
                    CompileError(o_.expression ? 1002 : 1023, at.line, at.col);
                next();
                return name(at.text, at.line, at.col);
            }
            default:
                // A text that stops where an operand is due ("1 +", Execute "x = ") is a syntax
                // error to Windows; a misplaced token reports the expression missing.
                if (at.type == Tok::End) CompileError(1002, at.line, at.col);
                CompileError(1023, at.line, at.col);
        }
    }

    // Binds each name to its procedure's local slot or its class's member, now that every
    // declaration has been read; the rest are bound when first used.
    void bindNames() {
        for (EName* n : names_) {
            if (n->owner) {
                auto it = n->owner->localIndex.find(n->lname);
                if (it != n->owner->localIndex.end()) {
                    n->bind = Bind::Local;
                    n->slot = it->second;
                    continue;
                }
            }
            if (n->cls) {
                auto it = n->cls->memberIndex.find(n->lname);
                if (it != n->cls->memberIndex.end()) {
                    n->bind = Bind::Member;
                    n->slot = it->second;
                    continue;
                }
            }
        }
    }

    std::vector<Token> t_;
    std::size_t pos_ = 0;
    const ParseOptions& o_;
    Program& prog_;
    ProcDef* curProc_ = nullptr;
    const ClassDef* curClass_ = nullptr;
    ClassDef* curClassMut_ = nullptr;
    bool classLevel_ = false;
    bool inlineIf_ = false;
    int loopDepthDo_ = 0, loopDepthFor_ = 0;
    std::vector<EName*> names_;
    Block pendingTop_;
    int depth_ = 0;
    bool negateLiteral_ = false;     // the next number literal carries the minus sign before it
    std::size_t lastCallParen_ = 0;  // where the argument list of the latest call in a chain opened
};

}  // namespace

std::unique_ptr<Program> Compile(std::u16string_view text, const ParseOptions& opts) {
    auto prog = std::make_unique<Program>();
    prog->lineBase = opts.lineBase;
    prog->isExpression = opts.expression;
    prog->optionExplicit = opts.optionExplicit;
    Parser p(Tokenize(text, opts.lineBase), opts, *prog);
    p.parseProgram();
    for (auto& proc : prog->procs) proc->optionExplicit = prog->optionExplicit;
    for (auto& cls : prog->classes)
        for (auto& proc : cls->procs) proc->optionExplicit = prog->optionExplicit;
    prog->scope = const_cast<ProcDef*>(opts.scope);
    return prog;
}

}  // namespace vosk::script
