#include "Colour.glsl"

varying vec2 textureCoordinate;
uniform sampler2D videoFrame;
uniform float vignetteStart;
uniform float vignetteEnd;
uniform float darkenFactor;

// Distances are in texture units (0.5 to the middle of an edge, about 0.71 to a corner); the shade grows
// smoothly from vignetteStart to vignetteEnd.
void main()
{
    vec4 texel = texture2D(videoFrame, textureCoordinate);
    float distanceFromCentre = length(textureCoordinate - 0.5);
    float shade = smoothstep(vignetteStart, vignetteEnd, distanceFromCentre) * darkenFactor;
    gl_FragColor = vec4(texel.rgb * (1.0 - shade), texel.a);
}
