#include "Colour.glsl"

varying vec2 textureCoordinate;
uniform sampler2D videoFrame;

// Livelier colour with hues nudged towards warm.
void main()
{
    vec4 texel = texture2D(videoFrame, textureCoordinate);
    vec3 hsv = rgbToHsv(toRGB(texel));
    hsv.x = fract(hsv.x - 0.01 + 1.0);
    hsv.y = clamp(hsv.y * 1.25, 0.0, 1.0);
    gl_FragColor = toTexel(hsvToRgb(hsv), texel.a);
}
