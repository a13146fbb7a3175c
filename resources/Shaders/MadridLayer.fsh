#include "Colour.glsl"

varying vec2 textureCoordinate;
uniform sampler2D videoFrame;

// A golden late-afternoon wash laid over the picture.
void main()
{
    vec4 texel = texture2D(videoFrame, textureCoordinate);
    vec3 c = toRGB(texel);
    gl_FragColor = toTexel(mix(c, softLight(c, vec3(1.0, 0.78, 0.45)), 0.4), texel.a);
}
