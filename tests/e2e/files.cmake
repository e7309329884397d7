# The settings and language files, and what a screen reader reads, on the real program. These
# tests run on the private desktop with a private accessibility bus (tests/support/atspi).
add_subdirectory(${CMAKE_SOURCE_DIR}/tests/support/atspi ${CMAKE_CURRENT_BINARY_DIR}/atspi)

# metronome_add_screenreader_test(NAME name SOURCES ...): as metronome_add_e2e_test, with the
# accessibility bus started inside the desktop.
function(metronome_add_screenreader_test)
    cmake_parse_arguments(T "" "NAME" "SOURCES" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE Qt6::Test metronome_testsupport metronome_screenreader
                          metronome_options)
    add_dependencies(${T_NAME} metronome metronome_iconlib metronome_atspi_bus)
    add_test(NAME ${T_NAME}
             COMMAND ${CMAKE_SOURCE_DIR}/tests/support/desktop.sh --
                     ${CMAKE_SOURCE_DIR}/tests/support/atspi/session.sh
                     --bus-service $<TARGET_FILE:metronome_atspi_bus> -- $<TARGET_FILE:${T_NAME}>)
    set_tests_properties(${T_NAME} PROPERTIES LABELS e2e TIMEOUT 300
        ENVIRONMENT "METRONOME_PROGRAM_DIR=${METRONOME_PROGRAM_DIR}")
endfunction()

metronome_add_screenreader_test(NAME tst_accessibility_e2e SOURCES tst_accessibility_e2e.cpp)
metronome_add_screenreader_test(NAME tst_files_e2e SOURCES tst_files_e2e.cpp)
# The window's texts are compared with the language file's bytes read as the program reads them.
target_link_libraries(tst_files_e2e PRIVATE metronome_files)
