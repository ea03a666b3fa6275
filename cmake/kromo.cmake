# Helpers that every folder uses, so warnings and test registration stay the same everywhere.
include(GoogleTest)

# GCC 12 reports false maybe-uninitialized warnings inside std::optional<QString>.
set(KROMO_WARNINGS -Wall -Wextra -Werror -Wno-maybe-uninitialized)

# Precompiled headers: Qt's and the standard library's headers cost most of a file's compile
# time, so each kind of program compiles the headers its files share once and every target of
# that kind reuses it. The flags are the project's own everywhere (warnings, the sanitizers),
# which is what a reused header needs; GCC's -Winvalid-pch, with -Werror, fails a build whose
# target does not fit the header instead of silently parsing everything again.
set(KROMO_CORE_PCH
    <QByteArray> <QDate> <QDir> <QFile> <QFileInfo> <QObject> <QString> <QStringList> <QUrl>
    <algorithm> <functional> <memory> <optional> <vector>)
# The libraries of src/ all reach Qt Core; a target of its own holds their header, since no
# one library is first in every build.
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/kromo_pch_core.cpp"
     CONTENT "// Compiled only to hold the libraries' precompiled header.\n")
add_library(kromo_pch_core OBJECT "${CMAKE_BINARY_DIR}/kromo_pch_core.cpp")
target_compile_options(kromo_pch_core PRIVATE ${KROMO_WARNINGS})
target_link_libraries(kromo_pch_core PRIVATE Qt6::Core)
target_precompile_headers(kromo_pch_core PRIVATE ${KROMO_CORE_PCH})

# kromo_library(name SOURCES... DEPS...): one library per source folder.
function(kromo_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_compile_options(${name} PRIVATE ${KROMO_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    target_precompile_headers(${name} REUSE_FROM kromo_pch_core)
endfunction()

# The tests' header: the above, GoogleTest and the Qt headers most tests include. It is held
# by the tests' shared support (tests/CMakeLists.txt), which every test links.
set(KROMO_TEST_PCH
    ${KROMO_CORE_PCH} <gtest/gtest.h> <QApplication> <QComboBox> <QCoreApplication>
    <QDateTime> <QElapsedTimer> <QJsonDocument> <QJsonObject> <QLabel> <QLineEdit> <QProcess>
    <QPushButton> <QRegularExpression> <QTemporaryDir> <QTest> <QThread> <QTimer> <QWidget>
    <map>)
# The options of every file of the tests, their support's and header's too.
# Qt Test defines its folders per target for QFINDTESTDATA, which no test uses (they find their
# data through KROMO_TESTDATA_DIR); a definition that differs from target to target would make
# the shared header unusable, so the tests and the header leave both out.
# The tests' own files are optimised less than the program: they drive the libraries, which
# keep the build's optimisation, and at -O1 they compile in a quarter to a third less time than
# at -O2 (the sanitizer build uses -O1 for everything anyway). A build without optimisation
# stays so.
set(KROMO_TEST_OPTIONS -UQT_TESTCASE_BUILDDIR -UQT_TESTCASE_SOURCEDIR
    $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-O1>)

# kromo_test(name SOURCES... DEPS... [GUI]): a GoogleTest executable registered case by case.
# GUI tests get a main() that creates a QApplication on the platform of QT_QPA_PLATFORM.
function(kromo_test name)
    cmake_parse_arguments(ARG "GUI" "" "SOURCES;DEPS;LABELS" ${ARGN})
    # gtest_discover_tests takes its properties as one list of names and values: a second label
    # would be read as a property's name, and the test would silently lose it.
    list(LENGTH ARG_LABELS label_count)
    if(label_count GREATER 1)
        message(FATAL_ERROR "kromo_test(${name}): give one label, not ${ARG_LABELS}")
    endif()
    add_executable(${name} ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
    target_compile_options(${name} PRIVATE ${KROMO_WARNINGS})
    target_compile_definitions(${name} PRIVATE
        KROMO_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/tests/testdata"
        KROMO_PROGRAM_DIR="${KROMO_PROGRAM_DIR}")
    if(ARG_GUI)
        target_link_libraries(${name} PRIVATE testsupport_gui ${ARG_DEPS})
    else()
        target_link_libraries(${name} PRIVATE testsupport ${ARG_DEPS})
    endif()
    if(TARGET testsupport_objects)
        target_precompile_headers(${name} REUSE_FROM testsupport_objects)
    endif()
    target_compile_options(${name} PRIVATE ${KROMO_TEST_OPTIONS})
    # Only a test whose own files declare a QObject needs moc; for any other AUTOMOC would scan
    # its files and compile an empty one of its own. A file that changes is read again.
    set(needs_moc FALSE)
    foreach(source IN LISTS ARG_SOURCES)
        get_filename_component(path "${source}" ABSOLUTE)
        string(REGEX REPLACE "\\.[^./]*$" ".h" header "${path}")
        foreach(file IN ITEMS "${path}" "${header}")
            if(EXISTS "${file}")
                set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
                file(STRINGS "${file}" declares REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|\\.moc\"")
                if(declares)
                    set(needs_moc TRUE)
                endif()
            endif()
        endforeach()
    endforeach()
    if(NOT needs_moc)
        set_target_properties(${name} PROPERTIES AUTOMOC OFF)
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS "${ARG_LABELS}")
endfunction()
