# The fuzz targets (fuzz/fuzz_<name>.cpp) and what each links, for both of
# their builds: libFuzzer's (fuzz/run) and the corpus replay the tests run.
file(GLOB druvin_fuzz_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_*.cpp)
set(DRUVIN_FUZZ_TARGETS)
foreach(source ${druvin_fuzz_sources})
  get_filename_component(name ${source} NAME_WE)
  string(REGEX REPLACE "^fuzz_" "" name ${name})
  list(APPEND DRUVIN_FUZZ_TARGETS ${name})
endforeach()
list(SORT DRUVIN_FUZZ_TARGETS)

# Adds the executable `executable` of fuzz target `target`; its main comes from the caller.
function(druvin_add_fuzz_executable executable target)
  add_executable(${executable} ${PROJECT_SOURCE_DIR}/fuzz/fuzz_${target}.cpp)
  target_link_libraries(${executable} PRIVATE druvin_core)
  if(target STREQUAL certificate)
    target_link_libraries(${executable} PRIVATE druvin_certificate)
  elseif(target STREQUAL report)
    target_link_libraries(${executable} PRIVATE druvin_report)
  endif()
endfunction()
