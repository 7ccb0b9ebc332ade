#include "procpayroll/statewage/engine.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "outside/kvtmisc/dates.h"
#include "outside/kvtmisc/numbers.h"
#include "platform/com/codepage.h"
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
    : layout_(layout), outside_(outside), sink_(sink), sums_(layout.sums.size(), 0.0), tallies_(layout.tallies.size()),
      company_(static_cast<size_t>(OutsideMemberCount(Scope::Company))),
      tax_(static_cast<size_t>(OutsideMemberCount(Scope::Tax))),
      prep_(static_cast<size_t>(OutsideMemberCount(Scope::Prep))) {}

Engine::~Engine() { DiscardOwnFile(); }

void Engine::FileHeader() {
    phase_ = Phase::FileHeader;
    if (!layout_.prepItem.empty() && !layout_.prepPerCompany) FindPrepItem();
    if (layout_.companyFile && layout_.ownFileWhole) OpenOwnFile();
    RunWarnings(Phase::FileHeader);
    RunPhase(Phase::FileHeader);
}

void Engine::FindPrepItem() {
    if (outside_.FindPrepItem(layout_.prepItem) || layout_.prepQuiet) return;
    sink_.Warning(CString(("Preparer information for " + layout_.prepItem + " is not populated, file will be invalid.").c_str()));
    sink_.Warning("See knowledge base article [1137] for more information.");
}

void Engine::CompanyHeader() {
    phase_ = Phase::CompanyHeader;
    ResetScope(nullptr);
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
    if (!layout_.prepItem.empty() && layout_.prepPerCompany) FindPrepItem();
    if (layout_.companyFile && !layout_.ownFileWhole) OpenOwnFile();
    RunWarnings(Phase::CompanyHeader);
    RunPhase(Phase::CompanyHeader);
}

void Engine::Detail() {
    if (!inCompany_) throw WriterError("An employee's wage record came before any company header.");
    phase_ = Phase::Detail;
    ssnWarned_ = false;
    RunWarnings(Phase::Detail);
    RunPhase(Phase::Detail);
}

void Engine::CompanyTrailer() {
    if (!inCompany_) throw WriterError("A company trailer came before any company header.");
    phase_ = Phase::CompanyTrailer;
    RunWarnings(Phase::CompanyTrailer);
    bool led = false, heldToFile = false;
    for (const Record& r : layout_.records) {
        led = led || (r.phase == Phase::CompanyTrailer && r.lead);
        heldToFile = heldToFile || (r.buffer && r.toFile);
    }
    if (!led) FlushHeld(nullptr, layout_.noEnd, heldToFile);
    RunPhase(Phase::CompanyTrailer);
    if (!held_.empty()) FlushHeld(nullptr, layout_.noEnd, heldToFile);
    if (own_ && !layout_.ownFileWhole) FinishOwnFile();
}

void Engine::FileTrailer() {
    phase_ = Phase::FileTrailer;
    RunWarnings(Phase::FileTrailer);
    RunPhase(Phase::FileTrailer);
    if (own_ && layout_.ownFileWhole) FinishOwnFile();
}

void Engine::Hand(const std::string& text, bool endLine, bool toFile) {
    if (!toFile) {
        sink_.Write(text, endLine);
        return;
    }
    // The company's own file is written as the driver writes its data file: every line feed and
    // every record's end a CR LF.
    std::string bytes;
    bytes.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    if (endLine) bytes += "\r\n";
    if (!own_ || std::fwrite(bytes.data(), 1, bytes.size(), own_.get()) != bytes.size())
        throw WriterError((Where(CString(("the wage file " + ownFile_ + " cannot be written: ").c_str()), phase_) +
                           std::strerror(errno))
                              .GetString());
}

void Engine::FlushHeld(const std::string* lead, bool noEnd, bool toFile) {
    if (layout_.bufferLineFeed) {
        if (!lead && held_.empty()) return;
        std::string text = lead ? *lead : std::string();
        for (size_t i = 0; i < held_.size(); ++i) {
            if (lead || i > 0) text += '\n';
            text += held_[i];
        }
        held_.clear();
        Hand(text, !noEnd, toFile);
        return;
    }
    if (lead) Hand(*lead, !noEnd, toFile);
    for (const std::string& r : held_) Hand(r, !noEnd, toFile);
    held_.clear();
}

