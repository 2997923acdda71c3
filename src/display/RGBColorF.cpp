/*
 * Converts colours between the 48-bit, 32-bit, platform byte-order, 12-bit, hex and float forms,
 * and between float RGB and HSV or HSL. Narrowing keeps high bytes or nibbles, and widening
 * repeats them so the round trip is exact. Float to integer goes through small local helpers:
 * bytes wrap and 16-bit channels clamp. LightenColor combines the two colour models, using HSV to
 * darken and HSL to lighten.
 */
#include "display/RGBColorF.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/AssertAlert.h"

namespace {

UInt8 HighByte(UInt16 channel) {
    return UInt8(channel >> 8);
}

UInt16 Widen(UInt8 byte) {
    // Times 257 repeats the byte in both halves: 0xAB becomes 0xABAB, so HighByte gives the byte
    // back.
    return UInt16(byte * 257);
}

// trunc(channel x 255) kept to its low byte, as an unclamped store into a
// byte does; values no integer holds give 0 rather than undefined behaviour.
UInt8 FloatToByte(float channel) {
    const double scaled = std::trunc(double(channel) * 255.0);
    if (!(scaled > -2147483648.0 && scaled < 2147483648.0)) return 0;
    return UInt8(static_cast<unsigned>(static_cast<int>(scaled)));
}

UInt16 FloatTo16(float channel) {
    // A NaN would pass through std::clamp unchanged, so it maps to 0 before the conversion.
    if (std::isnan(channel)) return 0;
    const double clamped = std::clamp(double(channel), 0.0, 1.0);
    // Example: 0.5 gives trunc(32767.5) = 32767.
    return UInt16(std::trunc(clamped * 65535.0));
}

float ByteToFloat(UInt8 byte) {
    return float(byte) / 255.0f;
}

} // namespace

bool operator==(const RGBColorF& a, const RGBColorF& b) {
    // Compares raw bytes, so 0.0 and -0.0 differ while two NaNs with the same bits compare equal.
    return std::memcmp(&a, &b, sizeof(RGBColorF)) == 0;
}

RGBColor32 RGBConvert48to32(const RGBColor& c) {
    // HighByte only truncates: 0x80FF becomes 0x80 and is never rounded up.
    return RGBColor32{255, HighByte(c.red), HighByte(c.green), HighByte(c.blue)};
}

PlatColor32 RGBConvert48toPlat(const RGBColor& c) {
    // PlatColor32 lists blue first, so the same bytes go in reverse order, with alpha 255 as in
    // the RGBColor32 form.
    return PlatColor32{HighByte(c.blue), HighByte(c.green), HighByte(c.red), 255};
}

RGBColor RGBConvert32to48(const RGBColor32& c) {
    return RGBColor{Widen(c.red), Widen(c.green), Widen(c.blue)};
}

RGBColor RGBConvertPlatTo48(const PlatColor32& c) {
    return RGBColor{Widen(c.red), Widen(c.green), Widen(c.blue)};
}

PlatColor32 RGBConvert32ToPlat(const RGBColor32& c) {
    return PlatColor32{c.blue, c.green, c.red, c.alpha};
}

RGBColorF RGBConvert32toF(const RGBColor32& c) {
    return RGBColorF{ByteToFloat(c.alpha), ByteToFloat(c.red), ByteToFloat(c.green), ByteToFloat(c.blue)};
}

RGBColorF RGBConvert32toF(const PlatColor32& c) {
    return RGBColorF{ByteToFloat(c.alpha), ByteToFloat(c.red), ByteToFloat(c.green), ByteToFloat(c.blue)};
}

void RGBConvertFto32(const RGBColorF& f, RGBColor32* out) {
    *out = RGBColor32{FloatToByte(f.alpha), FloatToByte(f.red), FloatToByte(f.green), FloatToByte(f.blue)};
}

void RGBConvertFto32(const RGBColorF& f, PlatColor32* out) {
    *out = PlatColor32{FloatToByte(f.blue), FloatToByte(f.green), FloatToByte(f.red), FloatToByte(f.alpha)};
}

RGBColorF RGBConvert48toF(const RGBColor& c) {
    return RGBColorF{1.0f, float(c.red) / 65535.0f, float(c.green) / 65535.0f, float(c.blue) / 65535.0f};
}

RGBColor RGBConvertFto48(const RGBColorF& f) {
    return RGBColor{FloatTo16(f.red), FloatTo16(f.green), FloatTo16(f.blue)};
}

void RGBClampF(RGBColorF* f) {
    // Alpha is clamped too; a NaN channel stays NaN, because std::clamp returns its argument when
    // no comparison holds.
    for (float* channel : {&f->alpha, &f->red, &f->green, &f->blue})
        *channel = std::clamp(*channel, 0.0f, 1.0f);
}

