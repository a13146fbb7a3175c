#include "Colour.glsl"

varying vec2 textureCoordinate;
uniform sampler2D videoFrame;

// A warm, slightly burnt print with a glowing centre.
void main()
{
    vec4 texel = texture2D(videoFrame, textureCoordinate);
    vec3 c = toRGB(texel);
    vec3 warm = c * vec3(1.06, 0.94, 0.78) + vec3(0.07, 0.03, 0.0);
    float glow = 1.0 - smoothstep(0.0, 0.7, length(textureCoordinate - 0.5));
    vec3 lit = softLight(clamp(warm, 0.0, 1.0), vec3(1.0, 0.78, 0.5));
    gl_FragColor = toTexel(mix(warm, lit, 0.6 * glow), texel.a);
}