// The writer's own file (the company's, or the whole file's) is written under a name of its own
// beside the file's, in its folder (made when missing), and takes the file's name only once its
// records are all in it (at the company's, or the file's, end): a run that fails on the way leaves
// no file, and never half a file under the file's name.
void Engine::OpenOwnFile() {
    DiscardOwnFile();
    std::string name;
    EvalText(*layout_.companyFile, phase_, name);
    ownFile_ = name;
    ownPart_ = name + ".part";
    auto fail = [&](const std::string& why) {
        throw WriterError((Where(CString(("the wage file " + name + " cannot be created: " + why).c_str()), phase_))
                              .GetString());
    };
    const std::filesystem::path folder = std::filesystem::path(name).parent_path();
    std::error_code error;
    if (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
        std::filesystem::create_directories(folder, error);
        if (error) fail(error.message());
    }
    own_.reset(std::fopen(ownPart_.c_str(), "wb"));
    if (!own_) fail(std::strerror(errno));
}

void Engine::FinishOwnFile() {
    // The bytes on the disk before the file takes its name, and the name after: a power cut
    // never leaves an empty file under the name.
    const bool written = std::fflush(own_.get()) == 0 && !std::ferror(own_.get()) && ::fsync(::fileno(own_.get())) == 0;
    const bool closed = std::fclose(own_.release()) == 0;
    std::error_code error;
    if (written && closed) std::filesystem::rename(ownPart_, ownFile_, error);
    if (written && closed && !error) {
        const std::filesystem::path folder = std::filesystem::path(ownFile_).parent_path();
        const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
    if (!written || !closed || error) {
        std::filesystem::remove(ownPart_, error);
        throw WriterError((Where(CString(("the wage file " + ownFile_ + " cannot be written: ").c_str()), phase_) +
                           (written && closed ? error.message().c_str() : std::strerror(errno)))
                              .GetString());
    }
}

void Engine::DiscardOwnFile() {
    if (!own_) return;
    own_.reset();
    std::error_code error;
    std::filesystem::remove(ownPart_, error);
}

void Engine::RunWarnings(Phase phase) {
    for (const Warn& w : layout_.warnings) {
        if (w.phase != phase) continue;
        if (w.condition && !Holds(*w.condition, phase)) continue;
        std::string text;
        BuildLine(w.text, "a warning", phase, text);
        sink_.Warning(CString(text.c_str()));
    }
}

void Engine::RunPhase(Phase phase) {
    for (const Record& record : layout_.records) {
        if (record.phase != phase) continue;
        if (!record.each) {
            WriteOne(record, phase);
            continue;
        }
        // Once for each item of the list, in its order.
        const std::vector<ListItem>& items = outside_.LiabilityItems(record.each->text, record.each->args[0].text);
        for (const ListItem& item : items) {
            item_ = &item;
            WriteOne(record, phase);
        }
        item_ = nullptr;
    }
}

void Engine::WriteOne(const Record& record, Phase phase) {
    if (record.condition && !Holds(*record.condition, phase)) return;
    std::string text;
    text.reserve(static_cast<size_t>(record.length));
    Build(record, phase, text);
    if (layout_.utf8) text = vosk::AnsiToUtf8(text);
    if (record.master)
        sink_.Master(text);
    else if (record.buffer)
        held_.push_back(std::move(text));
    else if (record.lead)
        FlushHeld(&text, record.noEnd, record.toFile);
    else
        Hand(text, !record.noEnd, record.toFile);
    for (const Add& add : record.adds) {
        if (add.condition && !Holds(*add.condition, phase)) continue;
        sums_[static_cast<size_t>(add.slot)] += EvalNumber(add.source, phase);
    }
    for (const Count& count : record.counts) {
        if (count.condition && !Holds(*count.condition, phase)) continue;
        std::string key;
        EvalText(count.key, phase, key);
        auto& counted = tallies_[static_cast<size_t>(count.slot)];
        auto found = std::find_if(counted.begin(), counted.end(), [&](const auto& k) { return k.first == key; });
        if (found == counted.end())
            counted.emplace_back(std::move(key), 1.0);
        else
            found->second += 1;
    }
    for (const std::string& scope : record.resets) ResetScope(&scope);
}

// The sums and tallies of `scope` go back to 0; without a scope, those of every scope but the file.
void Engine::ResetScope(const std::string* scope) {
    for (size_t i = 0; i < sums_.size(); ++i)
        if (scope ? layout_.sums[i].scope == *scope : !layout_.sums[i].file) sums_[i] = 0;
    for (size_t i = 0; i < tallies_.size(); ++i)
        if (scope ? layout_.tallies[i].scope == *scope : !layout_.tallies[i].file) tallies_[i].clear();
}

// The key of a tally counted most often, the empty key left out; of keys counted as often, the
// one counted first. Null when there is none.
const std::pair<std::string, double>* Engine::Top(int tally) const {
    const std::pair<std::string, double>* best = nullptr;
    for (const auto& key : tallies_[static_cast<size_t>(tally)])
        if (!key.first.empty() && (!best || key.second > best->second)) best = &key;
    return best;
}

bool Engine::Holds(const Node& condition, Phase phase) {
    if (condition.type == Type::Text) {
        std::string text;
        EvalText(condition, phase, text);
        return !text.empty();
    }
    return EvalNumber(condition, phase) != 0;
}

// "Company C, employee E (Last, First): " before `what`, as far as the call knows them.
CString Engine::Where(const CString& what, Phase phase) {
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
    return where + what;
}

void Engine::BuildLine(const Line& line, const char* what, Phase phase, std::string& out) {
    out.append(static_cast<size_t>(line.indent), ' ');
    std::string value;
    for (const Piece& p : line.pieces) {
        if (!p.value) {
            out += p.literal;
            continue;
        }
        value.clear();
        if (p.places >= 0) {
            const double number = EvalNumber(*p.value, phase);
            CString text = fmt(number, p.places);
            value.assign(text.GetString(), static_cast<size_t>(text.GetLength()));
            if (p.left > 0 && static_cast<int>(value.size()) > p.left) {
                CString where;
                where.Format("table line %d of %s: the value %s does not fit in %d characters.", line.line, what, value.c_str(), p.left);
                throw WriterError(Where(where, phase).GetString());
            }
        } else {
            EvalText(*p.value, phase, value);
            if (p.left > 0 && static_cast<int>(value.size()) > p.left) value.resize(static_cast<size_t>(p.left));
        }
        if (p.pad > 0) {
            std::string padded;
            AppendLeft(padded, value, p.pad);
            value.swap(padded);
        }
        if (p.xml)
            AppendXmlEscaped(out, value);
        else
            out += value;
    }
}

void Engine::Build(const Record& record, Phase phase, std::string& out) {
    if (record.text) {
        bool first = true;
        const std::string what = "record " + record.id;
        for (const Line& line : record.lines) {
            if (line.condition && !Holds(*line.condition, phase)) continue;
            if (!first) out += '\n';
            first = false;
            BuildLine(line, what.c_str(), phase, out);
        }
        return;
    }
    auto where = [&](const Field& f, const CString& what) {
        CString at;
        at.Format("positions %d-%d of record %s", f.from, f.to, record.id.c_str());
        return Where(at + what, phase);
    };
    for (const Field& f : record.fields) {
        const int width = f.Width();
        if (f.condition && !Holds(*f.condition, phase)) {
            out.append(static_cast<size_t>(width), ' ');
            continue;
        }
        switch (f.kind) {
            case FieldKind::Blank:
                out.append(static_cast<size_t>(width), ' ');
                break;
            case FieldKind::Lit:
                AppendLeft(out, f.literal, width);
                break;
            case FieldKind::Text:
                scratch_.clear();
                EvalText(f.source, phase, scratch_);
                if (f.source.kind == Node::Kind::ZipExt) {
                    ZipParts parts;
                    parts.extension = scratch_;
                    AppendZipExtension(out, parts, width);
                } else {
                    AppendLeft(out, scratch_, width);
                }
                break;
            case FieldKind::RText:
                scratch_.clear();
                EvalText(f.source, phase, scratch_);
                if (static_cast<int>(scratch_.size()) < width) scratch_.insert(0, static_cast<size_t>(width) - scratch_.size(), ' ');
                AppendLeft(out, scratch_, width);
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
                // A field with a point holds the cents' digits with the point before the last two.
                const bool cents = f.times100 || f.point;
                const double scaled = cents ? value * 100 : value;
                const int digits = f.point ? width - 1 : width;
                const RightStatus status = AppendRight(out, scaled, digits);
                if (f.point) out.insert(out.size() - 2, 1, '.');
                switch (status) {
                    case RightStatus::Ok:
                        break;
                    case RightStatus::Negative: {
                        CString text;
                        text.Format(" holds the negative value %s, written as zeros.", fmt(value, cents ? 2 : 4).GetString());
                        sink_.Warning(where(f, text));
                        break;
                    }
                    case RightStatus::TooWide: {
                        CString text;
                        text.Format(": the value %s does not fit in %d digits.", fmt(value, cents ? 2 : 4).GetString(), digits);
                        throw WriterError(where(f, text).GetString());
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
            const std::string written = StandardSsn(ssn_);
            // The agency takes "I" and blanks for a number it cannot use; the employee is named
            // once, so the number can be mended.
            if (written[0] == 'I' && phase == Phase::Detail && !ssnWarned_) {
                ssnWarned_ = true;
                sink_.Warning(Where(CString(("the SSN \"" + ssn_ + "\" is not a usable number: it is written as \"I\" and blanks.").c_str()),
                                    phase));
            }
            out += written;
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
        case Node::Kind::Zip5:
        case Node::Kind::ZipExt: {
            // The ZIP code of the record's subject: the employee's, the company's or the preparer's.
            static const int kDetailZip = DetailIndex("zip");
            static const int kPrepZip = OutsideIndex(Scope::Prep, "Zip");
            static const int kCompanyZip = OutsideIndex(Scope::Company, "Zip");
            Node zip;
            zip.kind = Node::Kind::Member;
            zip.type = Type::Text;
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
            std::string text;
            EvalText(zip, phase, text);
            ZipParts parts = SplitZip(text);
            out += node.kind == Node::Kind::Zip5 ? parts.five : parts.extension;
            return;
        }
        case Node::Kind::Concat:
            for (const Node& a : node.args) EvalText(a, phase, out);
            return;
        case Node::Kind::Either:
            for (const Node& a : node.args) {
                std::string text;
                EvalText(a, phase, text);
                if (!text.empty()) {
                    out += text;
                    return;
                }
            }
            return;
        case Node::Kind::Choose:
            EvalText(Holds(node.args[0], phase) ? node.args[1] : node.args[2], phase, out);
            return;
        case Node::Kind::Folder:
            out += outside_.FolderPath(node.text);
            return;
        case Node::Kind::OwnFile:
            out += ownFile_;
            return;
        case Node::Kind::Now: {
            CString text = COleDateTime(vosk::kvtmisc::Now()).Format(node.text.c_str());
            out.append(text.GetString(), static_cast<size_t>(text.GetLength()));
            return;
        }
        case Node::Kind::Alnum: {
            std::string arg;
            EvalText(node.args[0], phase, arg);
            for (char c : arg)
                if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) out += c;
            return;
        }
        case Node::Kind::OtherTax:
            out += outside_.OtherTaxText(node.text, node.index);
            return;
        case Node::Kind::Top: {
            const auto* top = Top(node.index);
            if (top) out += top->first;
            return;
        }
        case Node::Kind::Left: {
            std::string arg;
            EvalText(node.args[0], phase, arg);
            if (static_cast<int>(arg.size()) > node.index) arg.resize(static_cast<size_t>(node.index));
            out += arg;
            return;
        }
        case Node::Kind::Trim: {
            std::string arg;
            EvalText(node.args[0], phase, arg);
            const size_t first = arg.find_first_not_of(" \t\r\n");
            if (first == std::string::npos) return;
            out.append(arg, first, arg.find_last_not_of(" \t\r\n") - first + 1);
            return;
        }
        case Node::Kind::ProcRow: {
            std::string key, digits;
            EvalText(node.args[0], phase, key);
            for (char c : key)
                if (c >= '0' && c <= '9') digits += c;
            out += outside_.ProcedureValue(node.text, digits);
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
        case Node::Kind::Arith: {
            if (node.text == "round2") return ::round(EvalNumber(node.args[0], phase), 2);
            if (node.text == "round0") return ::round(EvalNumber(node.args[0], phase), 0);
            if (node.text == "min") {
                double v = EvalNumber(node.args[0], phase);
                for (size_t i = 1; i < node.args.size(); ++i) v = std::min(v, EvalNumber(node.args[i], phase));
                return v;
            }
            if (node.text == "minus") return EvalNumber(node.args[0], phase) - EvalNumber(node.args[1], phase);
            const bool times = node.text == "times";
            double v = times ? 1 : 0;
            for (const Node& a : node.args) v = times ? v * EvalNumber(a, phase) : v + EvalNumber(a, phase);
            return v;
        }
        case Node::Kind::Choose:
            return EvalNumber(Holds(node.args[0], phase) ? node.args[1] : node.args[2], phase);
        case Node::Kind::TextCompare: {
            std::string left, right;
            EvalText(node.args[0], phase, left);
            EvalText(node.args[1], phase, right);
            return (left == right) == (node.text == "=") ? 1 : 0;
        }
        case Node::Kind::Contains: {
            std::string text;
            EvalText(node.args[0], phase, text);
            return text.find(node.text) != std::string::npos ? 1 : 0;
        }
        case Node::Kind::Item:
            if (!item_) throw WriterError("an item's value was read outside its list");
            return node.index == 0 ? item_->date : item_->amount;
        case Node::Kind::OtherRate:
            return outside_.OtherRate(node.text);
        case Node::Kind::HasTax:
            return outside_.HasTax(node.text) ? 1 : 0;
        case Node::Kind::TopCount: {
            const auto* top = Top(node.index);
            return top ? top->second : 0;
        }
        case Node::Kind::Liabilities:
            return outside_.Liabilities(node.text, node.args[0].text);
        case Node::Kind::Qtd:
            return outside_.EmployeeQtd(node.text, node.args[0].text);
        case Node::Kind::TaxFlat:
            return outside_.EmployeeTaxFlat(node.text);
        case Node::Kind::Now:
            return vosk::kvtmisc::Now();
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
