#include "procpayroll/statewage/engine.h"

#include <cctype>
#include <cstdio>

#include "outside/kvtmisc/dates.h"
#include "outside/kvtmisc/numbers.h"
#include "platform/mfc/oledatetime.h"
#include "procpayroll/statewage/fields.h"

namespace vosk::statewage {

namespace {

// The index of a wage record's member, looked up once.
int DetailIndex(const char* name) {
    int index = 0;
    Type type;
    DetailMember(name, &index, &type);
    return index;
}

int OutsideIndex(Scope scope, const char* name) {
    int index = 0;
    Type type;
    OutsideMember(scope, name, &index, &type);
    return index;
}

}  // namespace

struct Engine::ParsedSource {
    std::string text;
    Node node;
};

Engine::Engine(const Layout& layout, Outside& outside, Sink& sink)
    : layout_(layout), outside_(outside), sink_(sink), sums_(layout.sums.size(), 0.0),
      company_(static_cast<size_t>(OutsideMemberCount(Scope::Company))),
      tax_(static_cast<size_t>(OutsideMemberCount(Scope::Tax))),
      prep_(static_cast<size_t>(OutsideMemberCount(Scope::Prep))) {}

Engine::~Engine() = default;

void Engine::FileHeader() {
    phase_ = Phase::FileHeader;
    if (!layout_.prepItem.empty() && !layout_.prepPerCompany && !outside_.FindPrepItem(layout_.prepItem)) {
        sink_.Warning(CString(("Preparer information for " + layout_.prepItem + " is not populated, file will be invalid.").c_str()));
        sink_.Warning("See knowledge base article [1137] for more information.");
    }
    RunPhase(Phase::FileHeader);
}

void Engine::CompanyHeader() {
    phase_ = Phase::CompanyHeader;
    for (size_t i = 0; i < sums_.size(); ++i)
        if (!layout_.sums[i].file) sums_[i] = 0;
    for (auto& v : company_) v.reset();
    for (auto& v : tax_) v.reset();
    held_.clear();
    inCompany_ = true;
    // The standard company values, read in their order, then the account number.
    static const char* kStandard[] = {"Name", "Address1", "City", "State", "Zip", "FederalId"};
    int index = 0;
    Type type;
    OutsideMember(Scope::Tax, "NameOverride", &index, &type);
    Cached(Scope::Tax, index, Type::Text);
    for (const char* name : kStandard) {
        OutsideMember(Scope::Company, name, &index, &type);
        Cached(Scope::Company, index, Type::Text);
    }
    account_.clear();
    if (layout_.account) {
        EvalText(*layout_.account, Phase::CompanyHeader, account_);
    } else {
        OutsideMember(Scope::Tax, "AccountNumber", &index, &type);
        for (char c : Cached(Scope::Tax, index, Type::Text).text)
            if (c >= '0' && c <= '9') account_ += c;
    }
    if (!layout_.prepItem.empty() && layout_.prepPerCompany && !outside_.FindPrepItem(layout_.prepItem)) {
        sink_.Warning(CString(("Preparer information for " + layout_.prepItem + " is not populated, file will be invalid.").c_str()));
        sink_.Warning("See knowledge base article [1137] for more information.");
    }
    RunPhase(Phase::CompanyHeader);
}

void Engine::Detail() {
    if (!inCompany_) throw WriterError("An employee's wage record came before any company header.");
    phase_ = Phase::Detail;
    RunPhase(Phase::Detail);
}

void Engine::CompanyTrailer() {
    if (!inCompany_) throw WriterError("A company trailer came before any company header.");
    phase_ = Phase::CompanyTrailer;
    bool led = false;
    for (const Record& r : layout_.records) led = led || (r.phase == Phase::CompanyTrailer && r.lead);
    if (!led) FlushHeld(nullptr, layout_.noEnd);
    RunPhase(Phase::CompanyTrailer);
    if (!held_.empty()) FlushHeld(nullptr, layout_.noEnd);
}

void Engine::FileTrailer() {
    phase_ = Phase::FileTrailer;
    RunPhase(Phase::FileTrailer);
}

void Engine::FlushHeld(const std::string* lead, bool noEnd) {
    if (layout_.bufferLineFeed) {
        if (!lead && held_.empty()) return;
        std::string text = lead ? *lead : std::string();
        for (size_t i = 0; i < held_.size(); ++i) {
            if (lead || i > 0) text += '\n';
            text += held_[i];
        }
        held_.clear();
        sink_.Write(text, !noEnd);
        return;
    }
    if (lead) sink_.Write(*lead, !noEnd);
    for (const std::string& r : held_) sink_.Write(r, !noEnd);
    held_.clear();
}

void Engine::RunPhase(Phase phase) {
    for (const Record& record : layout_.records) {
        if (record.phase != phase) continue;
        if (record.condition && !Holds(*record.condition, phase)) continue;
        std::string text;
        text.reserve(static_cast<size_t>(record.length));
        Build(record, phase, text);
        if (record.master)
            sink_.Master(text);
        else if (record.buffer)
            held_.push_back(std::move(text));
        else if (record.lead)
            FlushHeld(&text, record.noEnd);
        else
            sink_.Write(text, !record.noEnd);
        for (const Add& add : record.adds) {
            if (add.condition && !Holds(*add.condition, phase)) continue;
            sums_[static_cast<size_t>(add.slot)] += EvalNumber(add.source, phase);
        }
        for (const std::string& scope : record.resets)
            for (size_t i = 0; i < sums_.size(); ++i)
                if (layout_.sums[i].scope == scope) sums_[i] = 0;
    }
}

bool Engine::Holds(const Node& condition, Phase phase) {
    if (condition.type == Type::Text) {
        scratch_.clear();
        EvalText(condition, phase, scratch_);
        return !scratch_.empty();
    }
    return EvalNumber(condition, phase) != 0;
}

CString Engine::Where(const Record& record, const Field& field, Phase phase) {
    CString where;
    if (inCompany_ && phase != Phase::FileHeader && phase != Phase::FileTrailer) {
        int index = 0;
        Type type;
        OutsideMember(Scope::Company, "Code", &index, &type);
        where = CString("Company ") + Cached(Scope::Company, index, Type::Text).text.c_str();
        if (phase == Phase::Detail) {
            std::string id, last, first;
            int i = 0;
            DetailMember("ID", &i, &type);
            outside_.Text(Scope::Detail, i, id);
            DetailMember("lastname", &i, &type);
            outside_.Text(Scope::Detail, i, last);
            DetailMember("firstname", &i, &type);
            outside_.Text(Scope::Detail, i, first);
            where += CString(", employee ") + id.c_str() + " (" + last.c_str() + ", " + first.c_str() + ")";
        }
        where += ": ";
    }
    CString field_;
    field_.Format("positions %d-%d of record %s", field.from, field.to, record.id.c_str());
    return where + field_;
}

void Engine::Build(const Record& record, Phase phase, std::string& out) {
    for (const Field& f : record.fields) {
        const int width = f.Width();
        switch (f.kind) {
            case FieldKind::Blank:
                out.append(static_cast<size_t>(width), ' ');
                break;
            case FieldKind::Lit:
                AppendLeft(out, f.literal, width);
                break;
            case FieldKind::Text:
                if (f.source.kind == Node::Kind::ZipExt || f.source.kind == Node::Kind::Zip5) {
                    scratch_.clear();
                    Node zip;  // the ZIP code of the record's subject
                    zip.kind = Node::Kind::Member;
                    zip.type = Type::Text;
                    static const int kDetailZip = DetailIndex("zip");
                    static const int kPrepZip = OutsideIndex(Scope::Prep, "Zip");
                    static const int kCompanyZip = OutsideIndex(Scope::Company, "Zip");
                    if (phase == Phase::Detail) {
                        zip.scope = Scope::Detail;
                        zip.index = kDetailZip;
                    } else if (phase == Phase::FileHeader || phase == Phase::FileTrailer) {
                        zip.scope = Scope::Prep;
                        zip.index = kPrepZip;
                    } else {
                        zip.scope = Scope::Company;
                        zip.index = kCompanyZip;
                    }
                    EvalText(zip, phase, scratch_);
                    ZipParts parts = SplitZip(scratch_);
                    if (f.source.kind == Node::Kind::Zip5)
                        AppendLeft(out, parts.five, width);
                    else
                        AppendZipExtension(out, parts, width);
                } else {
                    scratch_.clear();
                    EvalText(f.source, phase, scratch_);
                    AppendLeft(out, scratch_, width);
                }
                break;
            case FieldKind::Digits: {
                scratch_.clear();
                EvalText(f.source, phase, scratch_);
                if (static_cast<int>(scratch_.size()) < width) scratch_.insert(0, static_cast<size_t>(width) - scratch_.size(), '0');
                AppendLeft(out, scratch_, width);
                break;
            }
            case FieldKind::Date: {
                const double d = EvalNumber(f.source, phase);
                if (d == 0) {
                    out.append(static_cast<size_t>(width), '0');
                } else {
                    CString text = COleDateTime(d).Format(f.literal.c_str());
                    AppendLeft(out, std::string_view(text.GetString(), static_cast<size_t>(text.GetLength())), width);
                }
                break;
            }
            case FieldKind::Num: {
                double value = EvalNumber(f.source, phase);
                if (f.round2) value = ::round(value, 2);
                const double scaled = f.times100 ? value * 100 : value;
                switch (AppendRight(out, scaled, width)) {
                    case RightStatus::Ok:
                        break;
                    case RightStatus::Negative: {
                        CString text;
                        text.Format(" holds the negative value %s, written as zeros.", fmt(value, f.times100 ? 2 : 4).GetString());
                        sink_.Warning(Where(record, f, phase) + text);
                        break;
                    }
                    case RightStatus::TooWide: {
                        CString text;
                        text.Format(": the value %s does not fit in %d digits.", fmt(value, f.times100 ? 2 : 4).GetString(), width);
                        throw WriterError((Where(record, f, phase) + text).GetString());
                    }
                }
                break;
            }
        }
    }
}

const Value& Engine::Cached(Scope scope, int index, Type type) {
    auto& cache = scope == Scope::Company ? company_ : scope == Scope::Tax ? tax_ : prep_;
    auto& slot = cache[static_cast<size_t>(index)];
    if (!slot) {
        Value v;
        v.type = type;
        if (type == Type::Text)
            outside_.Text(scope, index, v.text);
        else
            v.number = outside_.Number(scope, index);
        slot = std::move(v);
    }
    return *slot;
}

void Engine::EvalText(const Node& node, Phase phase, std::string& out) {
    switch (node.kind) {
        case Node::Kind::Member:
            if (node.scope == Scope::Detail)
                outside_.Text(Scope::Detail, node.index, out);
            else
                out += Cached(node.scope, node.index, Type::Text).text;
            return;
        case Node::Kind::PrepItem:
            out += outside_.PrepItemValue(node.index);
            return;
        case Node::Kind::EmployerName: {
            static const int kOverride = OutsideIndex(Scope::Tax, "NameOverride");
            static const int kName = OutsideIndex(Scope::Company, "Name");
            const std::string& over = Cached(Scope::Tax, kOverride, Type::Text).text;
            out += over.empty() ? Cached(Scope::Company, kName, Type::Text).text : over;
            return;
        }
        case Node::Kind::EmployerFein: {
            static const int kFein = OutsideIndex(Scope::Company, "FederalId");
            for (char c : Cached(Scope::Company, kFein, Type::Text).text)
                if (c >= '0' && c <= '9') out += c;
            return;
        }
        case Node::Kind::Account:
            out += account_;
            return;
        case Node::Kind::Ssn: {
            static const int kSsn = DetailIndex("ssn");
            ssn_.clear();
            outside_.Text(Scope::Detail, kSsn, ssn_);
            out += StandardSsn(ssn_);
            return;
        }
        case Node::Kind::Period:
        case Node::Kind::Today: {
            COleDateTime d = node.kind == Node::Kind::Period ? COleDateTime(outside_.PeriodEnd()) : TODAY();
            CString text = d.Format(node.text.c_str());
            out.append(text.GetString(), static_cast<size_t>(text.GetLength()));
            return;
        }
        case Node::Kind::State:
            out += outside_.State();
            return;
        case Node::Kind::TaxCode:
            out += outside_.TaxCode();
            return;
        case Node::Kind::Literal:
            out += node.text;
            return;
        case Node::Kind::Fips: {
            if (node.args[0].kind == Node::Kind::State) {
                out += NumericState(outside_.State());
                return;
            }
            std::string arg;
            EvalText(node.args[0], phase, arg);
            out += NumericState(arg);
            return;
        }
        case Node::Kind::Digits: {
            std::string arg;
            EvalText(node.args[0], phase, arg);
            for (char c : arg)
                if (c >= '0' && c <= '9') out += c;
            return;
        }
        case Node::Kind::Upper: {
            std::string arg;
            EvalText(node.args[0], phase, arg);
            for (char& c : arg) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            out += arg;
            return;
        }
        case Node::Kind::Join:
            for (size_t i = 0; i < node.args.size(); ++i) {
                if (i > 0) out += ' ';
                EvalText(node.args[i], phase, out);
            }
            return;
        case Node::Kind::Named: {
            Value v = node.function->function(*this);
            out += v.text;
            return;
        }
        default:
            throw WriterError("a number was read as a text");
    }
}

double Engine::EvalNumber(const Node& node, Phase phase) {
    switch (node.kind) {
        case Node::Kind::Member:
            if (node.scope == Scope::Detail) return outside_.Number(Scope::Detail, node.index);
            return Cached(node.scope, node.index, Type::Number).number;
        case Node::Kind::Period:
            return outside_.PeriodEnd();
        case Node::Kind::Today:
            return TODAY().m_dt;
        case Node::Kind::Quarter:
            return Quarter(COleDateTime(outside_.PeriodEnd()));
        case Node::Kind::Sum:
            return sums_[static_cast<size_t>(node.index)];
        case Node::Kind::Fallback:
            return outside_.FoundByFallback() ? 1 : 0;
        case Node::Kind::Literal:
            return node.number;
        case Node::Kind::AnyPositive:
            for (const Node& a : node.args)
                if (EvalNumber(a, phase) > 0) return 1;
            return 0;
        case Node::Kind::Compare: {
            const double v = EvalNumber(node.args[0], phase), n = node.number;
            const std::string& op = node.text;
            bool r = op == "=" ? v == n : op == "!=" ? v != n : op == "<" ? v < n : op == "<=" ? v <= n : op == ">" ? v > n : v >= n;
            return r ? 1 : 0;
        }
        case Node::Kind::Named:
            return node.function->function(*this).number;
        default:
            throw WriterError("a text was read as a number");
    }
}

const Node& Engine::Parsed(std::string_view source) {
    for (auto& p : parsed_)
        if (p->text == source) return p->node;
    auto p = std::make_unique<ParsedSource>();
    p->text = std::string(source);
    p->node = ParseSource(layout_, source);
    parsed_.push_back(std::move(p));
    return parsed_.back()->node;
}

std::string Engine::Text(std::string_view source) {
    std::string out;
    EvalText(Parsed(source), phase_, out);
    return out;
}

double Engine::Number(std::string_view source) { return EvalNumber(Parsed(source), phase_); }

}  // namespace vosk::statewage
