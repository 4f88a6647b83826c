# Modules druvin-cli loads only for the commands that need them: linked into
# the program, their libraries cost every command's start, the download's
# too: pango and cairo about 10 ms, libxlsxwriter with the libcrypto it pulls
# in about 5 ms (druvin-cli --version: 16 ms with it, 11 ms without).

# The one build identity druvin-cli and its modules all carry, so that the
# program refuses a module of another build (another version, compiler,
# flags or interface). The interface's headers count by their content.
set(identity_headers certificate/certificate.h certificate/certificate_module.h report/report.h
    report/report_module.h core/module_identity.h core/table.h core/file_replacement.h core/thresholds.h
    core/row_arena.h)
set(identity_text "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} ${CMAKE_SYSTEM_PROCESSOR}")
string(APPEND identity_text " ${CMAKE_BUILD_TYPE} ${CMAKE_CXX_FLAGS} ${DRUVIN_SANITIZE} ${DRUVIN_TSAN}")
foreach(header ${identity_headers})
  file(SHA256 ${PROJECT_SOURCE_DIR}/src/${header} digest)
  string(APPEND identity_text " ${digest}")
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${PROJECT_SOURCE_DIR}/src/${header})
endforeach()
string(SHA256 identity_digest "${identity_text}")
string(SUBSTRING ${identity_digest} 0 12 identity_digest)
add_library(druvin_build_identity INTERFACE)
target_compile_definitions(druvin_build_identity INTERFACE
  DRUVIN_BUILD_IDENTITY="${PROJECT_VERSION}+${identity_digest}")

# A module named OUTPUT (OUTPUT.so) from SOURCE over the libraries after it:
# only its entry points are seen, and it lies beside the programs in a build,
# where druvin-cli finds it too.
function(druvin_add_loaded_module target output source)
  add_library(${target} MODULE ${source})
  target_link_libraries(${target} PRIVATE ${ARGN} druvin_build_identity)
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${output} PREFIX "" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()
