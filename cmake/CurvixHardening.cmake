# The hardening Debian builds its own packages with, on every ELF target of
# the project: the C library's checked variants of the string and memory
# functions where the compiler can see a buffer's size, and relocations that
# are resolved at load time and then made read-only. The Windows module and
# the playground are no ELF files; a sanitizer build leaves the checks to the
# sanitizer, whose own versions of those functions they would bypass.
include_guard(GLOBAL)

function(curvix_harden_elf_builds)
  if(CURVIX_WINDOWS OR EMSCRIPTEN OR CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
    return()
  endif()
  # The checks need the optimizer's knowledge of sizes; a build without it
  # would only warn that they do nothing.
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  add_link_options(-Wl,-z,relro,-z,now)
endfunction()
