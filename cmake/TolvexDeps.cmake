# Every outside library the project links, as an imported target with one name.
# Modules link these names; nothing else calls find_package.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(Boost 1.81 REQUIRED)
find_package(yaml-cpp REQUIRED)
find_package(simdjson REQUIRED)
find_package(ZLIB REQUIRED)

pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(LIBGIT2 REQUIRED IMPORTED_TARGET libgit2)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
pkg_check_modules(TOMLPP REQUIRED IMPORTED_TARGET tomlplusplus)
pkg_check_modules(GMIME REQUIRED IMPORTED_TARGET gmime-3.0)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
# Microphone capture for dictation (PulseAudio; PipeWire serves the same API).
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)

if(TOLVEX_BUILD_DESKTOP)
  pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
  pkg_check_modules(LIBNOTIFY REQUIRED IMPORTED_TARGET libnotify)
  # The program looks none of its own symbols up at run time (no GtkBuilder
  # handler names, no plug-ins). GTK's flag to export them all put 3.4 MB of
  # symbol tables into the binary, which every library's symbol lookups probe
  # at start-up: 2.9 MB more resident in the idle window.
  foreach(dep IN ITEMS GTK WEBKIT LIBNOTIFY)
    get_target_property(options PkgConfig::${dep} INTERFACE_LINK_OPTIONS)
    if(options)
      list(REMOVE_ITEM options "-Wl,--export-dynamic")
      set_target_properties(PkgConfig::${dep} PROPERTIES INTERFACE_LINK_OPTIONS "${options}")
    endif()
  endforeach()
  # The loader looks up every symbol reference in the libraries' load order
  # from the program on, a reference to a library's own symbol too. WebKit's
  # text-to-speech voice refers about 31,000 times to its own tables, and
  # JavaScriptCore and libepoxy some thousands of times each; they come behind
  # the program's 30 direct libraries and most of theirs, so each reference
  # walked past 90 libraries: a quarter of the program's start before main.
  # Listed first, the program loads the same libraries in 70 ms instead of
  # 95. Only the libraries this WebKit already loads are listed; the
  # sanitizer build keeps its runtime first.
  if(CMAKE_READELF)
    find_library(TOLVEX_WEBKIT_LIBRARY NAMES webkit2gtk-4.1 HINTS ${WEBKIT_LIBRARY_DIRS})
    if(TOLVEX_WEBKIT_LIBRARY)
      execute_process(COMMAND "${CMAKE_READELF}" -d "${TOLVEX_WEBKIT_LIBRARY}"
                      OUTPUT_VARIABLE webkit_dynamic ERROR_QUIET)
      set(first_libraries "")
      foreach(soname IN ITEMS libflite_cmu_time_awb.so.1 libjavascriptcoregtk-4.1.so.0 libepoxy.so.0)
        if(webkit_dynamic MATCHES "\\[${soname}\\]")
          string(APPEND first_libraries ",-l:${soname}")
        endif()
      endforeach()
      if(first_libraries)
        set_property(TARGET PkgConfig::WEBKIT APPEND PROPERTY INTERFACE_LINK_OPTIONS
          "$<$<NOT:$<CONFIG:Asan>>:LINKER:--push-state,--no-as-needed${first_libraries},--pop-state>")
      endif()
    endif()
  endif()
endif()

add_library(tolvex::json ALIAS nlohmann_json::nlohmann_json)
add_library(tolvex_dep_boost INTERFACE)
target_link_libraries(tolvex_dep_boost INTERFACE Boost::headers)
target_compile_definitions(tolvex_dep_boost INTERFACE BOOST_ASIO_NO_DEPRECATED)
add_library(tolvex::boost ALIAS tolvex_dep_boost)
add_library(tolvex::icu ALIAS PkgConfig::ICU)
add_library(tolvex::pcre2 ALIAS PkgConfig::PCRE2)
add_library(tolvex::git2 ALIAS PkgConfig::LIBGIT2)
add_library(tolvex::brotli ALIAS PkgConfig::BROTLI)
add_library(tolvex::zlib ALIAS ZLIB::ZLIB)
add_library(tolvex::toml ALIAS PkgConfig::TOMLPP)
add_library(tolvex::gmime ALIAS PkgConfig::GMIME)
add_library(tolvex::secret ALIAS PkgConfig::LIBSECRET)
add_library(tolvex::pulse ALIAS PkgConfig::PULSE)
add_library(tolvex::simdjson ALIAS simdjson::simdjson)
add_library(tolvex::yaml ALIAS yaml-cpp)
if(TOLVEX_BUILD_DESKTOP)
  add_library(tolvex::gtk ALIAS PkgConfig::GTK)
  add_library(tolvex::webkit ALIAS PkgConfig::WEBKIT)
  add_library(tolvex::notify ALIAS PkgConfig::LIBNOTIFY)
endif()
