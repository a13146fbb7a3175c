#include "Colour.glsl"

varying vec2 textureCoordinate;
uniform sampler2D videoFrame;
uniform sampler2D toneCurveTexture;

// Each component looks itself up in the same component of the 256-texel table, at the centre of texel v.
void main()
{
    vec4 texel = texture2D(videoFrame, textureCoordinate);
    vec3 position = (texel.rgb * 255.0 + 0.5) / 256.0;
    gl_FragColor = vec4(texture2D(toneCurveTexture, vec2(position.r, 0.5)).r,
                        texture2D(toneCurveTexture, vec2(position.g, 0.5)).g,
                        texture2D(toneCurveTexture, vec2(position.b, 0.5)).b,
                        texel.a);
}
