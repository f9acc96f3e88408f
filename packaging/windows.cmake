# The Windows packages: a zip that runs where it is unpacked, and an NSIS installer with a
# Start-menu entry. Both hold one flat folder, laid out as Qt looks for things beside the
# programs: the two programs, every DLL they import (Qt, SQLite, libcsv, pxlib, the mingw
# runtime), Qt's plugins in platforms/, sqldrivers/ and styles/, and Qt's Chinese translations
# in translations/. Built by scripts/build-windows.sh.

# Qt's plugins that the programs load at run time.
foreach(plugin_dir platforms:QWindowsIntegrationPlugin sqldrivers:QSQLiteDriverPlugin
        styles:QWindowsVistaStylePlugin)
    string(REPLACE ":" ";" pair ${plugin_dir})
    list(GET pair 0 folder)
    list(GET pair 1 plugin)
    install(FILES $<TARGET_FILE:Qt6::${plugin}> DESTINATION ${folder})
endforeach()

# Qt finds its plugins beside the programs by itself; qt.conf puts its prefix there too, so that
# it finds its translations in translations\ (it would look one folder up, as from a bin\).
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/qt.conf "[Paths]\nPrefix = .\n")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/qt.conf DESTINATION .)

# Qt's own texts (the box buttons, the calendar) in Chinese, from Debian's qt6-translations-l10n:
# "qt" pulls in "qtbase".
set(METER_QT_TRANSLATIONS /usr/share/qt6/translations CACHE PATH
    "Where the host's Qt translations (qt6-translations-l10n) are")
install(FILES ${METER_QT_TRANSLATIONS}/qt_zh_CN.qm ${METER_QT_TRANSLATIONS}/qtbase_zh_CN.qm
    DESTINATION translations)

# Every DLL the programs and plugins import, found at install time by reading their imports
# (windows-runtime.cmake) in Qt's and the dependencies' bin folders and the mingw runtime's.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
    OUTPUT_VARIABLE meter_libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(meter_gcc_dlls ${meter_libstdcxx} DIRECTORY)
find_program(METER_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
set(meter_dll_dirs ${METER_WINDOWS_PREFIX}/qt/bin ${METER_WINDOWS_PREFIX}/deps/bin
    ${meter_gcc_dlls} /usr/x86_64-w64-mingw32/lib)
install(CODE "
    set(METER_FILES \"$<TARGET_FILE:meter-entry>\" \"$<TARGET_FILE:meter-table>\"
        \"$<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>\"
        \"$<TARGET_FILE:Qt6::QSQLiteDriverPlugin>\"
        \"$<TARGET_FILE:Qt6::QWindowsVistaStylePlugin>\")
    set(METER_DLL_DIRS \"${meter_dll_dirs}\")
    set(METER_OBJDUMP \"${METER_OBJDUMP}\")
    include(\"${CMAKE_CURRENT_SOURCE_DIR}/windows-runtime.cmake\")
")

# The installer: a 64-bit one, for 64-bit programs (it also runs where 32-bit programs can't, as
# under a Wine without its 32-bit half), and so a Unicode one, which writes the Start-menu entry's
# Chinese name. CPack's template asks for neither: it is used with that one line added, after
# its first line, a comment behind the byte order mark that makes NSIS read the script as UTF-8.
file(READ ${CMAKE_ROOT}/Modules/Internal/CPack/NSIS.template.in meter_nsis_template)
string(FIND "${meter_nsis_template}" "\n" meter_first_line_end)
math(EXPR meter_second_line "${meter_first_line_end} + 1")
string(SUBSTRING "${meter_nsis_template}" 0 ${meter_second_line} meter_nsis_head)
string(SUBSTRING "${meter_nsis_template}" ${meter_second_line} -1 meter_nsis_rest)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/nsis/NSIS.template.in
    "${meter_nsis_head}Target amd64-unicode\n${meter_nsis_rest}")
list(PREPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_BINARY_DIR}/nsis)

set(CPACK_GENERATOR "ZIP;NSIS")
set(CPACK_PACKAGE_NAME meter-entry)
set(CPACK_PACKAGE_VENDOR meter-entry)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY meter-entry)
# The installer keeps its own record (the folder, the uninstaller's entry) in a key beside the
# programs' site setting, HKLM\Software\meter-entry\meter-entry, never in it: by default it
# would write its folder there as the key's value, which the programs refuse as an unknown
# setting, and its uninstaller would delete the site's setting with the key.
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "meter-entry installation")
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_DISPLAY_NAME "电表读数录入")
set(CPACK_NSIS_PACKAGE_NAME "电表读数录入")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_PACKAGE_EXECUTABLES "meter-entry;电表读数录入")
# The uninstaller removes what was installed and nothing else: the readings table on the site's
# drive is never the installer's.
include(CPack)
