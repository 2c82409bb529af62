# A program's manual page, made by help2man from the program's own --help, so
# that the page and the help can never drift apart: an option added to the help
# is in the page at the next build. An include file adds what the help does not
# say (files, examples, where to read more). The page is compressed, as Debian
# ships manual pages.
#
#   curvix_add_manual(TARGET INCLUDE_IN)
#
# makes the target TARGET_manual (part of the default build) whose MANUAL_PAGE
# property is the compressed page. INCLUDE_IN is configured with @ONLY first.
# Without help2man there is no page and no such target, and installing says so.
include_guard(GLOBAL)
find_program(CURVIX_HELP2MAN help2man DOC "help2man, which makes the manual page from --help")
find_program(CURVIX_GZIP gzip REQUIRED)

function(curvix_add_manual target include_in)
  get_filename_component(include_name ${include_in} NAME_WLE)
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${include_name})
  configure_file(${include_in} ${include} @ONLY)
  if(NOT CURVIX_HELP2MAN)
    message(WARNING "help2man not found: no manual page for ${target} (tools/install-deps.sh installs it)")
    return()
  endif()
  set(page ${CMAKE_CURRENT_BINARY_DIR}/${target}.1)
  # --version-string: the version is the project's, and --version would load
  # the effect only to say so.
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CURVIX_HELP2MAN} --no-info --version-string=${PROJECT_VERSION} --include=${include}
            --output=${page} $<TARGET_FILE:${target}>
    COMMAND ${CURVIX_GZIP} -9nf ${page}
    DEPENDS ${target} ${include}
    COMMENT "Making the manual page of ${target} from its --help"
    VERBATIM)
  add_custom_target(${target}_manual ALL DEPENDS ${page}.gz)
  set_target_properties(${target}_manual PROPERTIES MANUAL_PAGE ${page}.gz)
endfunction()
