# Install rules and the Debian package: the two programs, the desktop entry, the icon in the
# hicolor sizes (PNG drawn by the program's own icon code, and an SVG of the same drawing), the
# AppStream metainfo and the man pages. `./run package` builds the .deb with CPack.
include(GNUInstallDirs)

set(VELLICOR_APP_ID org.vellicor.Vellicor)
set(VELLICOR_ICON_SIZES 16 22 24 32 48 64 128 256)
set(packaging ${CMAKE_SOURCE_DIR}/packaging)

add_executable(vellicor-icon-png ${packaging}/IconPng.cpp)
target_link_libraries(vellicor-icon-png PRIVATE vellicor_resources Qt6::Gui)

set(icon_dir ${CMAKE_BINARY_DIR}/packaging/icons/hicolor)
set(icon_pngs "")
foreach(size ${VELLICOR_ICON_SIZES})
    list(APPEND icon_pngs ${icon_dir}/${size}x${size}/apps/${VELLICOR_APP_ID}.png)
endforeach()
# The tool may be built with the sanitizers; Qt's caches are no leaks of ours.
add_custom_command(OUTPUT ${icon_pngs}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:vellicor-icon-png> ${icon_dir} ${VELLICOR_APP_ID} ${VELLICOR_ICON_SIZES}
    DEPENDS vellicor-icon-png
    COMMENT "Drawing the icon in the hicolor sizes")
add_custom_target(vellicor-icons ALL DEPENDS ${icon_pngs})

install(TARGETS vellicor vellicor-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${packaging}/${VELLICOR_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging}/${VELLICOR_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${icon_dir}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${packaging}/vellicor.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${VELLICOR_APP_ID}.svg)
install(FILES ${packaging}/vellicor.1 ${packaging}/vellicor-sim.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vellicor)
set(CPACK_PACKAGE_VERSION ${VELLICOR_VERSION})
set(CPACK_PACKAGE_VENDOR "Vellicor")
set(CPACK_PACKAGE_CONTACT "Vellicor maintainers <vellicor@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Gas density transmitter monitor (Modbus RTU over RS-485)")
set(CPACK_PACKAGE_DESCRIPTION
    "Reads a gas density transmitter that is a Modbus RTU slave on an RS-485 line through a\n"
    "serial port, shows its values, keeps a history and logs every polling cycle. Includes\n"
    "vellicor-sim, a simulated transmitter on a pseudo-terminal.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Chinese texts need a CJK font.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk")
include(CPack)
