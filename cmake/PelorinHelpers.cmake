# Shared target settings for the library, the tests and the benchmarks.

function(pelorin_target_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
    target_compile_definitions(${target} PRIVATE
        QT_NO_CAST_FROM_BYTEARRAY
        QT_NO_URL_CAST_FROM_STRING)
    if(PELORIN_SANITIZE)
        target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
            -fno-sanitize-recover=undefined)
        target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
endfunction()

# pelorin_add_test(<folder> <stem> [SOURCES extra...] [LIBS extra...])
# Builds tests/<folder>/tst_<stem>.cpp into a Qt Test executable and registers it
# with CTest as "<folder>/<stem>", so one folder runs alone with ctest -R '^<folder>/'.
function(pelorin_add_test folder stem)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    set(target tst_${folder}_${stem})
    add_executable(${target} tst_${stem}.cpp ${ARG_SOURCES})
    pelorin_target_defaults(${target})
    target_link_libraries(${target} PRIVATE pelorin_core pelorin_test_support Qt6::Test ${ARG_LIBS})
    # One precompiled header per test folder: Qt Test's definitions name the folder,
    # so a header compiled in another folder would be rejected.
    set(pch pelorin_test_pch_${folder})
    if(NOT TARGET ${pch})
        add_library(${pch} OBJECT ${PROJECT_SOURCE_DIR}/tests/support/pch_dummy.cpp)
        pelorin_target_defaults(${pch})
        target_link_libraries(${pch} PRIVATE pelorin_core pelorin_test_support Qt6::Test)
        target_precompile_headers(${pch} PRIVATE
            <QtCore/QtCore> <QtGui/QtGui> <QtWidgets/QtWidgets> <QtNetwork/QtNetwork>
            <QtTest/QtTest>)
    endif()
    target_precompile_headers(${target} REUSE_FROM ${pch})
    add_test(NAME ${folder}/${stem} COMMAND ${target})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    # The texts the tests expect are those of the English program in the C locale: numbers,
    # data sizes and the language chosen follow the system locale (LC_ALL, LANG and, for the
    # languages a request asks for, LANGUAGE), which would otherwise be the machine's. The
    # pixels they expect are those of a screen at scale 1 in Qt's own style and theme: a
    # desktop's scale factor or font DPI changes every device pixel ratio.
    set_tests_properties(${folder}/${stem} PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=vyn.*.debug=false;PELORIN_SOURCE_DIR=${PROJECT_SOURCE_DIR};LC_ALL=C.UTF-8;LANG=C.UTF-8"
        ENVIRONMENT_MODIFICATION "LANGUAGE=unset:;QT_SCALE_FACTOR=unset:;QT_SCREEN_SCALE_FACTORS=unset:;QT_AUTO_SCREEN_SCALE_FACTOR=unset:;QT_ENABLE_HIGHDPI_SCALING=unset:;QT_SCALE_FACTOR_ROUNDING_POLICY=unset:;QT_USE_PHYSICAL_DPI=unset:;QT_FONT_DPI=unset:;QT_STYLE_OVERRIDE=unset:;QT_QPA_PLATFORMTHEME=unset:")
endfunction()

# pelorin_add_bench(<name> <sources...>): a Google Benchmark executable, run by hand.
function(pelorin_add_bench name)
    add_executable(bench_${name} ${ARGN})
    pelorin_target_defaults(bench_${name})
    target_link_libraries(bench_${name} PRIVATE pelorin_core benchmark::benchmark)
endfunction()
