# Copies the single-threaded module into the threaded site, or says how to
# build it.  cmake -DFROM=module.js -DTO=site-folder -P copy_single_module.cmake
if(NOT EXISTS "${FROM}")
  message(FATAL_ERROR "no single-threaded playground module at ${FROM}: build it first with "
                      "'cmake --preset web-single && cmake --build --preset web-single' "
                      "(tools/web.sh and tools/test-all.sh web do), or point CURVIX_PLAYGROUND_SINGLE at one")
endif()
file(COPY_FILE "${FROM}" "${TO}/curvix-playground.js" ONLY_IF_DIFFERENT)
