# vosk_midl(<target> IDL <file.idl> [IMPORTS <dir>...] [CHUNKS <n>] [ENTRY] [COLUMNS <base>...])
#
# Compiles an .idl file with vosk-midl at build time and adds the generated sources (the type
# library's tables and the late-bound call thunks) to <target>. The generated headers go to
# ${CMAKE_BINARY_DIR}/generated/<folder of the .idl below the source root>/, which every target has
# on its include path: for employee/idl/VoskEmployee.idl, code includes
# "employee/idl/VoskEmployee.h" (interfaces) or "employee/idl/VoskEmployee_client.h" (client view).
# IMPORTS names folders searched for imported .idl files (the .idl's own folder always is); an
# imported file's own sources are built by the target that compiles it, which <target> must depend
# on (link it, or add_dependencies) so that its generated headers exist first. CHUNKS is the number of
# thunk files (default 4) over which the members are spread. ENTRY marks the library as the one
# the target's module carries (a server's own library): LoadTypeLib on the module's file picks it.
# COLUMNS names the bases of the entity interfaces (IKVTEntity, IKVTLink ...): it also writes
# <stem>_columns.h, the forwarders of the column properties of every interface derived from them,
# as VoskColumnProperties<Itf>::Impl<Base> (the rule is stated in tools/midl/columns.cpp).
#
# Use: include(${CMAKE_SOURCE_DIR}/cmake/midl.cmake) in the CMakeLists.txt that calls it.
include_guard(GLOBAL)

function(vosk_midl target)
  cmake_parse_arguments(ARG "ENTRY" "IDL;CHUNKS" "IMPORTS;COLUMNS" ${ARGN})
  if(NOT ARG_IDL)
    message(FATAL_ERROR "vosk_midl: IDL <file> is required")
  endif()
  if(NOT ARG_CHUNKS)
    set(ARG_CHUNKS 4)
  endif()
  get_filename_component(idl "${ARG_IDL}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(stem "${idl}" NAME_WE)
  get_filename_component(idl_dir "${idl}" DIRECTORY)
  file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${idl_dir}")
  if(rel MATCHES "^\\.\\.")
    set(rel "")
  endif()
  set(out_dir "${CMAKE_BINARY_DIR}/generated/${rel}")
  # Each .idl has one owner: its outputs can be produced by one rule only.
  get_property(owner GLOBAL PROPERTY "VOSK_MIDL_OWNER_${idl}")
  if(owner)
    message(FATAL_ERROR "vosk_midl: ${idl} is already compiled by target ${owner}; "
                        "link that target from ${target} instead of compiling it again")
  endif()
  set_property(GLOBAL PROPERTY "VOSK_MIDL_OWNER_${idl}" "${target}")

  set(outputs "${out_dir}/${stem}.h" "${out_dir}/${stem}_client.h" "${out_dir}/${stem}_tables.cpp")
  set(sources "${out_dir}/${stem}_tables.cpp")
  math(EXPR last "${ARG_CHUNKS} - 1")
  foreach(i RANGE ${last})
    list(APPEND outputs "${out_dir}/${stem}_thunks${i}.cpp")
    list(APPEND sources "${out_dir}/${stem}_thunks${i}.cpp")
  endforeach()

  set(import_args "")
  if(ARG_ENTRY)
    list(APPEND import_args --entry)
  endif()
  if(ARG_COLUMNS)
    list(JOIN ARG_COLUMNS "," column_bases)
    list(APPEND import_args --columns "${column_bases}")
    list(APPEND outputs "${out_dir}/${stem}_columns.h")
  endif()
  set(depends "${idl}")
  foreach(dir IN LISTS ARG_IMPORTS)
    get_filename_component(abs "${dir}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND import_args -I "${abs}")
    file(GLOB idls CONFIGURE_DEPENDS "${abs}/*.idl")
    list(APPEND depends ${idls})
  endforeach()
  file(GLOB sibling_idls CONFIGURE_DEPENDS "${idl_dir}/*.idl")
  list(APPEND depends ${sibling_idls})

  add_custom_command(
    OUTPUT ${outputs}
    COMMAND vosk-midl "${idl}" --out "${out_dir}" --root "${CMAKE_SOURCE_DIR}" --chunks ${ARG_CHUNKS} ${import_args}
    DEPENDS vosk-midl ${depends}
    COMMENT "vosk-midl ${rel}/${stem}.idl"
    VERBATIM)
  target_sources(${target} PRIVATE ${sources})
  target_include_directories(${target} PUBLIC "${CMAKE_BINARY_DIR}/generated")
  # Everything that includes the generated headers must wait for them.
  add_custom_target(${target}_midl_${stem} DEPENDS ${outputs})
  add_dependencies(${target} ${target}_midl_${stem})
endfunction()
