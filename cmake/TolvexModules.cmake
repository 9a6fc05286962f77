# tolvex_module_group(NAME DIRS dir... [DEPS target...])
#
# One static library from the .cpp files directly inside each listed folder of src/
# (a folder is one module; nested modules such as engine/claude are listed on their own).
# New files in a listed folder are picked up at the next build without touching CMake.
function(tolvex_module_group name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    if(NOT IS_DIRECTORY "${TOLVEX_SRC_DIR}/${dir}")
      message(FATAL_ERROR "${name}: module folder src/${dir} does not exist")
    endif()
    file(GLOB dir_sources CONFIGURE_DEPENDS "${TOLVEX_SRC_DIR}/${dir}/*.cpp")
    list(APPEND sources ${dir_sources})
  endforeach()
  if(NOT sources)
    # A group whose modules have no code yet still links as an empty library.
    set(sources "${PROJECT_SOURCE_DIR}/cmake/empty_module.cpp")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${TOLVEX_SRC_DIR}" "${PROJECT_BINARY_DIR}/generated")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY TOLVEX_LIBRARIES ${name})
endfunction()
