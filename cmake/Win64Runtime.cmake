# The DLLs the Windows programs load, copied into the installation folder: Qt (with the
# platform, style and image plugins a window program needs, and its Chinese texts), Connector/C with its
# authentication plugins, libcurl, and the posix-thread runtime of the compiler.
set(_qt "${MIS_WIN64_PREFIX}/qt6")
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE _libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgcc_s_seh-1.dll
                OUTPUT_VARIABLE _libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
find_file(MIS_WINPTHREAD_DLL libwinpthread-1.dll PATHS /usr/${MIS_WIN64_TRIPLE}/lib NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)

set(_dlls "${_libstdcxx}" "${_libgcc}" "${MIS_WINPTHREAD_DLL}")
foreach(module Core Gui Widgets Network)
  list(APPEND _dlls "${_qt}/bin/Qt6${module}.dll")
endforeach()
file(GLOB _prefix_dlls "${MIS_WIN64_PREFIX}/bin/*.dll" "${MIS_WIN64_PREFIX}/lib/libmariadb.dll")
list(APPEND _dlls ${_prefix_dlls})

# The tests folder gets them too: the service control manager starts a test's service
# program with its own search path, which only the program's folder is sure to be on.
set(_folders "${MIS_DIST_DIR}")
if(MIS_BUILD_TESTS)
  list(APPEND _folders "${CMAKE_BINARY_DIR}/tests")
endif()
file(GLOB _mariadb_plugins "${MIS_WIN64_PREFIX}/lib/plugin/*.dll")
# Qt's own texts in Chinese (stock buttons, file dialogs), which the programs load from
# "translations" beside them. A catalogue is the same file on every system; this one comes
# from Debian's Qt translations (qt6-translations-l10n).
find_file(MIS_QTBASE_ZH_CN qtbase_zh_CN.qm PATHS /usr/share/qt6/translations NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(_commands)
foreach(folder IN LISTS _folders)
  list(APPEND _commands COMMAND ${CMAKE_COMMAND} -E make_directory "${folder}")
  foreach(dll IN LISTS _dlls)
    list(APPEND _commands COMMAND ${CMAKE_COMMAND} -E copy_if_different "${dll}" "${folder}/")
  endforeach()
  foreach(kind platforms styles imageformats)
    file(GLOB _plugins "${_qt}/plugins/${kind}/*.dll")
    if(_plugins)
      list(APPEND _commands COMMAND ${CMAKE_COMMAND} -E make_directory "${folder}/${kind}")
      foreach(p IN LISTS _plugins)
        list(APPEND _commands COMMAND ${CMAKE_COMMAND} -E copy_if_different "${p}" "${folder}/${kind}/")
      endforeach()
    endif()
  endforeach()
  list(APPEND _commands COMMAND ${CMAKE_COMMAND} -E make_directory "${folder}/translations"
       COMMAND ${CMAKE_COMMAND} -E copy_if_different "${MIS_QTBASE_ZH_CN}" "${folder}/translations/")
  if(_mariadb_plugins)
    list(APPEND _commands COMMAND ${CMAKE_COMMAND} -E make_directory "${folder}/plugin")
    foreach(p IN LISTS _mariadb_plugins)
      list(APPEND _commands COMMAND ${CMAKE_COMMAND} -E copy_if_different "${p}" "${folder}/plugin/")
    endforeach()
  endif()
endforeach()
add_custom_target(win64-runtime ALL ${_commands} COMMENT "Copying the Windows runtime DLLs into dist")
