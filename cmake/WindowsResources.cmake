# The Windows program's resources: the .ico drawn at build time by the program's own icon code
# (a small tool built for the build machine, as the Linux PNGs are drawn), the version
# information and the manifest, compiled by windres. vellicor_add_manifest(target) gives a test
# program the same manifest.
enable_language(RC)

set(VELLICOR_VERSION 1.50)
set(VELLICOR_VERSION_QUAD 1.50.0.0)
set(VELLICOR_VERSION_COMMAS 1,50,0,0)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(VELLICOR_MANIFEST_ARCH amd64)
else()
    set(VELLICOR_MANIFEST_ARCH x86)
endif()
set(VELLICOR_ICON_ICO_SIZES 16 20 24 32 40 48 64 256)
set(windows_packaging ${PROJECT_SOURCE_DIR}/packaging/windows)
set(resource_dir ${CMAKE_BINARY_DIR}/packaging)

find_program(VELLICOR_HOST_CXX NAMES g++ c++ clang++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
set(icon_tool ${resource_dir}/vellicor-icon-ico)
set(icon_tool_sources
    ${PROJECT_SOURCE_DIR}/packaging/IconIco.cpp ${PROJECT_SOURCE_DIR}/resources/Pictures.cpp)
add_custom_command(OUTPUT ${icon_tool}
    COMMAND ${VELLICOR_HOST_CXX} -std=c++20 -O1 -I${PROJECT_SOURCE_DIR} ${icon_tool_sources}
            -o ${icon_tool}
    DEPENDS ${icon_tool_sources}
    COMMENT "Building the icon tool for the build machine")
set(VELLICOR_ICO ${resource_dir}/vellicor.ico)
add_custom_command(OUTPUT ${VELLICOR_ICO}
    COMMAND ${icon_tool} ${VELLICOR_ICO} ${VELLICOR_ICON_ICO_SIZES}
    DEPENDS ${icon_tool}
    COMMENT "Drawing the icon into vellicor.ico")
add_custom_target(vellicor-ico DEPENDS ${VELLICOR_ICO})

set(VELLICOR_MANIFEST ${resource_dir}/vellicor.exe.manifest)
configure_file(${windows_packaging}/vellicor.exe.manifest.in ${VELLICOR_MANIFEST} @ONLY)
configure_file(${windows_packaging}/vellicor.rc.in ${resource_dir}/vellicor.rc @ONLY)
configure_file(${windows_packaging}/manifest.rc.in ${resource_dir}/manifest.rc @ONLY)
set_source_files_properties(${resource_dir}/vellicor.rc PROPERTIES
    OBJECT_DEPENDS "${VELLICOR_ICO};${VELLICOR_MANIFEST}")
set_source_files_properties(${resource_dir}/manifest.rc PROPERTIES
    OBJECT_DEPENDS ${VELLICOR_MANIFEST})
set(VELLICOR_PROGRAM_RC ${resource_dir}/vellicor.rc)

function(vellicor_add_manifest target)
    target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/packaging/manifest.rc)
endfunction()
