#pragma once
// A colour of the drawing code: four floats from 0 to 1.

struct RGBColorF {
    float alpha = 1.0f;
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
};
