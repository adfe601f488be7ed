# The service's part of the Debian package (its man page goes with the others): the program, the
# systemd template unit, an example configuration, and the system user made at installation.
install(TARGETS vellicor-service RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/vellicor-service@.service
        DESTINATION lib/systemd/system)
install(FILES ${CMAKE_SOURCE_DIR}/service/example.toml
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples RENAME vellicor-service.toml)
list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/service/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
