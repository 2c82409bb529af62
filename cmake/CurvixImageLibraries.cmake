# The image libraries, found with nothing beyond their -dev packages.
#
# OpenImageIO's own CMake package checks for its command-line tools and for
# OpenCV's headers, which would pull a desktop toolkit and all of OpenCV onto a
# machine that only links the library; its pkg-config file needs neither.
# OpenCV's CMake package lives in the meta-package of every module, so the two
# modules the benchmark uses are found by their headers and libraries instead.
include_guard(GLOBAL)

function(curvix_find_openimageio)
  if(TARGET Curvix::OpenImageIO)
    return()
  endif()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(CURVIX_OIIO REQUIRED GLOBAL IMPORTED_TARGET OpenImageIO)
  add_library(Curvix::OpenImageIO ALIAS PkgConfig::CURVIX_OIIO)
endfunction()

function(curvix_find_opencv)
  if(TARGET Curvix::OpenCV)
    return()
  endif()
  find_path(CURVIX_OPENCV_INCLUDE_DIR opencv2/imgproc.hpp PATH_SUFFIXES opencv4
            DOC "OpenCV's headers (libopencv-imgproc-dev)")
  find_library(CURVIX_OPENCV_CORE opencv_core DOC "OpenCV's core library (libopencv-core-dev)")
  find_library(CURVIX_OPENCV_IMGPROC opencv_imgproc DOC "OpenCV's imgproc library (libopencv-imgproc-dev)")
  if(NOT CURVIX_OPENCV_INCLUDE_DIR OR NOT CURVIX_OPENCV_CORE OR NOT CURVIX_OPENCV_IMGPROC)
    message(FATAL_ERROR "OpenCV core and imgproc not found: install libopencv-core-dev and "
                        "libopencv-imgproc-dev (tools/install-deps.sh does)")
  endif()
  add_library(curvix_opencv INTERFACE)
  target_include_directories(curvix_opencv SYSTEM INTERFACE ${CURVIX_OPENCV_INCLUDE_DIR})
  target_link_libraries(curvix_opencv INTERFACE ${CURVIX_OPENCV_IMGPROC} ${CURVIX_OPENCV_CORE})
  add_library(Curvix::OpenCV ALIAS curvix_opencv)
endfunction()
