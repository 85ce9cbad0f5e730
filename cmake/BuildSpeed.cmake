# Build speed: precompiled headers, unity builds and targets that build only what a command
# needs. Applied to every target of the tree once it is defined (mis_speed_up_targets(), called
# at the end of the top-level CMakeLists.txt), so a new source file or target needs no edit here.
#
# - Precompiled headers (GCC): the standard library, Qt Core, Qt Widgets where the target links
#   them, GoogleTest and GMock in the tests. A few host targets compile each header set once;
#   every other target reuses theirs (REUSE_FROM). GCC takes a precompiled header only where the
#   flags and the macros it was made with are the same, so there is one host per kind of object
#   (library: -fPIC, executable: -fPIE) and per Qt module set (macros QT_WIDGETS_LIB ...): a
#   target may define more macros than its host, never fewer. System headers stay out of the
#   sets (on Windows <mutex> and <thread> pull in the threads library's headers).
# - Unity builds of the libraries and programs under src/ and tools/ (CMake's UNITY_BUILD), but
#   the SMS service's (MIS_UNITY_BUILD_EXCLUDED) and the files under win32/. A file that cannot
#   share its translation unit with others opts out with
#   set_source_files_properties(file.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON).
#   Tests keep one translation unit per file: they are small and use the precompiled headers.
# - Targets `dist` (the programs and tools of the installation folder) and `all_tests` (every
#   test program with its helpers, and dist, which the tests run).
option(MIS_PRECOMPILED_HEADERS "Precompile the heavy common headers (GCC)" ON)
option(MIS_UNITY_BUILD "Build the libraries and programs as unity builds" ON)
set(MIS_UNITY_BUILD_BATCH_SIZE 8 CACHE STRING "Source files per unity translation unit")
# Folders whose targets build one translation unit per file. The SMS service: its files keep
# file-local helpers of the same names (G() for a GBK literal, upper() ...), and new files come
# every week; merged into one unit they would clash.
set(MIS_UNITY_BUILD_EXCLUDED "^src/sms(/|$)")

# ccache takes objects built with a precompiled header only with these sloppiness settings.
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache$")
  find_program(MIS_ENV_PROGRAM env REQUIRED)
  foreach(lang C CXX)
    if(CMAKE_${lang}_COMPILER_LAUNCHER MATCHES "ccache$")
      set(CMAKE_${lang}_COMPILER_LAUNCHER
          "${MIS_ENV_PROGRAM}" "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
          ${CMAKE_${lang}_COMPILER_LAUNCHER})
    endif()
  endforeach()
endif()

set(MIS_PCH_STD
  <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <deque>
  <filesystem> <functional> <map> <memory> <optional> <set> <stdexcept> <string> <string_view>
  <utility> <vector>)
set(MIS_PCH_QT_CORE
  <QtCore/QByteArray> <QtCore/QCoreApplication> <QtCore/QDateTime> <QtCore/QDir> <QtCore/QFile>
  <QtCore/QFileInfo> <QtCore/QObject> <QtCore/QProcess> <QtCore/QString> <QtCore/QStringList>
  <QtCore/QTimer>)
set(MIS_PCH_QT_WIDGETS
  <QtWidgets/QApplication> <QtWidgets/QDialog> <QtWidgets/QLabel> <QtWidgets/QLineEdit>
  <QtWidgets/QMessageBox> <QtWidgets/QPushButton> <QtWidgets/QWidget>)
set(MIS_PCH_TEST <gtest/gtest.h> <gmock/gmock.h>)

# A shipped program joins `dist` (mis_add_program calls this).
function(mis_register_program name)
  set_property(GLOBAL APPEND PROPERTY MIS_PROGRAMS ${name})
endfunction()

# The in-tree targets that `target` links, directly or through other in-tree targets, and the
# imported targets among them: OUT_VAR receives the whole list.
function(_mis_link_closure target out_var)
  set(seen)
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue t)
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(imported ${t} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${t} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND links ${iface})
    endif()
    foreach(l IN LISTS links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
      if(TARGET ${l})
        get_target_property(alias ${l} ALIASED_TARGET)
        if(alias)
          set(l ${alias})
        endif()
        list(APPEND queue ${l})
      endif()
    endforeach()
  endwhile()
  set(${out_var} ${seen} PARENT_SCOPE)
endfunction()

function(_mis_targets_in dir out_var)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _mis_targets_in(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out_var} ${targets} PARENT_SCOPE)
endfunction()

