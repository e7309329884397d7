# The program as a native client of a Wayland desktop (weston's headless compositor), at scale 1
# and 2: read and driven through the accessibility bus, heard through the test sound server.
set(wayland_wrapper ${PROJECT_SOURCE_DIR}/tests/support/atspi/session.sh
    --bus-service $<TARGET_FILE:metronome_atspi_bus> --
    ${PROJECT_SOURCE_DIR}/tests/support/soundserver.sh --)
metronome_add_test(NAME tst_wayland_e2e SOURCES tst_wayland_e2e.cpp
    LIBS metronome_testsupport metronome_screenreader metronome_soundtest Qt6::Gui LABELS e2e
    TIMEOUT 300 ON_DESKTOP
    WRAPPER ${PROJECT_SOURCE_DIR}/tests/support/wayland.sh -- ${wayland_wrapper}
    ENV METRONOME_PROGRAM_DIR=${METRONOME_PROGRAM_DIR} METRONOME_WAYLAND_SCALE=1)
target_compile_definitions(tst_wayland_e2e PRIVATE METRONOME_APP_ID="${METRONOME_APP_ID}")
add_dependencies(tst_wayland_e2e metronome metronome_atspi_bus)

add_test(NAME tst_wayland_e2e_scale2
         COMMAND ${PROJECT_SOURCE_DIR}/tests/support/wayland.sh --scale 2 -- ${wayland_wrapper}
                 $<TARGET_FILE:tst_wayland_e2e>)
set_tests_properties(tst_wayland_e2e_scale2 PROPERTIES LABELS e2e TIMEOUT 300
    ENVIRONMENT "METRONOME_PROGRAM_DIR=${METRONOME_PROGRAM_DIR};METRONOME_WAYLAND_SCALE=2")

# On a GNOME desktop, whose portal gives the title bar's buttons: Qt 6.8 draws GNOME's frame.
add_test(NAME tst_wayland_e2e_gnome
         COMMAND ${PROJECT_SOURCE_DIR}/tests/support/wayland.sh --
                 ${PROJECT_SOURCE_DIR}/tests/support/atspi/session.sh
                 --bus-service $<TARGET_FILE:metronome_atspi_bus>
                 --portal $<TARGET_FILE:metronome_portal_settings> --
                 ${PROJECT_SOURCE_DIR}/tests/support/soundserver.sh --
                 $<TARGET_FILE:tst_wayland_e2e>)
set_tests_properties(tst_wayland_e2e_gnome PROPERTIES LABELS e2e TIMEOUT 300
    ENVIRONMENT "METRONOME_PROGRAM_DIR=${METRONOME_PROGRAM_DIR};METRONOME_WAYLAND_SCALE=1;XDG_CURRENT_DESKTOP=GNOME")
add_dependencies(tst_wayland_e2e metronome_portal_settings)
