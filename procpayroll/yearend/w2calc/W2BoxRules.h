// The W-2 box an earning or deduction line goes to, as the system's W-2 types and box definitions
// in force on the year end say: the one resolution the W-2 calculation and the wage file both use,
// so that the file reports each amount in the box the W-2 shows it in.
//
// A line's box is its company code's own W-2 box, replaced by the box of the code's W-2 type when
// the system lists the type with one (kind "E" by the earning's earnType, kind "D" by the
// deduction's dedType in upper case). The retirement plan check box (box 13) is ticked by a type
// or a box definition that marks it; deferred compensation likewise.
#pragma once

#include <map>
#include <optional>

#include "procpayroll/run/Late.h"

namespace vosk::yearend {

class W2BoxRules {
public:
    // `system` is the run's system object, `yearEnd` the date the types and boxes are in force on.
    // The system's box definitions are read here: a system that cannot give them raises the COM
    // error, as no box could be placed without them.
    W2BoxRules(IDispatch* system, DATE yearEnd);

    // A box definition ("3", "12D", "14" ...): its key in the federal block and its marks; none
    // when the system has no definition of the box in force on the year end.
    struct Definition {
        CString keyName;
        bool pension = false;
        bool deferred = false;
    };
    std::optional<Definition> Box(const CString& box);

    // A W-2 type of earnings ("E") or deductions ("D"): its box (empty: the code's own) and marks;
    // none when the system lists no such type in force on the year end.
    struct Type {
        CString w2Box;
        bool pension = false;
        bool deferred = false;
    };
    std::optional<Type> TypeOf(const char* kind, const CString& type);

    // The box of a line of a code with `type` (an earnType, or a dedType as stored) and the code's
    // own W-2 box, with the check boxes its type and its box's definition mark.
    struct Resolved {
        CString box;
        bool pension = false;
        bool deferred = false;
    };
    Resolved Resolve(const char* kind, const CString& type, const CString& codeBox);

private:
    IDispatchPtr system_;
    DATE yearEnd_;
    IDispatchPtr boxes_;
    std::map<CString, std::optional<Definition>> definitions_;
    IDispatchPtr types_[2];  // earnings, deductions; loaded on first need
    bool typesLoaded_[2] = {false, false};
};

}  // namespace vosk::yearend
