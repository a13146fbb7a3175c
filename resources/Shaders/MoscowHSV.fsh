#include "Colour.glsl"

varying vec2 textureCoordinate;
uniform sampler2D videoFrame;

// Cold, faded colour: much less saturation and lifted shadows.
void main()
{
    vec4 texel = texture2D(videoFrame, textureCoordinate);
    vec3 hsv = rgbToHsv(toRGB(texel));
    hsv.y *= 0.62;
    hsv.z = 0.05 + hsv.z * 0.95;
    gl_FragColor = toTexel(hsvToRgb(hsv), texel.a);
}
