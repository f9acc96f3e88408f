# Debian's hardening flags, as dpkg-buildflags hands them to a package build: all of them (stack
# protector, fortified functions, read-only relocations bound at start, PIE), put before the build
# type's own flags. Included by the top-level CMakeLists.txt when METER_DEBIAN_FLAGS is on.
find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED) # Debian's dpkg-dev

function(meter_debian_flags kind out)
    # Run from the source folder, so that -ffile-prefix-map makes the paths in the binaries relative.
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${DPKG_BUILDFLAGS} --get ${kind}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
        COMMAND_ERROR_IS_FATAL ANY)
    set(${out} "${flags}" PARENT_SCOPE)
endfunction()

meter_debian_flags(CPPFLAGS meter_cppflags)
meter_debian_flags(CXXFLAGS meter_cxxflags)
meter_debian_flags(LDFLAGS meter_ldflags)
string(APPEND CMAKE_CXX_FLAGS " ${meter_cppflags} ${meter_cxxflags}")
string(APPEND CMAKE_EXE_LINKER_FLAGS " ${meter_ldflags}")
message(STATUS "Debian's build flags: ${meter_cppflags} ${meter_cxxflags} | ${meter_ldflags}")
