// The overrides of an ACH setup: eight texts of the NACHA file (five of each batch header, three of
// each entry) that small VBScript bodies may compute. The setup keeps the bodies as a property
// block keyed by the row labels below; the file step joins them into one script, loads it into a
// script runner, hands each transfer's values to the script through its setters and reads each
// override back by evaluating the row's AchTrans property.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace vosk::procpayroll::taxmoney {

struct AchOverrideField {
    const char* label;  // key of the body in the setup's property block
    const char* key;    // the expression whose value is the override
    const char* sub;    // the Sub the body becomes
};

// Rows 0 to 4 fill a batch header (company name, company ID, company data, entry description,
// descriptive date), rows 5 to 7 an entry (individual name, individual ID, discretionary data).
inline constexpr int kAchOverrideCount = 8;
extern const AchOverrideField kAchOverrideFields[kAchOverrideCount];

// The script loaded into the runner: the setup's own script, the eight Subs in table order (a
// missing body gives an empty Sub) and "\n" + the base text. Lines end in a line feed alone.
std::string BuildAchScript(const std::string& setupScript, const std::string& discretionaryScripts,
                           const std::string& baseScript);

// The base text of ACH scripts: the AchTrans object with one property per transfer value and per
// override, "ClearAchTrans" and the setters. Its defaults make a usable file without any
// override: the batch's company name is the company's, its company ID the federal number behind
// the force character (default "1"), or the bureau's when it asks for its own.
std::string AchBaseScript();

// A failing operation of the runner; its texts are the runner's ErrorDescription and ErrorText.
struct AchScriptError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The script runner of the ACH file step. Every operation throws AchScriptError when it fails.
class AchScriptRunner {
public:
    virtual ~AchScriptRunner() = default;
    virtual void Initialise() = 0;
    virtual void Load(const std::string& text) = 0;
    virtual void Run(const std::string& sub) = 0;
    virtual void RunText(const std::string& sub, const std::string& value) = 0;
    virtual void RunLong(const std::string& sub, long value) = 0;
    virtual void RunFlag(const std::string& sub, long value) = 0;
    // The expression's value as text (Empty and Null give "").
    virtual std::string Evaluate(const std::string& expression) = 0;
    virtual std::string ErrorDescription() = 0;
    virtual std::string ErrorText() = 0;
    virtual void Shutdown() = 0;
};

// A runner on the system's VBScript engine (texts Windows-1252); null when no engine can be made.
std::unique_ptr<AchScriptRunner> MakeVBScriptAchRunner();

}  // namespace vosk::procpayroll::taxmoney