# A host target whose only job is to compile one header set for its kind of object.
function(_mis_pch_host name)
  if(TARGET ${name})
    return()
  endif()
  set(source "${CMAKE_BINARY_DIR}/pch/${name}.cpp")
  if(NOT EXISTS "${source}")
    file(WRITE "${source}" "// Compiles the precompiled header that other targets reuse.\n")
  endif()
  if(name MATCHES "_exe")
    set(main "${CMAKE_BINARY_DIR}/pch/main.cpp")
    if(NOT EXISTS "${main}")
      file(WRITE "${main}" "int main() { return 0; }\n")
    endif()
    add_executable(${name} EXCLUDE_FROM_ALL "${source}" "${main}")
  else()
    add_library(${name} STATIC EXCLUDE_FROM_ALL "${source}")
  endif()
  set(headers ${MIS_PCH_STD} ${MIS_PCH_QT_CORE})
  target_link_libraries(${name} PRIVATE Qt6::Core)
  if(name MATCHES "widgets")
    list(APPEND headers ${MIS_PCH_QT_WIDGETS})
    target_link_libraries(${name} PRIVATE Qt6::Widgets)
  endif()
  if(name MATCHES "test")
    list(APPEND headers ${MIS_PCH_TEST})
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock)
  endif()
  target_precompile_headers(${name} PRIVATE ${headers})
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
endfunction()

function(mis_speed_up_targets)
  _mis_targets_in(${PROJECT_SOURCE_DIR} targets)
  set(tests)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$" OR t MATCHES "^mis_pch_")
      continue()
    endif()
    get_target_property(dir ${t} SOURCE_DIR)
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${dir}")
    if(rel MATCHES "^tests/fuzz")
      continue() # instrumented for the fuzzer, with flags of their own
    endif()
    if(type STREQUAL "EXECUTABLE" AND rel MATCHES "^tests(/|$)")
      list(APPEND tests ${t})
    endif()
    _mis_link_closure(${t} closure)
    if(MIS_UNITY_BUILD AND rel MATCHES "^(src|tools)(/|$)" AND NOT rel MATCHES "${MIS_UNITY_BUILD_EXCLUDED}")
      set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${MIS_UNITY_BUILD_BATCH_SIZE})
      # <windows.h> defines macros by the hundred (ERROR, CreateFile, min ...): the files that
      # include it keep a translation unit of their own, so that no other file sees them.
      get_target_property(sources ${t} SOURCES)
      set(own)
      foreach(s IN LISTS sources)
        if(s MATCHES "(^|/)win32/[^/]*\\.cpp$")
          list(APPEND own ${s})
        endif()
      endforeach()
      if(own)
        set_source_files_properties(${own} TARGET_DIRECTORY ${t} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endif()
    # Only targets on Qt Core share the hosts' macros (QT_CORE_LIB ...).
    if(NOT MIS_PRECOMPILED_HEADERS OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR NOT "Qt6::Core" IN_LIST closure)
      continue()
    endif()
    get_target_property(no_pch ${t} DISABLE_PRECOMPILE_HEADERS)
    if(no_pch)
      continue()
    endif()
    # A Windows window program's entry point defines QT_NEEDS_QMAIN (MinGW), which Qt's headers
    # test: no host's header fits it. Those programs are a main.cpp each.
    get_target_property(window ${t} WIN32_EXECUTABLE)
    if(WIN32 AND window)
      continue()
    endif()
    if(type STREQUAL "EXECUTABLE")
      set(host mis_pch_exe)
    else()
      set(host mis_pch_lib)
    endif()
    if("GTest::gtest" IN_LIST closure AND type STREQUAL "EXECUTABLE")
      string(APPEND host "_test")
    endif()
    if("Qt6::Widgets" IN_LIST closure)
      string(APPEND host "_widgets")
    endif()
    if(host MATCHES "_test" AND NOT TARGET GTest::gmock)
      continue()
    endif()
    _mis_pch_host(${host})
    target_precompile_headers(${t} REUSE_FROM ${host})
  endforeach()

  get_property(programs GLOBAL PROPERTY MIS_PROGRAMS)
  add_custom_target(dist)
  add_dependencies(dist ${programs})
  if(TARGET win64-runtime)
    add_dependencies(dist win64-runtime)
  endif()
  if(tests)
    add_custom_target(all_tests)
    add_dependencies(all_tests dist ${tests})
  endif()
endfunction()
