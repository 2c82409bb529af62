# Run by CPack once the Debian package is made (CPACK_POST_BUILD_SCRIPTS).
# CPack's generator gives every package with a shared object below /usr/lib
# a postinst and a postrm that run ldconfig. This package's shared objects
# are plug-ins (the frei0r filter) and a module only curvix-render loads: no
# program links them, so there is nothing for ldconfig to do, and Debian's
# own tools would add no such scripts. They are taken out and the package is
# built again from its own contents; a script that does more than ldconfig
# stops the packaging, since it would be lost.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(tree ${package}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${package} ${tree} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb could not unpack ${package}")
  endif()
  foreach(script postinst postrm)
    if(NOT EXISTS ${tree}/DEBIAN/${script})
      continue()
    endif()
    file(READ ${tree}/DEBIAN/${script} text)
    string(REGEX REPLACE "#![^\n]*\n|set -e\n|if \\[ \"\\$1\" = \"[a-z]+\" \\]; then\n|\tldconfig\n|fi\n|\n"
           "" rest "${text}")
    if(NOT rest STREQUAL "")
      message(FATAL_ERROR "the package's ${script} does more than run ldconfig:\n${text}")
    endif()
    file(REMOVE ${tree}/DEBIAN/${script})
  endforeach()
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build ${tree} ${package}
                  RESULT_VARIABLE rc OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb could not build ${package} again")
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()
