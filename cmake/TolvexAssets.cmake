# The embedded front end: the web front end (frontend/) is built into the
# build folder, and its files become a brotli asset table compiled into a
# target (tools/embed_assets.cpp does that work and checks that every stored
# stream decompresses). npm runs only when the front end's sources or lock
# file changed.
#
#   tolvex_frontend_build(OUT dist_dir STAMP stamp_var)
#   tolvex_embed_assets(TARGET tolvex_app DIR "${dist_dir}" DEPENDS "${stamp}")
function(tolvex_frontend_build)
  cmake_parse_arguments(ARG "" "OUT;STAMP" "" ${ARGN})
  set(src "${PROJECT_SOURCE_DIR}/frontend")
  set(dist "${PROJECT_BINARY_DIR}/frontend-dist")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${src}/src/*" "${src}/public/*")
  set(stamp "${dist}/index.html")
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/frontend.sh" build "${dist}"
    DEPENDS ${sources} "${src}/index.html" "${src}/vite.config.ts" "${src}/tsconfig.json"
            "${src}/package.json" "${src}/package-lock.json" "${PROJECT_SOURCE_DIR}/scripts/frontend.sh"
    COMMENT "Building the web front end"
    VERBATIM)
  add_custom_target(tolvex_frontend DEPENDS "${stamp}")
  set(${ARG_OUT} "${dist}" PARENT_SCOPE)
  set(${ARG_STAMP} "${stamp}" PARENT_SCOPE)
endfunction()

# Brotli's best quality (11) is what a release ships; it costs about 20 s of
# a core for the front end's 10 MB. The sanitizer build, which tests what the
# program does with its files rather than how small they are, takes a quick
# one (5: 0.3 s, the streams 8 % larger).
if(CMAKE_BUILD_TYPE STREQUAL "Asan")
  set(tolvex_asset_quality_default 5)
else()
  set(tolvex_asset_quality_default 11)
endif()
set(TOLVEX_ASSET_BROTLI_QUALITY "${tolvex_asset_quality_default}" CACHE STRING
    "Brotli quality (0-11) of the front end's files stored in the program")

function(tolvex_embed_assets)
  cmake_parse_arguments(ARG "" "TARGET;DIR" "DEPENDS" ${ARGN})
  set(output "${PROJECT_BINARY_DIR}/generated/embedded_assets.cpp")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:tolvex_embed_assets> "${ARG_DIR}" "${output}" "${TOLVEX_ASSET_BROTLI_QUALITY}"
    DEPENDS tolvex_embed_assets ${ARG_DEPENDS}
    COMMENT "Embedding the front end from ${ARG_DIR}"
    VERBATIM)
  target_sources(${ARG_TARGET} PRIVATE "${output}")
endfunction()
