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

# The tests of a tst_*.qml file in <out>, each as <TestCase name>::<function>,
# or <TestCase name>::<function>:<tag> for each row of a function whose data
# function writes its tags out. The file is read again whenever it changes.
function(nuvrel_qml_test_functions file out)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(READ ${file} source)
    if(NOT source MATCHES "\n[ \t]*name:[ \t]*\"([^\"]+)\"")
        message(FATAL_ERROR "${file}: no TestCase name to run its functions by")
    endif()
    set(case ${CMAKE_MATCH_1})
    string(REGEX MATCHALL "function[ \t]+test_[A-Za-z0-9_]+[ \t]*\\(" found "${source}")
    set(tests)
    foreach(match IN LISTS found)
        string(REGEX REPLACE "function[ \t]+(test_[A-Za-z0-9_]+).*" "\\1" function "${match}")
        if(function MATCHES "_data$")
            continue()
        endif()
        # The data function's text: up to the next function of the file.
        set(rows)
        string(FIND "${source}" "function ${function}_data(" start)
        if(start GREATER -1)
            string(SUBSTRING "${source}" ${start} -1 data)
            string(SUBSTRING "${data}" 1 -1 rest)
            if(rest MATCHES "\n[ \t]*function [A-Za-z]")
                string(FIND "${rest}" "${CMAKE_MATCH_0}" end)
                string(SUBSTRING "${data}" 0 ${end} data)
            endif()
            # Rows only from a table written out whole: a function that
            # returns its literal list, each tag a literal of its own.
            string(REGEX MATCHALL "tag:" tagged "${data}")
            string(REGEX MATCHALL "tag:[ \t]*\"[^\";]*\"[ \t\n]*[,}]" rows "${data}")
            list(LENGTH tagged tag_count)
            list(LENGTH rows row_count)
            if(NOT tag_count EQUAL row_count OR NOT data MATCHES "^function [A-Za-z0-9_]+\\([^)]*\\)[ \t]*{[ \t\n]*return \\[")
                set(rows)
            endif()
        endif()
        if(rows)
            foreach(row IN LISTS rows)
                string(REGEX REPLACE "tag:[ \t]*\"([^\"]*)\".*" "\\1" tag "${row}")
                list(APPEND tests "${case}::${function}:${tag}")
            endforeach()
        else()
            list(APPEND tests "${case}::${function}")
        endif()
    endforeach()
    set(${out} ${tests} PARENT_SCOPE)
endfunction()

