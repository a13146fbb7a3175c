#include "Colour.glsl"

varying vec2 textureCoordinate;
uniform sampler2D videoFrame;

// Hue, saturation and value go to the first, second and third byte of the pixel; alpha stays.
void main()
{
    vec4 texel = texture2D(videoFrame, textureCoordinate);
    gl_FragColor = vec4(rgbToHsv(toRGB(texel)), texel.a);
}
