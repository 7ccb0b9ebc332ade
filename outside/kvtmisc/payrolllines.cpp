#include "outside/kvtmisc/payrolllines.h"

namespace vosk::kvtmisc {

namespace {
thread_local const PayrollLines* g_lent = nullptr;
thread_local AccrualHistoryRows* g_history = nullptr;
}  // namespace

std::string PayrollLines::Key(const std::string& identity) {
    std::string key;
    key.reserve(identity.size());
    for (char c : identity) {
        if (c == '{' || c == '}' || c == ' ') continue;
        const auto u = static_cast<unsigned char>(c);
        key.push_back(static_cast<unsigned>(u - 'a') < 26u ? static_cast<char>(u - 32) : c);
    }
    return key;
}

namespace {
// `text` folded onto the end of `out`; false when it is not plain ASCII.
bool AppendFolded(const std::string& text, std::string* out) {
    std::size_t n = text.size();
    while (n > 0 && text[n - 1] == ' ') --n;
    for (std::size_t i = 0; i < n; ++i) {
        const auto u = static_cast<unsigned char>(text[i]);
        if (u >= 0x80) return false;
        out->push_back(static_cast<unsigned>(u - 'A') < 26u ? static_cast<char>(u + 32) : static_cast<char>(u));
    }
    return true;
}
}  // namespace

bool PayrollLines::MemberKey(const std::string& det, const std::string& code, std::string* key) {
    key->clear();
    if (!AppendFolded(det, key)) return false;
    key->push_back('\x1f');
    return AppendFolded(code, key);
}

void PayrollLines::Add(const std::string& paycheck, std::vector<Line> lines) {
    std::vector<Line>& kept = lines_[Key(paycheck)];
    if (kept.empty()) {
        kept = std::move(lines);
        return;
    }
    for (Line& line : lines) kept.push_back(std::move(line));
}

const std::vector<PayrollLines::Line>* PayrollLines::Of(const std::string& paycheck) const {
    auto found = lines_.find(Key(paycheck));
    return found == lines_.end() ? nullptr : &found->second;
}

PayrollLines::Scope::Scope(const PayrollLines* lines) : previous_(g_lent) { g_lent = lines; }

PayrollLines::Scope::~Scope() { g_lent = previous_; }

const PayrollLines* PayrollLines::Current() { return g_lent; }

const char* const AccrualHistoryRows::kColumns[13] = {
    "co",     "ID",    "bcode",           "date",   "process",          "TransType",     "hours",
    "newBalanceHours", "amount", "newBalanceAmount", "checkSequence", "referenceDate", "guidfield"};

AccrualHistoryRows::AccrualHistoryRows(bool wholeByLender) : previous_(g_history), wholeByLender_(wholeByLender) {
    g_history = this;
}

AccrualHistoryRows::~AccrualHistoryRows() { g_history = previous_; }

AccrualHistoryRows* AccrualHistoryRows::Current() { return g_history; }

void AccrualHistoryRows::Rewind(std::size_t mark) {
    if (mark < rows_.size()) rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(mark), rows_.end());
}

}  // namespace vosk::kvtmisc
