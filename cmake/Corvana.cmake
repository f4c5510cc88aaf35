# Shared build rules: warnings, sanitizers, and globbing helpers so that a new
# source file or test file needs no edit of any CMakeLists.

add_library(corvana_options INTERFACE)
target_compile_options(corvana_options INTERFACE -Wall -Wextra)
if(CORVANA_WERROR)
  target_compile_options(corvana_options INTERFACE -Werror)
endif()
target_compile_definitions(corvana_options INTERFACE
  QT_NO_FOREACH QT_DISABLE_DEPRECATED_BEFORE=0x060000)

if(CORVANA_SANITIZE STREQUAL "address")
  target_compile_options(corvana_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(corvana_options INTERFACE -fsanitize=address,undefined)
elseif(CORVANA_SANITIZE STREQUAL "thread")
  target_compile_options(corvana_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(corvana_options INTERFACE -fsanitize=thread)
elseif(NOT CORVANA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "CORVANA_SANITIZE must be empty, 'address' or 'thread'")
endif()

# A source added to a globbed folder re-runs the configure step, but automoc's stamp does
# not see the new file, so its "X.moc" is never made. Dropping the stamp at configure time
# makes automoc look again (it still skips files whose moc output is current).
function(corvana_refresh_autogen target)
  file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
endfunction()

# corvana_include_root(<target> <scope>)
# A library exports one include root: a folder of the build tree that holds nothing but a
# link to the library's own source folder, under the path it has in the repository. Its
# headers are included as "core/hosts/HyperVServerItem.h", yet the repository's top is on no
# include path: a file sees its own library's root and the roots of the libraries it links,
# so an include that reaches up the layers (core to console, the file browser to core, any
# library to the simulated hosts) names a file that does not exist for it.
function(corvana_include_root target scope)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  get_filename_component(parent ${root}/${rel} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(REMOVE ${root}/${rel})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${rel} SYMBOLIC)
  target_include_directories(${target} ${scope} ${root})
endfunction()

# corvana_library(<target> [LIBS libs...] [RESOURCES files...])
# Builds every .cpp/.h in the calling directory (recursively) into a static library whose
# include root is that directory (see corvana_include_root). LIBS are linked publicly: a
# library sees the roots of what it links and of what they link in turn.
function(corvana_library target)
  cmake_parse_arguments(ARG "" "" "LIBS;RESOURCES" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  # A folder below with a CMakeLists of its own is a library of its own.
  file(GLOB_RECURSE own_lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list_file ${own_lists})
    get_filename_component(own_dir ${list_file} DIRECTORY)
    set(kept "")
    foreach(src ${srcs})
      string(FIND "${src}" "${own_dir}/" at)
      if(NOT at EQUAL 0)
        list(APPEND kept ${src})
      endif()
    endforeach()
    set(srcs ${kept})
  endforeach()
  if(NOT srcs MATCHES "\\.cpp")
    # nothing here yet: an empty target, so that libraries naming it still link
    add_library(${target} INTERFACE)
    corvana_include_root(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${ARG_LIBS})
    return()
  endif()
  add_library(${target} STATIC ${srcs} ${ARG_RESOURCES})
  corvana_refresh_autogen(${target})
  corvana_include_root(${target} PUBLIC)
  target_link_libraries(${target} PUBLIC corvana_options ${ARG_LIBS})
endfunction()

# corvana_test_area(<area> LIBS libs...)
# One Qt Test executable per area from every .cpp in tests/<area>, with the shared main
# that runs each registered test class.
function(corvana_test_area area)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LIBS;RESOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT srcs)
    return()
  endif()
  set(exe tst_${area})
  add_executable(${exe} ${srcs} ${ARG_RESOURCES})
  corvana_refresh_autogen(${exe})
  target_link_libraries(${exe} PRIVATE corvana_test_support ${ARG_LIBS})
  add_test(NAME ${area} COMMAND ${exe})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(env "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=*.debug=false")
  if(CORVANA_SANITIZE STREQUAL "address")
    # libcrypto has no frame pointers: only the slow unwinder reaches the FreeRDP function a
    # suppression names.
    list(APPEND env "ASAN_OPTIONS=fast_unwind_on_malloc=0"
                    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp")
  endif()
  if(CORVANA_SANITIZE STREQUAL "thread")
    # Qt is not built with the sanitizer: its own locking is invisible to it.
    list(APPEND env "TSAN_OPTIONS=ignore_noninstrumented_modules=1:suppressions=${PROJECT_SOURCE_DIR}/tests/support/tsan.supp")
  endif()
  set_tests_properties(${area} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${env}")
endfunction()
