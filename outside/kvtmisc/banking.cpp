#include "outside/kvtmisc/banking.h"

int isValidBankTransit(CString& transit) {
    transit.Trim();
    if (transit.IsEmpty()) return 1;
    if (transit.GetLength() != 9) return 0;
    static const int weights[] = {3, 7, 1, 3, 7, 1, 3, 7, 1};
    int sum = 0;
    for (int i = 0; i < 9; ++i) {
        const char c = transit[i];
        if (c < '0' || c > '9') return 0;
        sum += weights[i] * (c - '0');
    }
    return sum % 10 == 0 ? 1 : 0;
}
