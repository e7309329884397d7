# End-to-end tests of what the program plays, recorded from the test sound server's sink.
pkg_check_modules(XCBXTEST REQUIRED IMPORTED_TARGET xcb-xtest)
add_library(metronome_e2esound STATIC soundrun.cpp soundrun.h ../support/xtestpointer.cpp
    ../support/xtestpointer.h ../support/windowpixels.cpp ../support/windowpixels.h)
target_link_libraries(metronome_e2esound PUBLIC Qt6::Core Qt6::Test metronome_testsupport
    metronome_soundtest PRIVATE PkgConfig::XCB PkgConfig::XCBXTEST metronome_testkit metronome_options)
target_compile_definitions(metronome_e2esound PRIVATE METRONOME_APP_ID="${METRONOME_APP_ID}"
    METRONOME_DISPLAY_NAME="${METRONOME_DISPLAY_NAME}")

metronome_add_e2e_test(NAME tst_beat_e2e SOURCES tst_beat_e2e.cpp SOUND)
target_link_libraries(tst_beat_e2e PRIVATE metronome_e2esound)

metronome_add_e2e_test(NAME tst_volume_e2e SOURCES tst_volume_e2e.cpp SOUND)
target_link_libraries(tst_volume_e2e PRIVATE metronome_e2esound)

# Starts beside a stopped server: the tests start, kill and restart it themselves.
metronome_add_e2e_test(NAME tst_soundserver_e2e SOURCES tst_soundserver_e2e.cpp SOUND
    SERVER_OPTIONS --stopped)
target_link_libraries(tst_soundserver_e2e PRIVATE metronome_e2esound)

# The analysis itself, on made-up recordings: no desktop, no server.
metronome_add_test(NAME tst_onsets SOURCES tst_onsets.cpp LIBS metronome_e2esound LABELS e2e)

# Changes made just before a beat, and a stall of the whole program.
metronome_add_e2e_test(NAME tst_changes_e2e SOURCES tst_changes_e2e.cpp SOUND)
target_link_libraries(tst_changes_e2e PRIVATE metronome_e2esound)

# At rest, beside a server whose sink idles when nothing plays.
metronome_add_e2e_test(NAME tst_rest_e2e SOURCES tst_rest_e2e.cpp SOUND SERVER_OPTIONS --idle-sink)
target_link_libraries(tst_rest_e2e PRIVATE metronome_e2esound)

# The same program through PipeWire's PulseAudio server, the sound server of most desktops.
metronome_add_e2e_test(NAME tst_pipewire_e2e SOURCES tst_pipewire_e2e.cpp SOUND
    SERVER pipewireserver.sh)
target_link_libraries(tst_pipewire_e2e PRIVATE metronome_e2esound)

# The desktop's event sound for the information message.
metronome_add_e2e_test(NAME tst_eventsound_e2e SOURCES tst_eventsound_e2e.cpp SOUND)
target_link_libraries(tst_eventsound_e2e PRIVATE metronome_e2esound)
