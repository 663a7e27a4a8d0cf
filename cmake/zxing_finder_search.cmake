# Whether the installed zxing-cpp offers its finder search as the QR search declares and calls it (see
# cmake/zxing_finder_search_probe.cpp). Sets LUMO_ZXING_FINDER_SEARCH, cached for this version of the
# library and this text of the probe and the declaration: a build against another version asks again.
include(CheckCXXSourceRuns)

function(lumo_check_zxing_finder_search)
  file(READ ${CMAKE_SOURCE_DIR}/cmake/zxing_finder_search_probe.cpp probe)
  file(READ ${CMAKE_SOURCE_DIR}/src/qr/zxing_finder_search.hpp declaration)
  string(SHA1 asked "${probe}${declaration}")
  string(SUBSTRING ${asked} 0 12 asked)
  string(MAKE_C_IDENTIFIER "LUMO_ZXING_FINDER_SEARCH_${ZXing_VERSION}_${asked}" result)
  set(CMAKE_REQUIRED_INCLUDES ${CMAKE_SOURCE_DIR}/src)
  set(CMAKE_REQUIRED_LIBRARIES ZXing::ZXing)
  set(CMAKE_REQUIRED_DEFINITIONS -DZX_USE_UTF8)
  set(CMAKE_REQUIRED_QUIET ON)
  if(CMAKE_CROSSCOMPILING)
    set(${result} FALSE)
  else()
    check_cxx_source_runs("${probe}" ${result})
  endif()
  set(LUMO_ZXING_FINDER_SEARCH ${${result}} PARENT_SCOPE)
endfunction()

lumo_check_zxing_finder_search()
