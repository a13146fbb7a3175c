#include "Colour.glsl"
#include "Sampling3x3.glsl"

uniform float threshold;
uniform float quantizationLevels;

// Colours fall to a few levels and edges stronger than the threshold are drawn black.
void main()
{
    vec4 texel = texture2D(videoFrame, textureCoordinate);
    vec3 posterised = floor(toRGB(texel) * quantizationLevels + 0.5) / quantizationLevels;
    float edge = step(threshold, length(sobelGradient()));
    gl_FragColor = toTexel(posterised * (1.0 - edge), texel.a);
}
