# Generators that run after the interned-string pools: the compressed message texts refer to
# read-only qstrs by number, so they are rebuilt whenever the pools change.
#
# tools/gen_messages.py collects every KO_ERROR_TEXT literal of the firmware sources and writes
# the compile-time index (errtext.generated.h) and the pool with its decoding tables
# (errtext_data.cpp), each only when its contents change. The unit tests are not scanned: the
# pool holds the firmware's messages only, and a test uses those.

add_custom_command(
    OUTPUT ${GENHDR}/messages.stamp
    BYPRODUCTS ${GENHDR}/errtext.generated.h ${GENHDR}/errtext_data.cpp
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_messages.py
            --root ${CMAKE_SOURCE_DIR} --out ${GENHDR} ${SCAN_DIRS}
    COMMAND ${CMAKE_COMMAND} -E touch ${GENHDR}/messages.stamp
    DEPENDS ${ALL_SCANNED} ${GENHDR}/qstr.stamp ${CMAKE_SOURCE_DIR}/tools/gen_messages.py
    COMMENT "Compressing the message texts")

list(APPEND GENERATED_STAMPS ${GENHDR}/messages.stamp)
list(APPEND GENERATED_SOURCES ${GENHDR}/errtext_data.cpp)
