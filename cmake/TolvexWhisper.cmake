# Speech to text for dictation: whisper.cpp with ggml as static libraries, CPU
# only. ggml's instruction-set switches are all off: with them on (its default
# when not cross-compiling) the CPU code needs AVX2 and stops with an illegal
# instruction on older processors. scripts/deps.sh unpacks the sources.
set(TOLVEX_WHISPER_DIR "${PROJECT_SOURCE_DIR}/.deps/whisper.cpp" CACHE PATH "whisper.cpp source tree")

function(tolvex_add_whisper target)
  if(NOT EXISTS "${TOLVEX_WHISPER_DIR}/CMakeLists.txt")
    message(WARNING "whisper.cpp not found in ${TOLVEX_WHISPER_DIR} (run scripts/deps.sh): "
                    "dictation is built without speech recognition")
    return()
  endif()
  # option() in the subproject keeps the values set here.
  set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
  set(BUILD_SHARED_LIBS OFF)
  foreach(off WHISPER_BUILD_TESTS WHISPER_BUILD_EXAMPLES WHISPER_BUILD_SERVER WHISPER_SDL2 WHISPER_CURL
              WHISPER_ALL_WARNINGS GGML_ALL_WARNINGS GGML_OPENMP GGML_NATIVE GGML_CPU_ALL_VARIANTS
              GGML_SSE42 GGML_AVX GGML_AVX2 GGML_BMI2 GGML_FMA GGML_F16C GGML_BUILD_TESTS GGML_BUILD_EXAMPLES)
    set(${off} OFF CACHE BOOL "" FORCE)
  endforeach()
  # Third-party code: optimised in every build type (the sanitizer build
  # would make a test's transcription many times slower), without debug
  # information or warnings, one compiler run per file.
  set(CMAKE_UNITY_BUILD OFF)
  set(CMAKE_C_FLAGS_ASAN "-O2 -g0 -w")
  set(CMAKE_CXX_FLAGS_ASAN "-O2 -g0 -w")
  set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -g0 -DNDEBUG")
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g0 -DNDEBUG")
  set(CMAKE_C_FLAGS "${CMAKE_C_FLAGS} -w")
  set(CMAKE_CXX_FLAGS "${CMAKE_CXX_FLAGS} -w")
  # ggml puts the commit of the repository around it (ours) into a define of
  # its core library, so every commit would compile that library anew, past
  # ccache; a git that answers nothing leaves it "unknown".
  set(CMAKE_POLICY_DEFAULT_CMP0125 NEW)
  set(GIT_EXE "${CMAKE_COMMAND};-E;true")
  add_subdirectory("${TOLVEX_WHISPER_DIR}" "${PROJECT_BINARY_DIR}/whisper.cpp" EXCLUDE_FROM_ALL SYSTEM)
  target_link_libraries(${target} PUBLIC $<LINK_ONLY:whisper>)
  # Only the wrapper sees whisper.cpp's headers and knows it is there.
  set_source_files_properties("${TOLVEX_SRC_DIR}/dictation/whisper_transcriber.cpp" TARGET_DIRECTORY ${target}
    PROPERTIES
      INCLUDE_DIRECTORIES "${TOLVEX_WHISPER_DIR}/include;${TOLVEX_WHISPER_DIR}/ggml/include"
      COMPILE_DEFINITIONS TOLVEX_HAVE_WHISPER=1
      SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# The test build's model catalogue: the same ids and file names, served by a
# test's loopback server (TOLVEX_TEST_DICTATION_URL) and checked against the
# digests of the test files, compiled in. A build option, never a setting.
if(CMAKE_BUILD_TYPE STREQUAL "Asan")
  set(tolvex_test_catalogue_default ON)
else()
  set(tolvex_test_catalogue_default OFF)
endif()
option(TOLVEX_DICTATION_TEST_CATALOGUE "Dictation models come from the tests' server" ${tolvex_test_catalogue_default})

function(tolvex_dictation_catalogue target)
  if(TOLVEX_DICTATION_TEST_CATALOGUE)
    set_source_files_properties("${TOLVEX_SRC_DIR}/dictation/catalogue.cpp" TARGET_DIRECTORY ${target}
      PROPERTIES COMPILE_DEFINITIONS TOLVEX_DICTATION_TEST_CATALOGUE=1 SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()
