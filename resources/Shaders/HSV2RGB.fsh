#include "Colour.glsl"

varying vec2 textureCoordinate;
uniform sampler2D videoFrame;

void main()
{
    vec4 texel = texture2D(videoFrame, textureCoordinate);
    gl_FragColor = toTexel(hsvToRgb(texel.rgb), texel.a);
}
