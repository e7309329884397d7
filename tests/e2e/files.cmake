# The settings and language files, and what a screen reader reads, on the real program. These
# tests run on the private desktop with a private accessibility bus (tests/support/atspi).
add_subdirectory(${PROJECT_SOURCE_DIR}/tests/support/atspi ${CMAKE_CURRENT_BINARY_DIR}/atspi)

# metronome_add_screenreader_test(NAME name SOURCES ... [ENV ...] [RESOURCE_LOCK name ...]
#                                 [SOUND [SERVER script]]): as metronome_add_e2e_test, with the
# accessibility bus, which is the session bus too, started inside the desktop; SOUND adds the
# private sound server: PulseAudio (soundserver.sh), or the script named.
function(metronome_add_screenreader_test)
    cmake_parse_arguments(T "SOUND" "NAME;SERVER" "SOURCES;ENV;RESOURCE_LOCK" ${ARGN})
    set(sound)
    if(T_SOUND)
        if(NOT T_SERVER)
            set(T_SERVER soundserver.sh)
        endif()
        set(sound ${PROJECT_SOURCE_DIR}/tests/support/${T_SERVER} --)
    endif()
    metronome_add_test(NAME ${T_NAME} SOURCES ${T_SOURCES}
        LIBS metronome_testsupport metronome_screenreader LABELS e2e TIMEOUT 300 ON_DESKTOP
        RESOURCE_LOCK ${T_RESOURCE_LOCK}
        WRAPPER ${PROJECT_SOURCE_DIR}/tests/support/desktop.sh -- ${sound}
                ${PROJECT_SOURCE_DIR}/tests/support/atspi/session.sh
                --bus-service $<TARGET_FILE:metronome_atspi_bus> --
        ENV METRONOME_PROGRAM_DIR=${METRONOME_PROGRAM_DIR} ${T_ENV})
    add_dependencies(${T_NAME} metronome metronome_atspi_bus)
endfunction()

metronome_add_screenreader_test(NAME tst_accessibility_e2e SOURCES tst_accessibility_e2e.cpp)
metronome_add_screenreader_test(NAME tst_files_e2e SOURCES tst_files_e2e.cpp)
# The window's texts are compared with the language file's bytes read as the program reads them.
target_link_libraries(tst_files_e2e PRIVATE metronome_files)
target_compile_definitions(tst_files_e2e PRIVATE METRONOME_APP_ID="${METRONOME_APP_ID}")
