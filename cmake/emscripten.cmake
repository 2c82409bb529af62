# The playground's WebAssembly build, with the emscripten package's own
# toolchain description, run the way the native build runs.
find_program(CURVIX_EM_CONFIG em-config REQUIRED DOC "emscripten's em-config")
execute_process(COMMAND ${CURVIX_EM_CONFIG} EMSCRIPTEN_ROOT
                OUTPUT_VARIABLE _curvix_em_root OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE _curvix_em_status)
if(NOT _curvix_em_status EQUAL 0 OR NOT EXISTS ${_curvix_em_root}/cmake/Modules/Platform/Emscripten.cmake)
  message(FATAL_ERROR "em-config names no emscripten with a CMake toolchain (got '${_curvix_em_root}')")
endif()

# Tests run under plain node, with no flags: emcmake would ask for an
# experimental threads flag that newer node refuses, and node 18 and later run
# WebAssembly threads without it.
find_program(CURVIX_NODE NAMES node nodejs REQUIRED DOC "node, which runs the WebAssembly tests")
set(CMAKE_CROSSCOMPILING_EMULATOR ${CURVIX_NODE})

include(${_curvix_em_root}/cmake/Modules/Platform/Emscripten.cmake)

# The effect reports its failures with exceptions, which emscripten turns
# into an abort, even inside a try, unless every object and the link are
# built to catch them.
set(CMAKE_C_FLAGS_INIT "-fexceptions")
set(CMAKE_CXX_FLAGS_INIT "-fexceptions")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fexceptions")

# The linker's JavaScript passes need the parser that Debian packages for its
# own node (node-acorn); a node from elsewhere finds it only through
# NODE_PATH, so every link is given it, however the build is started.
set(CURVIX_NODE_MODULES_DIR /usr/share/nodejs CACHE PATH "Where Debian's node packages (acorn) live")
set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${CURVIX_NODE_MODULES_DIR})
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${CURVIX_NODE_MODULES_DIR})
