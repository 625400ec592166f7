# Warning set shared by every target of the project.
function(quillon_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                             -Wno-sign-conversion)
endfunction()

# quillon_test(NAME SOURCES... LIBS ...): one GoogleTest executable registered with CTest.
function(quillon_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    quillon_warnings(${name})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
    quillon_test_program(${name})
endfunction()

# quillon_test_program(TARGET...): targets the tests run, built together by the target
# quillon_test_programs (the thread-sanitizer stage builds that alone).
function(quillon_test_program)
    if(NOT TARGET quillon_test_programs)
        add_custom_target(quillon_test_programs)
    endif()
    add_dependencies(quillon_test_programs ${ARGN})
endfunction()

# quillon_fuzz_target(NAME SOURCES... LIBS... CORPUS dir [DEFINITIONS...] [INCLUDES...]): one
# libFuzzer executable (QUILLON_FUZZ builds only). Every target is listed, with its seed corpus, in
# ${CMAKE_BINARY_DIR}/fuzz_targets.txt, which the test script runs one by one.
function(quillon_fuzz_target name)
    cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS;DEFINITIONS;INCLUDES" ${ARGN})
    add_executable(${name} ${F_SOURCES})
    if(F_DEFINITIONS)
        target_compile_definitions(${name} PRIVATE ${F_DEFINITIONS})
    endif()
    if(F_INCLUDES)
        target_include_directories(${name} PRIVATE ${F_INCLUDES})
    endif()
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    get_filename_component(corpus "${F_CORPUS}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    file(RELATIVE_PATH binary "${CMAKE_BINARY_DIR}" "${CMAKE_CURRENT_BINARY_DIR}/${name}")
    set_property(GLOBAL APPEND PROPERTY QUILLON_FUZZ_TARGETS "${name} ${binary} ${corpus}")
endfunction()
