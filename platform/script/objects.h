// The objects the language hands out besides script classes: RegExp with its match collections,
// Scripting.Dictionary and the procedure references GetRef makes. They are ordinary late-bound
// COM objects, so hosts and other engines see them as Windows' own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/com/types.h"
#include "platform/script/value.h"

namespace vosk::script {

struct ProcDef;
class Runtime;

// Creates the language's objects, each with one reference for its caller.
IDispatch* NewRegExp();
IDispatch* NewDictionary();
// A reference to a script procedure: its default member calls it with the arguments given.
IDispatch* NewProcRef(std::shared_ptr<Runtime> rt, const ProcDef* proc);

// The classes the library serves by ProgID without the registry: "VBScript.RegExp" and
// "Scripting.Dictionary" (and their versioned names). Null for any other name.
IDispatch* NewBuiltinObject(std::u16string_view progid);

// The name TypeName gives one of these objects ("IRegExp2", "Dictionary", ...), else null.
const char16_t* NativeTypeName(IDispatch* obj);

// Their class identifiers, as registered.
extern const CLSID CLSID_RegExp;
extern const CLSID CLSID_Dictionary;

}  // namespace vosk::script