RGBColor32 RGBConvertHexTo32(UInt32 hex) {
    // Example: 0x80FF0000 gives alpha 0x80, red 0xFF, and green and blue 0.
    return RGBColor32{UInt8(hex >> 24), UInt8(hex >> 16), UInt8(hex >> 8), UInt8(hex)};
}

RGBColor RGBConvertHexTo48(UInt32 hex) {
    return RGBConvert32to48(RGBConvertHexTo32(hex));
}

UInt32 RGBConvert32ToHex(const RGBColor32& c) {
    return UInt32(c.alpha) << 24 | UInt32(c.red) << 16 | UInt32(c.green) << 8 | UInt32(c.blue);
}

UInt32 RGBConvert48ToHex(const RGBColor& c) {
    return RGBConvert32ToHex(RGBConvert48to32(c));
}

std::string RGBConvert48ToHexStr(const RGBColor& c) {
    char text[9];
    // Nine bytes hold the eight digits and the terminator.
    std::snprintf(text, sizeof text, "%08x", unsigned(RGBConvert48ToHex(c)));
    return text;
}

std::string RGBConvertFtoHexStr(const RGBColorF& f) {
    RGBColor32 c;
    RGBConvertFto32(f, &c);
    // Ten bytes make room for the leading "#" as well.
    char text[10];
    std::snprintf(text, sizeof text, "#%08X", unsigned(RGBConvert32ToHex(c)));
    return text;
}

RGBColorF RGBConvertHexStrToF(const std::string&) {
    AssertAlert("0", __FILE__, __LINE__, true);
    return RGBColorF{0.0f, 0.0f, 0.0f, 0.0f};
}

RGBColor12 RGBConvert48to12(const RGBColor& c) {
    // Keeps the top nibble of each channel: red 0xABCD contributes 0xA at bits 8 to 11, and 0xF000
    // fills the top nibble.
    return RGBColor12(0xF000 | (c.red >> 12) << 8 | (c.green >> 12) << 4 | (c.blue >> 12));
}

RGBColor RGBConvert12to48(RGBColor12 c) {
    // v x 0x1111 repeats the nibble four times, so 0xA becomes 0xAAAA and 15 becomes 0xFFFF.
    return RGBColor{UInt16(((c >> 8) & 15) * 0x1111), UInt16(((c >> 4) & 15) * 0x1111),
                    UInt16((c & 15) * 0x1111)};
}

RGBColor RoundTripThru12(const RGBColor& c) {
    return RGBConvert12to48(RGBConvert48to12(c));
}

RGBColorF RGBColorF_FromFloat(float red, float green, float blue, float alpha) {
    // The arguments are reordered into the struct's alpha-first field order.
    return RGBColorF{alpha, red, green, blue};
}

bool RGBColorF_IsBlack(const RGBColorF& f) {
    return f.alpha == 1.0f && f.red == 0.0f && f.green == 0.0f && f.blue == 0.0f;
}

RGBColorF RGBColorF_White() {
    return RGBColorF{1.0f, 1.0f, 1.0f, 1.0f};
}

float max3(float a, float b, float c) {
    return std::max(a, std::max(b, c));
}

float min3(float a, float b, float c) {
    return std::min(a, std::min(b, c));
}

HSVColorF RGBConvertToHSV(const RGBColorF& f) {
    HSVColorF out;
    out.alpha = f.alpha;
    const float max = max3(f.red, f.green, f.blue);
    const float min = min3(f.red, f.green, f.blue);
    // With max 0 the colour is black, and hue, saturation and value all stay 0, which also avoids
    // dividing by max.
    if (max == 0.0f) return out;
    out.value = max;
    const float delta = max - min;
    out.saturation = delta / max;
    // A grey has no hue, so the hue stays 0.
    if (out.saturation == 0.0f) return out;
    float h = 0.0f;
    // The three tests are not exclusive, so the last channel equal to max wins; red = green = 1
    // with blue 0 uses the green formula, (0 - 1) / 1 + 2 = 1, that is 60 degrees, the same result
    // red's formula gives.
    if (f.red == max) h = (f.green - f.blue) / delta;
    if (f.green == max) h = (f.blue - f.red) / delta + 2.0f;
    if (f.blue == max) h = (f.red - f.green) / delta + 4.0f;
    h *= 60.0f;
    // A red maximum with blue above green gives a negative angle: -30 becomes 330.
    if (h < 0.0f) h += 360.0f;
    out.hue = h;
    return out;
}

