#include "Colour.glsl"

varying vec2 textureCoordinate;
uniform sampler2D videoFrame;

void main()
{
    vec4 texel = texture2D(videoFrame, textureCoordinate);
    vec3 c = toRGB(texel);
    vec3 toned = vec3(dot(c, vec3(0.393, 0.769, 0.189)),
                      dot(c, vec3(0.349, 0.686, 0.168)),
                      dot(c, vec3(0.272, 0.534, 0.131)));
    gl_FragColor = toTexel(toned, texel.a);
}
