# The QML test harness: Qt Quick Test programs that load documents of the
# module "appclient" with the objects start-up publishes, against the panel
# stand-in. See tests/qml/README.md.

qt_add_library(qmlharness STATIC
    ${CMAKE_CURRENT_LIST_DIR}/qmlEnvironment.h ${CMAKE_CURRENT_LIST_DIR}/qmlEnvironment.cpp
    ${CMAKE_CURRENT_LIST_DIR}/panelHandle.h ${CMAKE_CURRENT_LIST_DIR}/panelHandle.cpp
    ${CMAKE_CURRENT_LIST_DIR}/urlRecorder.h ${CMAKE_CURRENT_LIST_DIR}/urlRecorder.cpp)
target_include_directories(qmlharness PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qmlharness PUBLIC testsupport Qt6::QuickTest Qt6::QuickControls2)

# The module's files and the images they show come with testsupport.

# nuvrel_add_qml_test(<name> <folder> [SOURCES ...] [INPUT <file>] [EACH_FILE] [ENVIRONMENT ...]
#                     [SOFTWARE] [TRAY] [RESOURCE_LOCK ...] [LABELS ...] [TIMEOUT s])
# Runs the tst_*.qml files under <folder> (relative to the calling list file,
# subfolders included; INPUT narrows it to one file of it) under Xvfb with
# OpenGL. EACH_FILE makes each file a CTest entry of its own,
# <name>_<file without tst_>, with its own time-out, run side by side.
# SOFTWARE draws with the software scene graph instead; TRAY starts a tray
# host first, so trayHandler.available is true. SOURCES are compiled into
# the program (fakes published through QmlEnvironment::addEngineHook).
function(nuvrel_add_qml_test name folder)
    cmake_parse_arguments(Q "SOFTWARE;TRAY;EACH_FILE" "INPUT;TIMEOUT" "SOURCES;ENVIRONMENT;RESOURCE_LOCK;LABELS" ${ARGN})
    get_filename_component(dir ${folder} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set(environment ${Q_ENVIRONMENT})
    if(Q_SOFTWARE)
        list(APPEND environment QT_QUICK_BACKEND=software)
    endif()
    if(Q_TRAY)
        list(APPEND environment NUVREL_QML_TRAY=1)
    endif()
    set(options XVFB LABELS qml ${Q_LABELS})
    foreach(option RESOURCE_LOCK TIMEOUT)
        if(Q_${option})
            list(APPEND options ${option} ${Q_${option}})
        endif()
    endforeach()
    qt_add_executable(${name} ${NUVREL_QML_HARNESS_MAIN} ${Q_SOURCES})
    target_link_libraries(${name} PRIVATE testsupport qmlharness)
    target_compile_definitions(${name} PRIVATE
        NUVREL_QML_TEST_NAME="${name}" NUVREL_QML_TEST_DIR="${dir}")
    if(Q_EACH_FILE)
        file(GLOB_RECURSE cases CONFIGURE_DEPENDS ${dir}/tst_*.qml)
        foreach(case IN LISTS cases)
            get_filename_component(base ${case} NAME_WE)
            string(REGEX REPLACE "^tst_" "" base ${base})
            nuvrel_add_test_run(${name}_${base} ${name} ${options} ARGS -input ${case} ENVIRONMENT ${environment})
        endforeach()
    else()
        set(args)
        if(Q_INPUT)
            list(APPEND args -input ${dir}/${Q_INPUT})
        endif()
        nuvrel_add_test_run(${name} ${name} ${options} ARGS ${args} ENVIRONMENT ${environment})
    endif()
endfunction()
set(NUVREL_QML_HARNESS_MAIN ${CMAKE_CURRENT_LIST_DIR}/qmlTestMain.cpp)

# One QML test program per subfolder of <parent> that holds tst_*.qml files,
# named tst_qml_<folder>; a subfolder with a CMakeLists.txt of its own is
# added as a directory instead, to call nuvrel_add_qml_test as it needs.
function(nuvrel_add_qml_folders)
    file(GLOB entries CONFIGURE_DEPENDS LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
    foreach(entry IN LISTS entries)
        get_filename_component(folder ${entry} NAME)
        if(NOT IS_DIRECTORY ${entry})
            continue()
        elseif(EXISTS ${entry}/CMakeLists.txt)
            add_subdirectory(${folder})
        else()
            file(GLOB_RECURSE cases CONFIGURE_DEPENDS ${entry}/tst_*.qml)
            if(cases)
                nuvrel_add_qml_test(tst_qml_${folder} ${folder})
            endif()
        endif()
    endforeach()
endfunction()
