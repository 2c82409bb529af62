# The documentation as the package installs it, made at build time into
# OUT_DIR: Debian compresses every document over 4 KB (gzip -9n), so a link
# from one installed document to another must name the .gz file. Each
# document's relative links are followed from where it lies in the source
# tree; a link to another installed file becomes that file's installed name,
# and a link to anything the package does not install stops the build. Also
# the changelog (always compressed) and the copyright in Debian's
# machine-readable format, from the LICENSE.
#   cmake -DSOURCE_DIR=... -DOUT_DIR=... -DGZIP=... -DVERSION=... -DMAINTAINER=...
#         -DDATE=... -DCHANGELOG_IN=... -DDOCS="README.md;docs/guide.md"
#         -DFILES="docs/guide/a.png;..." -P installed_docs.cmake
# A document or file installs at its path less its first folder "docs/":
# README.md, guide.md, guide/a.png.
cmake_minimum_required(VERSION 3.25)
set(kDebianCompressAbove 4096)

function(installed_name source out)
  string(REGEX REPLACE "^docs/" "" name "${source}")
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${OUT_DIR})
file(MAKE_DIRECTORY ${OUT_DIR})

# What each installed source file is called once installed.
set(map_sources)
set(map_names)
foreach(source IN LISTS DOCS)
  installed_name(${source} name)
  file(SIZE ${SOURCE_DIR}/${source} size)
  if(size GREATER kDebianCompressAbove)
    string(APPEND name .gz)
  endif()
  list(APPEND map_sources ${source})
  list(APPEND map_names ${name})
endforeach()
foreach(source IN LISTS FILES)
  installed_name(${source} name)
  list(APPEND map_sources ${source})
  list(APPEND map_names ${name})
  get_filename_component(folder ${OUT_DIR}/${name} DIRECTORY)
  file(COPY ${SOURCE_DIR}/${source} DESTINATION ${folder})
endforeach()

foreach(source IN LISTS DOCS)
  file(READ ${SOURCE_DIR}/${source} text)
  get_filename_component(from ${source} DIRECTORY)
  installed_name(${source} name)
  get_filename_component(installed_from ${name} DIRECTORY)
  # (Brackets in a CMake list would hold its elements together: the links
  # are found in a copy without them.)
  string(REPLACE "](" "<link>(" marked "${text}")
  string(REGEX MATCHALL "<link>\\([^)]+\\)" links "${marked}")
  list(REMOVE_DUPLICATES links)
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^<link>\\((.*)\\)$" "\\1" target "${link}")
    if(target MATCHES "^[a-z]+:" OR target MATCHES "^#")
      continue()
    endif()
    # The linked file's path from the source tree's root.
    if(from STREQUAL "")
      set(linked ${target})
    else()
      set(linked ${from}/${target})
    endif()
    cmake_path(NORMAL_PATH linked)
    list(FIND map_sources ${linked} at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${source} links ${target}, which the package does not install")
    endif()
    list(GET map_names ${at} linked_name)
    file(RELATIVE_PATH new_target /${installed_from} /${linked_name})
    string(REPLACE "](${target})" "](${new_target})" text "${text}")
    # A link that shows its own target shows the new one.
    string(REPLACE "[${target}](" "[${new_target}](" text "${text}")
  endforeach()
  list(FIND map_sources ${source} at)
  list(GET map_names ${at} out_name)
  string(REGEX REPLACE "\\.gz$" "" plain_name "${out_name}")
  file(WRITE ${OUT_DIR}/${plain_name} "${text}")
  if(out_name MATCHES "\\.gz$")
    execute_process(COMMAND ${GZIP} -9nf ${OUT_DIR}/${plain_name} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "gzip ${OUT_DIR}/${plain_name} failed (${rc})")
    endif()
  endif()
endforeach()

# The changelog: Debian's format, its newest entry for this version.
file(READ ${CHANGELOG_IN} changelog)
string(CONFIGURE "${changelog}" changelog @ONLY)
file(WRITE ${OUT_DIR}/changelog "${changelog}")
execute_process(COMMAND ${GZIP} -9nf ${OUT_DIR}/changelog RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip ${OUT_DIR}/changelog failed (${rc})")
endif()

# The copyright: the LICENSE's holder and text, in Debian's machine-readable
# format. The MIT licence's text is the one Debian calls Expat.
file(STRINGS ${SOURCE_DIR}/LICENSE licence_lines)
list(GET licence_lines 0 title)
if(NOT title STREQUAL "MIT License")
  message(FATAL_ERROR "LICENSE is not the MIT licence (it begins \"${title}\"): say in "
                      "packaging/installed_docs.cmake what Debian calls it")
endif()
file(READ ${SOURCE_DIR}/LICENSE licence)
if(NOT licence MATCHES "Copyright \\(c\\) ([^\n]+)\n")
  message(FATAL_ERROR "LICENSE names no copyright holder")
endif()
set(holder ${CMAKE_MATCH_1})
# The text after the copyright line, each line indented by one space and an
# empty line written as " .".
string(REGEX REPLACE "^[^\n]*\n\n[^\n]*\n\n" "" body "${licence}")
string(STRIP "${body}" body)
string(REGEX REPLACE "\n\n" "\n.\n" body "${body}")
string(REGEX REPLACE "\n" "\n " body "${body}")
file(WRITE ${OUT_DIR}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: Curvix\n"
  "\n"
  "Files: *\n"
  "Copyright: ${holder}\n"
  "License: Expat\n"
  "\n"
  "License: Expat\n"
  " ${body}\n")
