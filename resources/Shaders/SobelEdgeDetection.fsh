#include "Colour.glsl"
#include "Sampling3x3.glsl"

uniform int invertColors;

void main()
{
    float magnitude = clamp(length(sobelGradient()), 0.0, 1.0);
    if (invertColors == 1)
        magnitude = 1.0 - magnitude;
    gl_FragColor = vec4(vec3(magnitude), texture2D(videoFrame, textureCoordinate).a);
}
