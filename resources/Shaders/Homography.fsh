#include "Colour.glsl"

varying vec2 textureCoordinate;
uniform sampler2D videoFrame;
uniform mat3 transformMatrix;
uniform float width;
uniform float height;
uniform float invWidth;
uniform float invHeight;

// Each output pixel takes the frame's colour where the inverse homography puts it. The matrix works on pixel
// coordinates whose pixel centres are whole numbers; its columns are the inverse's rows, hence the row vector.
void main()
{
    vec3 pixel = vec3(textureCoordinate.x * width - 0.5, textureCoordinate.y * height - 0.5, 1.0);
    vec3 source = pixel * transformMatrix;
    vec2 position = source.xy / source.z + 0.5;
    gl_FragColor = texture2D(videoFrame, position * vec2(invWidth, invHeight));
}
