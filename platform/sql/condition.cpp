#include "platform/sql/condition.h"

#include <exception>

#include "platform/sql/ast.h"

namespace vosk::sql {

namespace {

using detail::Expr;

bool HasSubquery(const Expr& e) {
    if (e.sub || e.kind == Expr::Subquery || e.kind == Expr::Exists) return true;
    for (const auto& a : e.args)
        if (a && HasSubquery(*a)) return true;
    return false;
}

bool IsBoolean(const Expr& e) {
    switch (e.kind) {
        case Expr::In:
        case Expr::Between:
        case Expr::Like:
        case Expr::IsNull:
            return true;
        case Expr::Unary:
            return e.text == "NOT";
        case Expr::Binary:
            return e.text == "AND" || e.text == "OR" || e.text == "=" || e.text == "<>" || e.text == "<" ||
                   e.text == ">" || e.text == "<=" || e.text == ">=";
        default:
            return false;
    }
}

}  // namespace

std::string CheckCondition(const std::string& text) {
    detail::ExprP e;
    try {
        e = detail::ParseExpression(text);
    } catch (const std::exception&) {
        return "it is not one condition";
    }
    if (!e || !IsBoolean(*e)) return "it is not a condition";
    if (HasSubquery(*e)) return "it reads other tables";
    return std::string();
}

}  // namespace vosk::sql