RGBColorF RGBConvertFromHSV(const HSVColorF& hsv) {
    RGBColorF out{hsv.alpha, 0.0f, 0.0f, 0.0f};
    const float s = hsv.saturation, v = hsv.value;
    float h = hsv.hue;
    // This sets a grey of value v; with s 0, p, q and u below also equal v, so sector 0 writes the
    // same grey.
    if (h == 0.0f && s == 0.0f) out.red = out.green = out.blue = v;
    // A NaN or infinite hue returns alpha with black channels, or the grey set above.
    if (!std::isfinite(h)) return out;
    while (h >= 360.0f && h < 360.0f * 64.0f) h -= 360.0f;
    if (h >= 360.0f) h = std::fmod(h, 360.0f);
    // 0.016666668 is 1/60 in float, so t is the sector: hue 150 gives t of about 2.5, so i is 2
    // and frac about 0.5.
    const float t = h * 0.016666668f;
    // A hue of -60 or less has no sector: the result keeps its channels.
    if (t <= -1.0f) return out;
    // int truncates towards zero, so a hue between -60 and 0 takes sector 0 with a negative frac.
    const int i = int(t);
    const float frac = t - float(i);
    const float p = (1.0f - s) * v;
    const float q = (1.0f - s * frac) * v;
    const float u = (1.0f - (1.0f - frac) * s) * v;
    // Example: hue 150, s 1 and v 1 give p 0 and u 0.5, so sector 2 yields red 0, green 1, blue
    // 0.5.
    switch (i) {
    case 0:
        out.red = v, out.green = u, out.blue = p;
        break;
    case 1:
        out.red = q, out.green = v, out.blue = p;
        break;
    case 2:
        out.red = p, out.green = v, out.blue = u;
        break;
    case 3:
        out.red = p, out.green = q, out.blue = v;
        break;
    case 4:
        out.red = u, out.green = p, out.blue = v;
        break;
    case 5:
        out.red = v, out.green = p, out.blue = q;
        break;
    default:
        break;
    }
    return out;
}

HSLColorF RGBConvertToHSL(const RGBColorF& f) {
    HSLColorF out;
    out.alpha = f.alpha;
    const float max = max3(f.red, f.green, f.blue);
    const float min = min3(f.red, f.green, f.blue);
    out.lightness = (max + min) / 2.0f;
    const float delta = max - min;
    // A grey returns hue and saturation 0 with lightness equal to the channel value.
    if (delta == 0.0f) return out;
    // Above a lightness of one half, the code divides by the distance to white, which keeps
    // saturation within 0 to 1 for channels within 0 to 1.
    out.saturation = out.lightness <= 0.5f ? delta / (max + min) : delta / (2.0f - max - min);
    float h;
    // The hue is worked out in turns from 0 to 1 and scaled to degrees at the end.
    if (f.red == max)
        h = (f.green - f.blue) / 6.0f / delta;
    else if (f.green == max)
        h = (f.blue - f.red) / 6.0f / delta + 1.0f / 3.0f;
    else
        h = (f.red - f.green) / 6.0f / delta + 2.0f / 3.0f;
    if (h < 0.0f) h += 1.0f;
    if (h > 1.0f) h -= 1.0f;
    out.hue = h * 360.0f;
    return out;
}

namespace {

// A ramp over one turn: it rises from p to q over the first sixth, holds q up to one half, falls
// back to p by two thirds, and then stays at p.
float HueToChannel(float p, float q, float t) {
    if (t < 0.0f) t += 1.0f;
    if (t > 1.0f) t -= 1.0f;
    if (6.0f * t < 1.0f) return p + (q - p) * 6.0f * t;
    if (2.0f * t < 1.0f) return q;
    if (3.0f * t < 2.0f) return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
    return p;
}

} // namespace

RGBColorF RGBConvertFromHSL(const HSLColorF& hsl) {
    RGBColorF out{hsl.alpha, hsl.lightness, hsl.lightness, hsl.lightness};
    const float s = hsl.saturation, l = hsl.lightness;
    if (s == 0.0f) return out;
    // q is the upper channel level and p = 2l - q the lower one, symmetric about the lightness.
    const float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
    const float p = 2.0f * l - q;
    const float k = hsl.hue / 360.0f;
    // Red and blue sample the ramp a third of a turn on either side of green; HueToChannel wraps
    // the shifted hue back into 0 to 1.
    out.red = HueToChannel(p, q, k + 1.0f / 3.0f);
    out.green = HueToChannel(p, q, k);
    out.blue = HueToChannel(p, q, k - 1.0f / 3.0f);
    return out;
}

RGBColorF LightenColor(const RGBColorF& c, float amount) {
    if (amount == 0.0f) return c;
    RGBColorF out;
    if (amount < 0.0f) {
        HSVColorF hsv = RGBConvertToHSV(c);
        // Example: amount -0.25 scales the value by 0.75, so pure red 1, 0, 0 becomes 0.75, 0, 0.
        hsv.value *= 1.0f + amount;
        out = RGBConvertFromHSV(hsv);
    } else {
        HSLColorF hsl = RGBConvertToHSL(c);
        // Example: lightness 0.5 with amount 0.5 becomes 0.5 + 0.5 x 0.5 = 0.75.
        hsl.lightness += amount * (1.0f - hsl.lightness);
        out = RGBConvertFromHSL(hsl);
    }
    out.alpha = c.alpha;
    return out;
}
