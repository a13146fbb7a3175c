#include "Colour.glsl"

varying vec2 textureCoordinate;
uniform sampler2D videoFrame;

// A cool, faded winter morning: softened colour, lifted shadows, blue-grey tint.
void main()
{
    vec4 texel = texture2D(videoFrame, textureCoordinate);
    vec3 c = toRGB(texel);
    vec3 faded = mix(c, vec3(luminance(c)), 0.3) * 0.84 + vec3(0.06, 0.09, 0.13);
    gl_FragColor = toTexel(faded, texel.a);
}
