#include "Colour.glsl"

varying vec2 textureCoordinate;
uniform sampler2D videoFrame;

// Quiet colour for a rainy look: less saturation, hues nudged towards teal, soft highlights.
void main()
{
    vec4 texel = texture2D(videoFrame, textureCoordinate);
    vec3 hsv = rgbToHsv(toRGB(texel));
    hsv.x = fract(hsv.x + 0.015);
    hsv.y *= 0.7;
    hsv.z = hsv.z * 0.92 + 0.03;
    gl_FragColor = toTexel(hsvToRgb(hsv), texel.a);
}
