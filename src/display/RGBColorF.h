#pragma once
// The float colour forms of the drawing code and every conversion between
// the colour forms (the integer ones are in foundation/RGBColor.h). A high
// byte is a 16-bit channel shifted right by 8; a byte times 257 widens it
// back, exactly.

#include <string>

#include "foundation/RGBColor.h"

// Four floats from 0 to 1, alpha first.
struct RGBColorF {
    float alpha = 1.0f;
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
};

// All sixteen bytes equal.
bool operator==(const RGBColorF& a, const RGBColorF& b);

// Hue in degrees (0 <= h < 360), the others from 0 to 1.
struct HSVColorF {
    float hue = 0.0f;
    float saturation = 0.0f;
    float value = 0.0f;
    float alpha = 1.0f;
};

struct HSLColorF {
    float hue = 0.0f;
    float saturation = 0.0f;
    float lightness = 0.0f;
    float alpha = 1.0f;
};

// 48 bits to 32: alpha 255, the high bytes.
RGBColor32 RGBConvert48to32(const RGBColor& c);
PlatColor32 RGBConvert48toPlat(const RGBColor& c);
// 32 bits to 48: each byte times 257, alpha dropped.
RGBColor RGBConvert32to48(const RGBColor32& c);
RGBColor RGBConvertPlatTo48(const PlatColor32& c);
// The four bytes reversed.
PlatColor32 RGBConvert32ToPlat(const RGBColor32& c);

// Each byte / 255 into the same channel.
RGBColorF RGBConvert32toF(const RGBColor32& c);
RGBColorF RGBConvert32toF(const PlatColor32& c);
// Each channel truncated from channel x 255, without clamping: a channel
// outside 0-1 wraps.
void RGBConvertFto32(const RGBColorF& f, RGBColor32* out);
void RGBConvertFto32(const RGBColorF& f, PlatColor32* out);
// Alpha 1; each channel / 65535.
RGBColorF RGBConvert48toF(const RGBColor& c);
// Each channel clamped to 0-1, then truncated from x 65535 in double.
RGBColor RGBConvertFto48(const RGBColorF& f);
void RGBClampF(RGBColorF* f);

// 0xAARRGGBB into memory order; a plain 0xRRGGBB has alpha 0.
RGBColor32 RGBConvertHexTo32(UInt32 hex);
RGBColor RGBConvertHexTo48(UInt32 hex);
UInt32 RGBConvert32ToHex(const RGBColor32& c);
// 0xFFRRGGBB of the high bytes.
UInt32 RGBConvert48ToHex(const RGBColor& c);
// Eight lower-case digits, "ff" first.
std::string RGBConvert48ToHexStr(const RGBColor& c);
// "#" and eight upper-case digits of alpha, red, green, blue.
std::string RGBConvertFtoHexStr(const RGBColorF& f);
// Not provided: an assertion, and all channels 0.
RGBColorF RGBConvertHexStrToF(const std::string& text);

// The 12-bit colour of CD+G: alpha always 15.
RGBColor12 RGBConvert48to12(const RGBColor& c);
// Each 4-bit value v widens to v x 0x1111.
RGBColor RGBConvert12to48(RGBColor12 c);
// Through 12 bits and back: each channel becomes (channel >> 12) x 0x1111.
RGBColor RoundTripThru12(const RGBColor& c);

RGBColorF RGBColorF_FromFloat(float red, float green, float blue, float alpha);
// Exactly alpha 1 and no colour.
bool RGBColorF_IsBlack(const RGBColorF& f);
// All four channels exactly 1.
RGBColorF RGBColorF_White();

// Alpha is carried over both ways.
HSVColorF RGBConvertToHSV(const RGBColorF& f);
RGBColorF RGBConvertFromHSV(const HSVColorF& hsv);
HSLColorF RGBConvertToHSL(const RGBColorF& f);
RGBColorF RGBConvertFromHSL(const HSLColorF& hsl);
// Amount below 0 darkens (HSV value times 1 + amount), above 0 lightens
// (HSL lightness moved that share of the way to white); alpha unchanged.
RGBColorF LightenColor(const RGBColorF& c, float amount);

float max3(float a, float b, float c);
float min3(float a, float b, float c);
