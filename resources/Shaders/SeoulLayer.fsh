#include "Colour.glsl"

varying vec2 textureCoordinate;
uniform sampler2D videoFrame;

// A soft pink wash laid over the picture.
void main()
{
    vec4 texel = texture2D(videoFrame, textureCoordinate);
    vec3 c = toRGB(texel);
    gl_FragColor = toTexel(mix(c, softLight(c, vec3(1.0, 0.82, 0.86)), 0.45), texel.a);
}
