#include "Colour.glsl"

varying vec2 textureCoordinate;
uniform sampler2D videoFrame;

// Cross-processed film: hard contrast in red and green, flattened blue, so shadows go cool and highlights go
// warm yellow.
void main()
{
    vec4 texel = texture2D(videoFrame, textureCoordinate);
    vec3 c = toRGB(texel);
    vec3 contrast = c * c * (3.0 - 2.0 * c);
    vec3 crossed = vec3(mix(c.r, contrast.r, 0.85), mix(c.g, contrast.g, 0.55), 0.14 + c.b * 0.72);
    vec3 hsv = rgbToHsv(crossed);
    hsv.y = clamp(hsv.y * 1.15, 0.0, 1.0);
    gl_FragColor = toTexel(hsvToRgb(hsv), texel.a);
}
