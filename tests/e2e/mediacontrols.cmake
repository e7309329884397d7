# The desktop's media controls and volume mixer as the program meets them, beside a sound server,
# on the private session bus that the screen reader's session gives, with the window read by the
# screen reader.
metronome_add_screenreader_test(NAME tst_mediacontrols_e2e SOURCES tst_mediacontrols_e2e.cpp
    SOUND)
target_link_libraries(tst_mediacontrols_e2e PRIVATE metronome_e2esound Qt6::DBus)
target_compile_definitions(tst_mediacontrols_e2e PRIVATE METRONOME_APP_ID="${METRONOME_APP_ID}"
    METRONOME_DESKTOP_FILE="${PROJECT_SOURCE_DIR}/resources/desktop/${METRONOME_APP_ID}.desktop")

# The mixer's volume, on each server the desktops have.
foreach(server IN ITEMS pulseaudio pipewire)
    set(name tst_desktopvolume_${server}_e2e)
    if(server STREQUAL pulseaudio)
        set(script soundserver.sh)
    else()
        set(script pipewireserver.sh)
    endif()
    metronome_add_screenreader_test(NAME ${name} SOURCES tst_desktopvolume_e2e.cpp
        SOUND SERVER ${script})
    target_link_libraries(${name} PRIVATE metronome_e2esound)
endforeach()
