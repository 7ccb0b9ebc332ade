# Resources: files embedded in a library under a type and a numeric id, as registration scripts
# (type REGISTRY) are. The library finds them again with vosk::atl::FindResource
# (platform/atl/resource.h); CComModule::UpdateRegistryFromResource replays its REGISTRY scripts.
#
#   vosk_add_resources(<target> TYPE REGISTRY ENTRIES 101 thing.rgs 102 other.rgs)
#
# Relative file names are taken from the calling folder. The table is regenerated when a file
# changes. A target may call this once per type. The target must link vosk_atl.
#
# Run as a script (cmake -P) this file writes one generated table: see the end of the file.

function(vosk_add_resources target)
  set(VOSK_RESOURCES_SCRIPT ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
  cmake_parse_arguments(ARG "" "TYPE" "ENTRIES" ${ARGN})
  if(NOT ARG_TYPE)
    message(FATAL_ERROR "vosk_add_resources(${target}): TYPE is required")
  endif()
  list(LENGTH ARG_ENTRIES n)
  math(EXPR odd "${n} % 2")
  if(n EQUAL 0 OR odd)
    message(FATAL_ERROR "vosk_add_resources(${target}): ENTRIES takes pairs of id and file")
  endif()
  set(files)
  set(pairs)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET ARG_ENTRIES ${i} id)
    list(GET ARG_ENTRIES ${j} file)
    if(NOT id MATCHES "^[0-9]+$")
      message(FATAL_ERROR "vosk_add_resources(${target}): resource id '${id}' is not a number")
    endif()
    get_filename_component(file ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND files ${file})
    list(APPEND pairs "${id}=${file}")
  endforeach()
  string(TOLOWER ${ARG_TYPE} type_lower)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources_${type_lower}.cpp)
  string(REPLACE ";" "|" pairs_arg "${pairs}")
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DVOSK_RES_OUT=${out} -DVOSK_RES_TYPE=${ARG_TYPE} "-DVOSK_RES_PAIRS=${pairs_arg}"
            -P ${VOSK_RESOURCES_SCRIPT}
    DEPENDS ${files} ${VOSK_RESOURCES_SCRIPT}
    COMMENT "Embedding ${ARG_TYPE} resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED VOSK_RES_OUT)
  string(REPLACE "|" ";" pairs "${VOSK_RES_PAIRS}")
  set(body "// Generated from the resource files of this library; do not edit.\n")
  string(APPEND body "#include \"platform/atl/resource.h\"\n\nnamespace {\n\n")
  set(rows "")
  set(k 0)
  foreach(pair IN LISTS pairs)
    string(FIND "${pair}" "=" eq)
    string(SUBSTRING "${pair}" 0 ${eq} id)
    math(EXPR from "${eq} + 1")
    string(SUBSTRING "${pair}" ${from} -1 file)
    file(READ ${file} hex HEX)
    string(LENGTH "${hex}" hexlen)
    math(EXPR size "${hexlen} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
    # A trailing 0 keeps the data usable as a C text; the size excludes it.
    string(APPEND body "const unsigned char kData${k}[] = {\n    ${bytes}0x00};\n")
    string(APPEND rows "    {\"${VOSK_RES_TYPE}\", ${id}u, kData${k}, ${size}u},\n")
    math(EXPR k "${k} + 1")
  endforeach()
  string(APPEND body "\nconst vosk::atl::ResourceEntry kEntries[] = {\n${rows}};\n\n")
  string(APPEND body "const vosk::atl::ResourceTableRegistration kRegistration(kEntries, sizeof kEntries / sizeof kEntries[0]);\n\n")
  string(APPEND body "}  // namespace\n")
  file(WRITE ${VOSK_RES_OUT}.tmp "${body}")
  file(COPY_FILE ${VOSK_RES_OUT}.tmp ${VOSK_RES_OUT} ONLY_IF_DIFFERENT)
  file(REMOVE ${VOSK_RES_OUT}.tmp)
endif()
