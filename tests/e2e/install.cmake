# The installed program: installed into a temporary prefix by the build's install rules and
# started by ordinary users from the command on the PATH. Installing writes the build folder's
# install_manifest.txt, as packing it does (package_check).
metronome_add_screenreader_test(NAME tst_install_e2e SOURCES tst_install_e2e.cpp
    ENV METRONOME_CMAKE=${CMAKE_COMMAND} METRONOME_BUILD_DIR=${CMAKE_BINARY_DIR}
    RESOURCE_LOCK build_install_manifest)
target_link_libraries(tst_install_e2e PRIVATE metronome_files)
target_compile_definitions(tst_install_e2e PRIVATE METRONOME_APP_ID="${METRONOME_APP_ID}")
add_dependencies(tst_install_e2e metronome_desktop metronome_changelog metronome_iconlib
                 metronome_sounds)
