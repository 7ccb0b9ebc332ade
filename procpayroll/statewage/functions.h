// Named functions: the odd rules of a state that its table names as `fn:<name>` (a name cleaning,
// a computed amount, an indicator). Each state's own are defined in <ST>.cpp with
// VOSK_STATEWAGE_FUNCTION; a function registered under the state "*" serves every table.
//
//     VOSK_STATEWAGE_FUNCTION(CT, employee_name, Text) {
//         return Value::Of(... ctx.Text("detail.lastname") ...);
//     }
//
// A function reads the writer's values through its Context by the names a table uses.
#pragma once

#include <string>
#include <string_view>

#include "platform/mfc/cstring.h"
#include "procpayroll/statewage/layout.h"

namespace vosk::statewage {

struct Value {
    Type type = Type::Text;
    std::string text;
    double number = 0;
    static Value Of(std::string t) {
        Value v;
        v.text = std::move(t);
        return v;
    }
    static Value Of(double n) {
        Value v;
        v.type = Type::Number;
        v.number = n;
        return v;
    }
};

// What a named function sees of the writer: values by the names a table uses ("detail.lastname",
// "tax.Rate", "company.taxable"), read as the table's fields read them; a name that is not known
// raises LayoutError.
class Context {
public:
    virtual ~Context() = default;
    virtual std::string Text(std::string_view source) = 0;
    virtual double Number(std::string_view source) = 0;
    // A warning through the writer's warning route (the driver's log or the progress object).
    virtual void Warning(const CString& text) = 0;
};

struct FunctionEntry {
    const char* state;
    const char* name;
    Type type;
    Value (*function)(Context&);
};

// The function a table of `state` names, else the one of every state; null when none.
const FunctionEntry* FindFunction(std::string_view state, std::string_view name);

struct FunctionRegistrar {
    explicit FunctionRegistrar(const FunctionEntry* entry);
};

}  // namespace vosk::statewage

#define VOSK_STATEWAGE_FUNCTION(ST, NAME, TYPE)                                                          \
    static ::vosk::statewage::Value vosk_sw_fn_##ST##_##NAME(::vosk::statewage::Context& ctx);         \
    static const ::vosk::statewage::FunctionEntry vosk_sw_entry_##ST##_##NAME{                          \
        #ST, #NAME, ::vosk::statewage::Type::TYPE, &vosk_sw_fn_##ST##_##NAME};                            \
    static const ::vosk::statewage::FunctionRegistrar vosk_sw_reg_##ST##_##NAME{&vosk_sw_entry_##ST##_##NAME}; \
    static ::vosk::statewage::Value vosk_sw_fn_##ST##_##NAME([[maybe_unused]] ::vosk::statewage::Context& ctx)

// A function of one state's table that another state's table names too, by the same name:
// VOSK_STATEWAGE_SHARED(VA, FL, ssn) after FL's ssn is defined, in the same source.
#define VOSK_STATEWAGE_SHARED(ST, FROM, NAME)                                                                  \
    static const ::vosk::statewage::FunctionEntry vosk_sw_entry_##ST##_##NAME{                                  \
        #ST, #NAME, vosk_sw_entry_##FROM##_##NAME.type, vosk_sw_entry_##FROM##_##NAME.function};                 \
    static const ::vosk::statewage::FunctionRegistrar vosk_sw_reg_##ST##_##NAME{&vosk_sw_entry_##ST##_##NAME}
