#include "outside/kvtmisc/banking.h"

namespace vosk::banking {

bool IsRoutingNumber(std::string_view routing) {
    if (routing.size() != 9) return false;
    static constexpr int kWeights[9] = {3, 7, 1, 3, 7, 1, 3, 7, 1};
    int sum = 0;
    for (std::size_t i = 0; i < 9; ++i) {
        const char c = routing[i];
        if (c < '0' || c > '9') return false;
        sum += kWeights[i] * (c - '0');
    }
    return sum % 10 == 0;
}

std::string AchAccountText(std::string_view account) {
    std::string out;
    out.reserve(account.size());
    for (const char c : account) {
        if (c == ' ' || c == '*') continue;
        out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return out;
}

std::string AchAccountProblem(std::string_view account) {
    const std::string text = AchAccountText(account);
    if (text.empty()) return "is missing";
    // A longer number is never cut: the money would go to another account.
    if (text.size() > kAchAccountWidth) return "is longer than " + std::to_string(kAchAccountWidth) + " characters";
    return {};
}

}  // namespace vosk::banking

int isValidBankTransit(CString& transit) {
    transit.Trim();
    if (transit.IsEmpty()) return 1;
    return vosk::banking::IsRoutingNumber(std::string_view(transit.GetString(), transit.GetLength())) ? 1 : 0;
}
