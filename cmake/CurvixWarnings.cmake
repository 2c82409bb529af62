# Warnings on for every target of the project; errors under CI.
option(CURVIX_WERROR "Treat warnings as errors" OFF)
if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "" AND NOT "$ENV{CI}" STREQUAL "false")
  set(CURVIX_WERROR ON CACHE BOOL "" FORCE)
endif()

function(curvix_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wformat=2 -Wundef -Wcast-qual
    -Wnon-virtual-dtor -Woverloaded-virtual -Wimplicit-fallthrough)
  if(CURVIX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
