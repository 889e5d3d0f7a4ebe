# The application: main, the QML module "appclient" and the resources only the
# window needs (fonts, branding, flags, icons).

qt_add_executable(nuvrelvpn ${CMAKE_SOURCE_DIR}/src/main.cpp)
target_link_libraries(nuvrelvpn PRIVATE nuvrelcore Qt6::Quick Qt6::QuickControls2 Qt6::Svg)
set_target_properties(nuvrelvpn PROPERTIES OUTPUT_NAME nuvrel-vpn)
# The decoder of the panel's images: the app runs it as a child process,
# found beside its own executable.
qt_add_executable(imagedecoder ${CMAKE_SOURCE_DIR}/src/imageDecoderMain.cpp)
target_link_libraries(imagedecoder PRIVATE nuvrelcore)
set_target_properties(imagedecoder PROPERTIES OUTPUT_NAME nuvrel-image-decoder
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(nuvrelvpn imagedecoder)
if(WIN32)
    # TUN needs administrator rights: Windows asks for them at launch.
    target_sources(nuvrelvpn PRIVATE ${CMAKE_SOURCE_DIR}/cmake/nuvrel-vpn.manifest)
endif()

file(GLOB_RECURSE qml_files CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/qml
    ${CMAKE_SOURCE_DIR}/qml/*.qml ${CMAKE_SOURCE_DIR}/qml/*.js)
set(qml_sources)
foreach(file IN LISTS qml_files)
    set(path ${CMAKE_SOURCE_DIR}/qml/${file})
    set_source_files_properties(${path} PROPERTIES QT_RESOURCE_ALIAS ${file})
    # Singletons are marked by a "pragma Singleton" line.
    file(STRINGS ${path} singleton_line REGEX "^pragma Singleton")
    if(singleton_line)
        set_source_files_properties(${path} PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
    endif()
    # Scripts are imported by path where used; listed in the qmldir, every
    # one of them would load with the module's first document.
    if(file MATCHES "\\.js$")
        set_source_files_properties(${path} PROPERTIES QT_QML_SKIP_QMLDIR_ENTRY TRUE)
    endif()
    list(APPEND qml_sources ${path})
endforeach()

qt_add_qml_module(nuvrelvpn
    URI appclient
    VERSION 1.0
    QML_FILES ${qml_sources})

function(nuvrel_add_resource_folder target name folder)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*)
    list(FILTER files EXCLUDE REGEX "(README\\.md|COPYING.*|OFL.*)$")
    if(files)
        qt_add_resources(${target} ${name} PREFIX "/" BASE ${CMAKE_SOURCE_DIR} ${ARGN}
            FILES ${files})
    endif()
endfunction()

nuvrel_add_resource_folder(nuvrelvpn "branding" branding)
nuvrel_add_resource_folder(nuvrelvpn "icons" icons)
nuvrel_add_resource_folder(nuvrelvpn "flags" flags)
# Fonts stay uncompressed: the font database then reads them in place from
# the program's read-only pages instead of keeping heap copies.
nuvrel_add_resource_folder(nuvrelvpn "fonts" fonts OPTIONS --no-compress)

# The window's documents and images as resources of another program (the
# tests, the benches), with the module's qmldir, so that such a program loads
# qrc:/appclient/Main.qml as the app does; it adds the build tree to its
# import paths (the qmldir there prefers the files in the resources).
function(nuvrel_add_window_resources target)
    file(GLOB_RECURSE module_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/qml/*.qml ${CMAKE_SOURCE_DIR}/qml/*.js)
    qt_add_resources(${target} "${target}_appclient" PREFIX "/appclient" BASE ${CMAKE_SOURCE_DIR}/qml
        FILES ${module_files})
    qt_add_resources(${target} "${target}_appclient_qmldir" PREFIX "/appclient" BASE ${CMAKE_BINARY_DIR}/appclient
        FILES ${CMAKE_BINARY_DIR}/appclient/qmldir)
    file(GLOB window_images CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/branding/*.svg ${CMAKE_SOURCE_DIR}/icons/*.svg
        ${CMAKE_SOURCE_DIR}/flags/*.png)
    qt_add_resources(${target} "${target}_window_images" PREFIX "/" BASE ${CMAKE_SOURCE_DIR} FILES ${window_images})
endfunction()
