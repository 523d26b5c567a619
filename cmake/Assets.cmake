# Embedded pictures and font. The pictures are drawn by the project's own
# art generator (CorvaneTool render-art) at build time; the font comes from
# the set-up script's cache and is renamed so its resource name is stable.
set (CORVANE_ART_DIR "${CMAKE_BINARY_DIR}/art")
set (CORVANE_ART_FILES
     "${CORVANE_ART_DIR}/background.jpg"
     "${CORVANE_ART_DIR}/knob.png"
     "${CORVANE_ART_DIR}/small_knob.png")

set (CORVANE_FONT_FILE "${CORVANE_FONT_DIR}/BarlowSemiCondensed-Medium.ttf")
if (NOT EXISTS "${CORVANE_FONT_FILE}")
    message (FATAL_ERROR "No display font at ${CORVANE_FONT_FILE}: run scripts/setup")
endif()

# The panel's captions are printed in the display font, so the art is redrawn when it changes.
add_custom_command (OUTPUT ${CORVANE_ART_FILES}
                    COMMAND CorvaneTool render-art "${CORVANE_ART_DIR}" "${CORVANE_FONT_FILE}"
                    DEPENDS CorvaneTool "${CORVANE_FONT_FILE}"
                    COMMENT "Drawing the panel art"
                    VERBATIM)

juce_add_binary_data (CorvaneAssets
    HEADER_NAME BinaryData.h
    NAMESPACE BinaryData
    SOURCES ${CORVANE_ART_FILES} "${CORVANE_FONT_FILE}")

set (CORVANE_ASSET_TARGETS CorvaneAssets)
