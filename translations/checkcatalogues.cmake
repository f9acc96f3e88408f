# Checks that every text the code marks for translation has a finished translation in each
# catalogue: gathers the texts into a copy of the catalogue with lupdate, as update-translations
# does, and names each text left unfinished there. Run by CTest as translations_complete, with
# LUPDATE, its ARGUMENTS, the CATALOGUES and a WORK folder.
file(MAKE_DIRECTORY ${WORK})
set(failed FALSE)
foreach(catalogue ${CATALOGUES})
    get_filename_component(name ${catalogue} NAME)
    file(COPY_FILE ${catalogue} ${WORK}/${name})
    execute_process(COMMAND ${LUPDATE} ${ARGUMENTS} -ts ${WORK}/${name}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "lupdate failed on ${name}:\n${output}")
    endif()
    file(READ ${WORK}/${name} text)
    string(REPLACE ";" "@semicolon@" text "${text}") # a list item each, whatever the text holds
    string(REGEX MATCHALL
        "<source>[^<]*</source>[ \n]*(<comment>[^<]*</comment>[ \n]*)?<translation type=\"unfinished\""
        untranslated "${text}")
    foreach(message ${untranslated})
        string(REGEX REPLACE "^<source>([^<]*)</source>.*" "\\1" source "${message}")
        string(REPLACE "@semicolon@" ";" source "${source}")
        message("${name}: no translation for \"${source}\"")
        set(failed TRUE)
    endforeach()
endforeach()
if(failed)
    message(FATAL_ERROR "Translate these texts in the catalogues (Qt Linguist, or by hand), after "
        "cmake --build --preset dev --target update-translations has gathered them.")
endif()
