# Helpers that every folder uses, so warnings and test registration stay the same everywhere.
include(GoogleTest)

# GCC 12 reports false maybe-uninitialized warnings inside std::optional<QString>.
set(KROMO_WARNINGS -Wall -Wextra -Werror -Wno-maybe-uninitialized)

# kromo_library(name SOURCES... DEPS...): one library per source folder.
function(kromo_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_compile_options(${name} PRIVATE ${KROMO_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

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
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS "${ARG_LABELS}")
endfunction()
