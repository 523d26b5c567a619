#pragma once

//==============================================================================
/** Where a knob sits on the panel and how far it turns.

    Positions and the diameter are in the editor's design units; the angles are
    degrees clockwise from straight up (negative to the left of the top). The
    knob component is a square of diameter x 1.2 around the centre, leaving room
    for the drop shadow.
*/
struct KnobGeometry
{
    float centreX;
    float centreY;
    float diameter;
    float startDegrees;
    float endDegrees;
};
