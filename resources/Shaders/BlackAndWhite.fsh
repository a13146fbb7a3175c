#include "Colour.glsl"

varying vec2 textureCoordinate;
uniform sampler2D videoFrame;

// Brightness with a gentle S-curve, the same in every channel.
void main()
{
    vec4 texel = texture2D(videoFrame, textureCoordinate);
    float grey = luminance(toRGB(texel));
    grey = mix(grey, grey * grey * (3.0 - 2.0 * grey), 0.3);
    gl_FragColor = vec4(vec3(grey), texel.a);
}
