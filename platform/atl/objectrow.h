// Object-map rows that each class defines in its own source file.
//
// A row names the class's creators, its registration and its description; taking their addresses
// makes the compiler instantiate everything the class needs to be created: its COM wrappers
// (plain, aggregated, cached), its class factory and the type-info holders of its interfaces.
// Done for every class of a server in the one source file that holds the map, that work took
// minutes and gigabytes for a single compile. Defining the row beside the class spreads it over
// the files that compile the class anyway; the map only copies the rows, in its own order.
//
// In the class's source file, at global namespace scope (the class named as seen from there):
//
//     VOSK_OBJECT_ROW(CLSID_Employee, CEmployee);
//
// The row is the one OBJECT_ENTRY would write. In the map's source file, the list of rows
// (one VOSK_MAPPED_ROW(CLSID_...) a line, in map order) is included twice: once to declare the
// rows, once inside the map:
//
//     #define VOSK_MAPPED_ROW(clsid) VOSK_DECLARE_OBJECT_ROW(clsid);
//     #include "server/ObjectMap.inc"
//     #undef VOSK_MAPPED_ROW
//     BEGIN_OBJECT_MAP(ObjectMap)
//     #define VOSK_MAPPED_ROW(clsid) VOSK_OBJECT_ROW_OF(clsid),
//     #include "server/ObjectMap.inc"
//     #undef VOSK_MAPPED_ROW
//     END_OBJECT_MAP()
//
// A row that is listed and not defined fails the link, naming vosk_object_row_CLSID_...; a row
// that is defined and not listed is never used.
//
// The rows are constant-initialised, so they are complete before any code of the library runs;
// the map copies them when the library is loaded, before the module's application object (defined
// after the map in the same file) attaches it. Each map has its own copy: the module keeps the
// cached class object in the map's row.
#pragma once

#include "platform/atl/atlbase.h"

// A one-element array, so that the row is written by OBJECT_ENTRY itself.
#define VOSK_DECLARE_OBJECT_ROW(clsid) extern const _ATL_OBJMAP_ENTRY vosk_object_row_##clsid[1]

// A program that compiles some of a server's class sources without the server's module (a test of
// their plain helpers) defines VOSK_NO_OBJECT_ROWS: the rows, which reach the module, are left out.
#ifdef VOSK_NO_OBJECT_ROWS
#define VOSK_OBJECT_ROW(clsid, class) static_assert(true, "")
#else
#define VOSK_OBJECT_ROW(clsid, class) \
    VOSK_DECLARE_OBJECT_ROW(clsid);   \
    constinit const _ATL_OBJMAP_ENTRY vosk_object_row_##clsid[1] = {OBJECT_ENTRY(clsid, class)}
#endif

#define VOSK_OBJECT_ROW_OF(clsid) ::vosk_object_row_##clsid[0]
