# Run at install time (packaging/windows.cmake): copies to the install folder every DLL that the
# programs and plugins import, and what those import in turn, from the given folders. Windows'
# own DLLs are in none of them and stay out. Names are matched without case, as Windows does.
#   METER_FILES     the programs and plugins
#   METER_DLL_DIRS  where the DLLs are looked for, in order
#   METER_OBJDUMP   mingw's objdump, which lists a file's imports
cmake_policy(PUSH)
cmake_policy(SET CMP0057 NEW) # if(IN_LIST), also in an install script
set(dll_keys)
foreach(dir IN LISTS METER_DLL_DIRS)
    file(GLOB dlls "${dir}/*.dll")
    foreach(dll IN LISTS dlls)
        get_filename_component(name "${dll}" NAME)
        string(TOLOWER "${name}" key)
        if(NOT key IN_LIST dll_keys)
            list(APPEND dll_keys "${key}")
            set("dll_path_${key}" "${dll}")
        endif()
    endforeach()
endforeach()

set(queue ${METER_FILES})
set(seen)
set(found)
while(queue)
    list(POP_FRONT queue file)
    execute_process(COMMAND "${METER_OBJDUMP}" -p "${file}" OUTPUT_VARIABLE dump
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "cannot read the imports of ${file}")
    endif()
    string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
    foreach(import IN LISTS imports)
        string(REPLACE "DLL Name: " "" name "${import}")
        string(STRIP "${name}" name)
        string(TOLOWER "${name}" key)
        if(key IN_LIST seen)
            continue()
        endif()
        list(APPEND seen "${key}")
        if(key IN_LIST dll_keys)
            list(APPEND found "${dll_path_${key}}")
            list(APPEND queue "${dll_path_${key}}")
        endif()
    endforeach()
endwhile()
file(INSTALL ${found} DESTINATION "${CMAKE_INSTALL_PREFIX}")
cmake_policy(POP)
