#include "Colour.glsl"

varying vec2 textureCoordinate;
uniform sampler2D videoFrame;

// A mosaic of 40 by 40 blocks, each the colour at its centre.
void main()
{
    vec2 block = (floor(textureCoordinate * 40.0) + 0.5) / 40.0;
    gl_FragColor = texture2D(videoFrame, block);
}
