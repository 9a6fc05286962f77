# The embedded front end: the files of a front-end folder become a brotli
# asset table compiled into a target (tools/embed_assets.cpp does the work and
# checks that every stored stream decompresses).
#
#   tolvex_embed_assets(TARGET tolvex_app DIR "${PROJECT_SOURCE_DIR}/frontend")
function(tolvex_embed_assets)
  cmake_parse_arguments(ARG "" "TARGET;DIR" "" ${ARGN})
  file(GLOB_RECURSE frontend_files CONFIGURE_DEPENDS "${ARG_DIR}/*")
  set(output "${PROJECT_BINARY_DIR}/generated/embedded_assets.cpp")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:tolvex_embed_assets> "${ARG_DIR}" "${output}"
    DEPENDS tolvex_embed_assets ${frontend_files}
    COMMENT "Embedding the front end from ${ARG_DIR}"
    VERBATIM)
  target_sources(${ARG_TARGET} PRIVATE "${output}")
endfunction()
