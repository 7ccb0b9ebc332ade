// The column properties of the entity classes.
//
// Each entity interface's typed column properties (get_<column>/put_<column>) are written by the
// IDL compiler from employee/idl/VoskEmployee.idl into "employee/idl/VoskEmployee_columns.h", by one
// rule stated in tools/midl/columns.cpp: the accessor hands its constant column name to the
// framework's typed field operation of its type (ImplGetField, ImplGetFieldDate, ImplGetFieldDouble,
// ImplGetFieldBool ...), called virtually so the class's override of that operation comes first.
//
// An entity class takes them with its base, KVT_ENTITY_BASE (EntityImpl.h); KVT_ENTITY_COLUMNS is
// the same base under a second name:
//
//     class CEEdu : public KVT_ENTITY_BASE(CEEdu, EEdu) { ... };
//
// A class overrides one column by declaring the same accessor itself; a property that is no column
// is marked in the IDL (see tools/midl/columns.cpp) and implemented by the class.
#pragma once

#include "employee/idl/VoskEmployee_columns.h"
#include "employee/runtime/EntityImpl.h"

// The entity template of class C<Name> with the column properties of IKVT<Name> above it.
#define KVT_ENTITY_COLUMNS(Class, Name) KVT_ENTITY_BASE(Class, Name)