# The CTest entry <test> for one file, or <parts> entries <test>_part<i>
# that share its tests out among them by their cost: the seconds each took
# on a busy machine, listed in <file without .qml>.costs beside it (a line
# "<seconds> <function>[:<tag>]"; a test not listed costs a second). Each
# test, the costliest first, goes to the part with the least cost so far.
function(nuvrel_add_qml_test_parts test program file parts)
    if(parts LESS 2)
        nuvrel_add_test_run(${test} ${program} ${ARGN} ARGS -input ${file})
        return()
    endif()
    nuvrel_qml_test_functions(${file} functions)
    list(LENGTH functions count)
    if(count LESS parts)
        message(FATAL_ERROR "${file}: ${count} tests cannot make ${parts} parts")
    endif()
    string(REGEX REPLACE "\\.qml$" ".costs" cost_file ${file})
    set(known)
    if(EXISTS ${cost_file})
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${cost_file})
        file(STRINGS ${cost_file} known REGEX "^[0-9]")
    endif()
    # "<999999 less its tenths of a second>|<position>|<tenths>|<test>",
    # numbers padded, sorted so that the costliest come first, and of equal
    # ones the earlier.
    set(ranked)
    set(position 0)
    foreach(function IN LISTS functions)
        string(REGEX REPLACE "^[^:]*::" "" key "${function}")
        # A function run whole costs what its rows cost together.
        set(tenths 0)
        set(listed FALSE)
        foreach(line IN LISTS known)
            if(NOT line MATCHES "^([0-9]+)(\\.([0-9]+))?[ \t]+(.*)$")
                continue()
            endif()
            set(seconds ${CMAKE_MATCH_1})
            set(fraction "${CMAKE_MATCH_3}0")
            set(measured "${CMAKE_MATCH_4}")
            string(FIND "${measured}" "${key}:" row)
            if("${measured}" STREQUAL "${key}" OR (NOT key MATCHES ":" AND row EQUAL 0))
                string(SUBSTRING "${fraction}" 0 1 fraction)
                math(EXPR tenths "${tenths} + ${seconds} * 10 + ${fraction}")
                set(listed TRUE)
            endif()
        endforeach()
        if(NOT listed)
            set(tenths 10)
        endif()
        math(EXPR inverse "999999 - ${tenths}")
        string(LENGTH "${inverse}" digits)
        while(digits LESS 6)
            string(PREPEND inverse "0")
            math(EXPR digits "${digits} + 1")
        endwhile()
        set(at ${position})
        string(LENGTH "${at}" digits)
        while(digits LESS 4)
            string(PREPEND at "0")
            math(EXPR digits "${digits} + 1")
        endwhile()
        list(APPEND ranked "${inverse}|${at}|${tenths}|${function}")
        math(EXPR position "${position} + 1")
    endforeach()
    list(SORT ranked)
    foreach(part RANGE 1 ${parts})
        set(load_${part} 0)
        set(picked_${part})
    endforeach()
    foreach(entry IN LISTS ranked)
        string(REGEX MATCH "^[0-9]+\\|[0-9]+\\|([0-9]+)\\|(.*)$" unused "${entry}")
        set(tenths ${CMAKE_MATCH_1})
        set(function "${CMAKE_MATCH_2}")
        set(lightest 1)
        foreach(part RANGE 2 ${parts})
            if(load_${part} LESS load_${lightest})
                set(lightest ${part})
            endif()
        endforeach()
        math(EXPR load_${lightest} "${load_${lightest}} + ${tenths}")
        list(APPEND picked_${lightest} "${function}")
    endforeach()
    foreach(part RANGE 1 ${parts})
        nuvrel_add_test_run(${test}_part${part} ${program} ${ARGN} ARGS -input ${file} ${picked_${part}})
    endforeach()
endfunction()

# nuvrel_add_qml_test(<name> <folder> [SOURCES ...] [INPUT <file>] [EACH_FILE] [ENVIRONMENT ...]
#                     [SOFTWARE] [TRAY] [RESOURCE_LOCK ...] [LABELS ...] [TIMEOUT s]
#                     [SPLIT <n> | SPLIT <file> <n> ...])
# Runs the tst_*.qml files under <folder> (relative to the calling list file,
# subfolders included; INPUT narrows it to one file of it) under Xvfb with
# OpenGL. EACH_FILE makes each file a CTest entry of its own,
# <name>_<file without tst_>, with its own time-out, run side by side.
# SPLIT shares a long file's test functions out among <n> entries,
# <entry>_part1 ... <entry>_part<n>, run side by side: the INPUT file's, or
# with EACH_FILE the files named. SOFTWARE draws with the software scene
# graph instead; TRAY starts a tray host first, so trayHandler.available is
# true. SOURCES are compiled into the program (fakes published through
# QmlEnvironment::addEngineHook).
function(nuvrel_add_qml_test name folder)
    cmake_parse_arguments(Q "SOFTWARE;TRAY;EACH_FILE" "INPUT;TIMEOUT" "SOURCES;ENVIRONMENT;RESOURCE_LOCK;LABELS;SPLIT" ${ARGN})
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
            get_filename_component(file ${case} NAME)
            list(FIND Q_SPLIT ${file} at)
            set(parts 1)
            if(at GREATER -1)
                math(EXPR at "${at} + 1")
                list(GET Q_SPLIT ${at} parts)
            endif()
            string(REGEX REPLACE "^tst_" "" base ${base})
            nuvrel_add_qml_test_parts(${name}_${base} ${name} ${case} ${parts} ${options}
                                      ENVIRONMENT ${environment})
        endforeach()
    elseif(Q_SPLIT)
        if(NOT Q_INPUT)
            message(FATAL_ERROR "${name}: SPLIT <n> splits the INPUT file")
        endif()
        nuvrel_add_qml_test_parts(${name} ${name} ${dir}/${Q_INPUT} ${Q_SPLIT} ${options}
                                  ENVIRONMENT ${environment})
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
