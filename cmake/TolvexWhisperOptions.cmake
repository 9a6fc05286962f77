# whisper.cpp's build options, one list for both ways it is built: as a
# subproject of a build folder (cmake/TolvexWhisper.cmake includes this), and
# once for every build folder by scripts/deps.sh (an initial cache, cmake -C).
# ggml's instruction-set switches are all off: with them on (its default when
# not cross-compiling) the CPU code needs AVX2 and stops with an illegal
# instruction on older processors.
foreach(off WHISPER_BUILD_TESTS WHISPER_BUILD_EXAMPLES WHISPER_BUILD_SERVER WHISPER_SDL2 WHISPER_CURL
            WHISPER_ALL_WARNINGS GGML_ALL_WARNINGS GGML_OPENMP GGML_NATIVE GGML_CPU_ALL_VARIANTS
            GGML_SSE42 GGML_AVX GGML_AVX2 GGML_BMI2 GGML_FMA GGML_F16C GGML_BUILD_TESTS GGML_BUILD_EXAMPLES)
  set(${off} OFF CACHE BOOL "" FORCE)
endforeach()
# Third-party code: optimised in every build type (the sanitizer build would
# make a test's transcription many times slower), without debug information
# or warnings.
set(TOLVEX_WHISPER_FLAGS "-O2 -g0 -DNDEBUG -w")
if(NOT CMAKE_PROJECT_NAME)
  # Read as scripts/deps.sh's initial cache, before whisper.cpp's own project
  # (a subproject takes static libraries from cmake/TolvexWhisper.cmake).
  set(BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "" FORCE)
  set(CMAKE_C_FLAGS_RELEASE "${TOLVEX_WHISPER_FLAGS}" CACHE STRING "" FORCE)
  set(CMAKE_CXX_FLAGS_RELEASE "${TOLVEX_WHISPER_FLAGS}" CACHE STRING "" FORCE)
endif()
