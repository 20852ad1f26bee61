# Generators that run after the interned-string pools: the compressed message texts refer to
# read-only qstrs by number, so they are rebuilt whenever the pools change.
#
# tools/gen_messages.py collects every KO_ERROR_TEXT literal of the firmware sources and of the
# unit tests and writes the compile-time index (errtext.generated.h) and the pool with its
# decoding tables (errtext_data.cpp), each only when its contents change.

file(GLOB MESSAGE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp)

add_custom_command(
    OUTPUT ${GENHDR}/messages.stamp
    BYPRODUCTS ${GENHDR}/errtext.generated.h ${GENHDR}/errtext_data.cpp
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_messages.py
            --root ${CMAKE_SOURCE_DIR} --out ${GENHDR} ${SCAN_DIRS} tests/unit
    COMMAND ${CMAKE_COMMAND} -E touch ${GENHDR}/messages.stamp
    DEPENDS ${ALL_SCANNED} ${MESSAGE_TEST_SOURCES} ${GENHDR}/qstr.stamp
            ${CMAKE_SOURCE_DIR}/tools/gen_messages.py
    COMMENT "Compressing the message texts")

list(APPEND GENERATED_STAMPS ${GENHDR}/messages.stamp)
list(APPEND GENERATED_SOURCES ${GENHDR}/errtext_data.cpp)
