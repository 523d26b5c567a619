#pragma once

#include "KnobGeometry.h"

//==============================================================================
/** Where the controls sit on the front panel, in the editor's design units
    (a 5504 x 3072 panel, twice the background picture). The picture prints the
    knobs' dial outlines and the switches' slots at exactly these places.
*/
namespace PanelLayout
{
    // Knob angles are degrees clockwise from straight up. The decay knob turns
    // 8 degrees further on the right than on the left.
    inline constexpr KnobGeometry decayKnob     { 3504.0f,  696.0f, 460.0f, -150.0f, 158.0f };
    inline constexpr KnobGeometry predelayKnob  { 3551.0f, 2123.0f, 400.0f, -170.0f, 170.0f };
    inline constexpr KnobGeometry sizeKnob      { 4602.0f, 2122.0f, 400.0f, -170.0f, 170.0f };
    inline constexpr KnobGeometry wetKnob       { 2897.0f,  595.0f, 280.0f, -150.0f, 150.0f };
    inline constexpr KnobGeometry highcutKnob   { 2897.0f, 1012.0f, 280.0f, -150.0f, 150.0f };
    inline constexpr KnobGeometry widthKnob     { 4208.0f, 1072.0f, 210.0f, -150.0f, 150.0f };
    inline constexpr KnobGeometry zoomKnob      { 4176.0f,  625.0f, 220.0f, -150.0f, 150.0f };

    /** A lever switch: its cap's x, the y of each row (row 0 first), the component's
        rectangle, and the lit slot behind the selected row (a height of 0 draws none).
    */
    struct SwitchLayout
    {
        float capX;
        float rowsY[4];
        int numRows;
        float x, y, width, height;
        float highlightX1, highlightX2, highlightHeight;
    };

    inline constexpr SwitchLayout modeSwitch      { 4070.0f, { 2067.0f, 2172.0f, 2290.0f, 2397.0f }, 4,
                                                    3990.0f, 1960.0f, 310.0f, 510.0f, 4097.0f, 4282.0f, 76.0f };
    inline constexpr SwitchLayout scaleSwitch     { 4510.0f, { 476.0f, 650.0f }, 2,
                                                    4450.0f, 406.0f, 240.0f, 314.0f, 0.0f, 0.0f, 0.0f };
    inline constexpr SwitchLayout viewSwitch      { 4789.0f, { 477.0f, 611.0f, 737.0f }, 3,
                                                    4729.0f, 407.0f, 270.0f, 400.0f, 0.0f, 0.0f, 0.0f };
    inline constexpr SwitchLayout settingsSwitch  { 5069.0f, { 474.0f, 613.0f, 774.0f }, 3,
                                                    5009.0f, 404.0f, 321.0f, 440.0f, 0.0f, 0.0f, 0.0f };
}
