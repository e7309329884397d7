# The end of a session as the program meets it: the termination signals, and an X session manager
# of our own that speaks XSMP to it as a desktop's does.
pkg_check_modules(XSMP REQUIRED IMPORTED_TARGET sm ice)
add_executable(metronome_session_manager ../support/sessionmanager.cpp)
target_link_libraries(metronome_session_manager PRIVATE PkgConfig::XSMP metronome_options)

# Beside a sound server, so that every thread the playing program has is there.
metronome_add_screenreader_test(NAME tst_session_e2e SOURCES tst_session_e2e.cpp SOUND)
target_link_libraries(tst_session_e2e PRIVATE metronome_soundtest)
target_compile_definitions(tst_session_e2e
    PRIVATE METRONOME_SESSION_MANAGER="$<TARGET_FILE:metronome_session_manager>")
add_dependencies(tst_session_e2e metronome_session_manager)
