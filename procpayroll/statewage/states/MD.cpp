// Maryland's odd rule: the employee is named by the first three letters of the last name.
#include <string>

#include "procpayroll/statewage/functions.h"

// The last name's first three ASCII letters (fewer when it has fewer).
VOSK_STATEWAGE_FUNCTION(MD, last_name_letters, Text) {
    std::string letters;
    for (char c : ctx.Text("detail.lastname"))
        if (((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && letters.size() < 3) letters += c;
    return vosk::statewage::Value::Of(letters);
}
