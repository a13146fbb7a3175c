#include "Colour.glsl"

varying vec2 textureCoordinate;
uniform sampler2D videoFrame;

// Film exposed through its base: everything in reds, oranges and yellows by brightness.
void main()
{
    vec4 texel = texture2D(videoFrame, textureCoordinate);
    float grey = luminance(toRGB(texel));
    vec3 red = vec3(min(1.0, grey * 1.5), grey * grey * 1.15, grey * grey * grey * 0.55);
    gl_FragColor = toTexel(red, texel.a);
}
