# Installs the build into a scratch prefix and checks what lands where: the
# program alone in bin, the effect module in the package's own folder, the
# frei0r filter in the frei0r folder, the editors' panels in their own
# folders, the manual page, the documentation (compressed over 4 KB, as
# Debian wants it, with every link in it leading to an installed file), the
# changelog, the copyright and the guide with every picture. Then the
# installed program, run from there, finds the installed module without being
# told, and every file the manual pages name is there.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DPACKAGE_PREFIX=/usr
#         -P check_installed_layout.cmake
cmake_minimum_required(VERSION 3.25)
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                OUTPUT_QUIET RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}): ${err}")
endif()

set(expected
  bin/curvix-farm
  bin/curvix-render
  lib/curvix/Curvix.so
  lib/frei0r-1/curvix.so
  share/man/man1/curvix-farm.1.gz
  share/man/man1/curvix-render.1.gz
  share/kdenlive/effects/frei0r_curvix.xml
  share/shotcut/qml/filters/curvix/meta.qml
  share/shotcut/qml/filters/curvix/parameters.js
  share/shotcut/qml/filters/curvix/ui.qml
  share/shotcut/qml/filters/curvix/vui.qml
  share/lintian/overrides/curvix
  share/doc/curvix/README.md.gz
  share/doc/curvix/changelog.gz
  share/doc/curvix/copyright
  share/doc/curvix/guide.md.gz)
file(GLOB pictures RELATIVE ${SOURCE_DIR}/docs ${SOURCE_DIR}/docs/guide/*.png
     ${SOURCE_DIR}/docs/editors/*.png)
if(NOT pictures)
  message(FATAL_ERROR "no pictures in ${SOURCE_DIR}/docs/guide")
endif()
foreach(picture IN LISTS pictures)
  list(APPEND expected share/doc/curvix/${picture})
endforeach()
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${prefix} ${prefix}/*)
list(SORT expected)
list(SORT installed)
if(NOT installed STREQUAL expected)
  set(extra ${installed})
  list(REMOVE_ITEM extra ${expected})
  set(missing ${expected})
  list(REMOVE_ITEM missing ${installed})
  message(FATAL_ERROR "installed files differ: missing [${missing}], not expected [${extra}]")
endif()

# The copyright is Debian's machine-readable kind, and holds the LICENSE's
# holder and every line of its text.
file(READ ${prefix}/share/doc/curvix/copyright copyright)
if(NOT copyright MATCHES "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
  message(FATAL_ERROR "share/doc/curvix/copyright is not in the machine-readable format")
endif()
file(STRINGS ${SOURCE_DIR}/LICENSE licence_lines)
list(REMOVE_AT licence_lines 0)
foreach(line IN LISTS licence_lines)
  string(REGEX REPLACE "^Copyright \\(c\\) " "Copyright: " line "${line}")
  string(FIND "${copyright}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "share/doc/curvix/copyright lacks the LICENSE's line \"${line}\"")
  endif()
endforeach()

# Every relative link of every installed document leads to an installed file.
file(GLOB documents ${prefix}/share/doc/curvix/*.md.gz)
foreach(document IN LISTS documents)
  execute_process(COMMAND gzip -dc ${document} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${document} does not decompress")
  endif()
  string(REPLACE "](" "<link>(" text "${text}")
  string(REGEX MATCHALL "<link>\\([^)]+\\)" links "${text}")
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^<link>\\((.*)\\)$" "\\1" target "${link}")
    if(target MATCHES "^[a-z]+:" OR target MATCHES "^#")
      continue()
    endif()
    get_filename_component(folder ${document} DIRECTORY)
    if(NOT EXISTS ${folder}/${target})
      message(FATAL_ERROR "${document} links ${target}, which is not installed")
    endif()
  endforeach()
endforeach()

# Every path a manual page names under the package's prefix is installed
# there, under that name: the guide as it is installed, compressed.
file(GLOB pages ${prefix}/share/man/man1/*.1.gz)
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -dc ${page} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${page} does not decompress")
  endif()
  string(REPLACE "\\-" "-" text "${text}")
  string(REGEX MATCHALL "${PACKAGE_PREFIX}/[a-z][A-Za-z0-9._/-]*[A-Za-z0-9_]" named "${text}")
  if(NOT named)
    message(FATAL_ERROR "${page} names no installed file")
  endif()
  foreach(path IN LISTS named)
    string(REGEX REPLACE "^${PACKAGE_PREFIX}/" "" relative "${path}")
    if(NOT EXISTS ${prefix}/${relative})
      message(FATAL_ERROR "${page} names ${path}, which is not installed")
    endif()
  endforeach()
endforeach()

execute_process(COMMAND ${prefix}/bin/curvix-render --version
                OUTPUT_VARIABLE version RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed curvix-render --version failed (${rc}): ${err}")
endif()
string(FIND "${version}" "(${prefix}/lib/curvix/Curvix.so)" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the installed curvix-render loaded another module than ${prefix}/lib/curvix/Curvix.so:\n${version}")
endif()
execute_process(COMMAND ${prefix}/bin/curvix-farm --version
                OUTPUT_VARIABLE farm_version RESULT_VARIABLE rc ERROR_VARIABLE err)
string(FIND "${farm_version}" "(runs ${prefix}/bin/curvix-render)" at)
if(NOT rc EQUAL 0 OR at EQUAL -1)
  message(FATAL_ERROR "the installed curvix-farm does not run the installed curvix-render (${rc}): ${farm_version}${err}")
endif()
message(STATUS "installed as expected (${prefix}):\n${version}")
file(REMOVE_RECURSE ${WORK_DIR})
