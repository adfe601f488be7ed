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

# Manual pages and the changelog go compressed, as Debian wants them (-n: no time stamp, so the
# package is the same from build to build); the copyright file as it is.
set(VELLICOR_MAN_PAGES vellicor vellicor-sim vellicor-service)
set(doc_build_dir ${CMAKE_BINARY_DIR}/packaging/doc)
set(compressed_docs "")
foreach(page ${VELLICOR_MAN_PAGES})
    list(APPEND compressed_docs ${doc_build_dir}/${page}.1.gz)
    add_custom_command(OUTPUT ${doc_build_dir}/${page}.1.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${doc_build_dir}
        COMMAND ${CMAKE_COMMAND} -E copy ${packaging}/${page}.1 ${doc_build_dir}/${page}.1
        COMMAND gzip -9nf ${doc_build_dir}/${page}.1
        DEPENDS ${packaging}/${page}.1
        VERBATIM)
    install(FILES ${doc_build_dir}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
list(APPEND compressed_docs ${doc_build_dir}/changelog.gz)
add_custom_command(OUTPUT ${doc_build_dir}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${doc_build_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${packaging}/changelog ${doc_build_dir}/changelog
    COMMAND gzip -9nf ${doc_build_dir}/changelog
    DEPENDS ${packaging}/changelog
    VERBATIM)
add_custom_target(vellicor-docs ALL DEPENDS ${compressed_docs})
install(FILES ${doc_build_dir}/changelog.gz ${packaging}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(${CMAKE_SOURCE_DIR}/service/Install.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vellicor)
set(CPACK_PACKAGE_VERSION ${VELLICOR_VERSION})
set(CPACK_PACKAGE_VENDOR "Vellicor")
# Whoever builds the package for others puts their own address here.
set(VELLICOR_MAINTAINER "Vellicor maintainers <maintainers@vellicor.example>"
    CACHE STRING "The Debian package's Maintainer field")
set(CPACK_PACKAGE_CONTACT "${VELLICOR_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Gas density transmitter monitor (Modbus RTU over RS-485)")
# One string: set() with several would make a list, whose ";" ends up in the control file.
set(CPACK_PACKAGE_DESCRIPTION "\
Reads a gas density transmitter that is a Modbus RTU slave on an RS-485 line
through a serial port, shows its values, keeps a history and logs every polling
cycle. Includes vellicor-sim, a simulated transmitter on a pseudo-terminal.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Chinese texts need a CJK font.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk")
include(CPack)
