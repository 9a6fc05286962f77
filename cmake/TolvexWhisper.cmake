# Speech to text for dictation: whisper.cpp with ggml as static libraries, CPU
# only, with the options of cmake/TolvexWhisperOptions.cmake. scripts/deps.sh
# unpacks the sources and builds them once into .deps/whisper-lib, which every
# build folder links; without that build (or when the options changed since),
# a build folder builds whisper.cpp itself as a subproject.
set(TOLVEX_WHISPER_DIR "${PROJECT_SOURCE_DIR}/.deps/whisper.cpp" CACHE PATH "whisper.cpp source tree")
set(TOLVEX_WHISPER_LIB_DIR "${PROJECT_SOURCE_DIR}/.deps/whisper-lib" CACHE PATH "whisper.cpp built by scripts/deps.sh")
# whisper.cpp's and ggml's public headers.
set(TOLVEX_WHISPER_INCLUDE_DIRS "${TOLVEX_WHISPER_DIR}/include;${TOLVEX_WHISPER_DIR}/ggml/include")

# The stamp scripts/deps.sh writes beside the libraries it built.
function(tolvex_whisper_build_stamp out)
  file(READ "${TOLVEX_WHISPER_DIR}/.tolvex-pin" pin)
  string(STRIP "${pin}" pin)
  file(SHA256 "${PROJECT_SOURCE_DIR}/cmake/TolvexWhisperOptions.cmake" options)
  set(${out} "${pin} ${options} ${CMAKE_CXX_COMPILER_VERSION}" PARENT_SCOPE)
endfunction()

function(tolvex_import_whisper lib_dir)
  find_package(Threads REQUIRED)
  foreach(name IN ITEMS whisper ggml ggml-cpu ggml-base)
    add_library(${name} STATIC IMPORTED GLOBAL)
    set_target_properties(${name} PROPERTIES IMPORTED_LOCATION "${lib_dir}/lib${name}.a"
                                             INTERFACE_INCLUDE_DIRECTORIES "${TOLVEX_WHISPER_INCLUDE_DIRS}")
  endforeach()
  # The link order whisper.cpp's own targets give.
  set_target_properties(whisper PROPERTIES INTERFACE_LINK_LIBRARIES "ggml;Threads::Threads")
  set_target_properties(ggml PROPERTIES INTERFACE_LINK_LIBRARIES "ggml-cpu;ggml-base;${CMAKE_DL_LIBS}")
  set_target_properties(ggml-cpu PROPERTIES INTERFACE_LINK_LIBRARIES "ggml-base;Threads::Threads")
  set_target_properties(ggml-base PROPERTIES INTERFACE_LINK_LIBRARIES "m;Threads::Threads")
endfunction()

function(tolvex_add_whisper target)
  if(NOT EXISTS "${TOLVEX_WHISPER_DIR}/CMakeLists.txt")
    message(WARNING "whisper.cpp not found in ${TOLVEX_WHISPER_DIR} (run scripts/deps.sh): "
                    "dictation is built without speech recognition")
    return()
  endif()
  set(built "")
  if(EXISTS "${TOLVEX_WHISPER_LIB_DIR}/.tolvex-built" AND EXISTS "${TOLVEX_WHISPER_DIR}/.tolvex-pin")
    file(READ "${TOLVEX_WHISPER_LIB_DIR}/.tolvex-built" built)
    string(STRIP "${built}" built)
    tolvex_whisper_build_stamp(want)
    if(NOT built STREQUAL want)
      message(STATUS "whisper.cpp in ${TOLVEX_WHISPER_LIB_DIR} was built with other options; building it here")
      set(built "")
    endif()
  endif()
  if(built)
    tolvex_import_whisper("${TOLVEX_WHISPER_LIB_DIR}")
  else()
    # option() in the subproject keeps the values set here.
    set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
    include(TolvexWhisperOptions)
    set(BUILD_SHARED_LIBS OFF)
    # One compiler run per file, in every build type.
    set(CMAKE_UNITY_BUILD OFF)
    foreach(type ASAN RELWITHDEBINFO RELEASE DEBUG)
      set(CMAKE_C_FLAGS_${type} "${TOLVEX_WHISPER_FLAGS}")
      set(CMAKE_CXX_FLAGS_${type} "${TOLVEX_WHISPER_FLAGS}")
    endforeach()
    # ggml puts the commit of the repository around it (ours) into a define of
    # its core library, so every commit would compile that library anew, past
    # ccache; a git that answers nothing leaves it "unknown".
    set(CMAKE_POLICY_DEFAULT_CMP0125 NEW)
    set(GIT_EXE "${CMAKE_COMMAND};-E;true")
    add_subdirectory("${TOLVEX_WHISPER_DIR}" "${PROJECT_BINARY_DIR}/whisper.cpp" EXCLUDE_FROM_ALL SYSTEM)
  endif()
  target_link_libraries(${target} PUBLIC $<LINK_ONLY:whisper>)
  # Only the wrapper sees whisper.cpp's headers and knows it is there.
  set_source_files_properties("${TOLVEX_SRC_DIR}/dictation/whisper_transcriber.cpp" TARGET_DIRECTORY ${target}
    PROPERTIES
      INCLUDE_DIRECTORIES "${TOLVEX_WHISPER_INCLUDE_DIRS}"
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
