# Checks the built module's PE headers with objdump: a PE32+ DLL that exports
# exactly the two entry points and needs no DLL of the compiler's runtime.
#   cmake -DOBJDUMP=... -DMODULE=... -P check_exports.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${MODULE} failed (${rc})")
endif()

if(NOT dump MATCHES "Magic[ \t]+020b[ \t]+\\(PE32\\+\\)")
  message(FATAL_ERROR "${MODULE} is not PE32+")
endif()
string(REGEX MATCH "Characteristics[ \t]+(0x[0-9a-fA-F]+)" _ "${dump}")
if(NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "${MODULE}: no file characteristics in the PE header")
endif()
math(EXPR isDll "${CMAKE_MATCH_1} & 0x2000")  # IMAGE_FILE_DLL
if(isDll EQUAL 0)
  message(FATAL_ERROR "${MODULE} is not marked as a DLL")
endif()

# The names of the export table, in the order objdump lists them.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(([ \t]+\\[[ 0-9]+\\] [^\n]+\n)*)" table "${dump}")
# Brackets would confuse CMake's lists, so each row becomes its bare name.
string(REGEX REPLACE "[ \t]*\\[ *[0-9]+\\] ([^\n]+)\n" "\\1;" exports "${CMAKE_MATCH_1}")
list(REMOVE_ITEM exports "")
list(SORT exports)
if(NOT exports STREQUAL "MainEntry;PluginDataEntryFunction2")
  message(FATAL_ERROR "${MODULE} exports [${exports}], expected exactly MainEntry and PluginDataEntryFunction2")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
list(TRANSFORM imports REPLACE "DLL Name: " "")
foreach(dll IN LISTS imports)
  string(TOLOWER "${dll}" dll)
  # MinGW's runtime DLLs (libstdc++-6, libgcc_s_seh-1, libwinpthread-1) are not
  # on a clean Windows machine.
  if(dll MATCHES "^lib")
    message(FATAL_ERROR "${MODULE} needs ${dll}, which is not part of Windows")
  endif()
endforeach()
message(STATUS "${MODULE}: PE32+ DLL, exports [${exports}], imports [${imports}]")
