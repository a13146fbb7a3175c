#include "Colour.glsl"

varying vec2 textureCoordinate;
uniform sampler2D videoFrame;

// Sun-drenched colour: richer saturation and brighter mid-tones.
void main()
{
    vec4 texel = texture2D(videoFrame, textureCoordinate);
    vec3 hsv = rgbToHsv(toRGB(texel));
    hsv.y = clamp(hsv.y * 1.3, 0.0, 1.0);
    hsv.z = pow(hsv.z, 0.9);
    gl_FragColor = toTexel(hsvToRgb(hsv), texel.a);
}
