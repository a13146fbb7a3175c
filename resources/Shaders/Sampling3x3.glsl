varying vec2 textureCoordinate;
varying vec2 leftTextureCoordinate;
varying vec2 rightTextureCoordinate;
varying vec2 topTextureCoordinate;
varying vec2 topLeftTextureCoordinate;
varying vec2 topRightTextureCoordinate;
varying vec2 bottomTextureCoordinate;
varying vec2 bottomLeftTextureCoordinate;
varying vec2 bottomRightTextureCoordinate;

uniform sampler2D videoFrame;

float brightnessAt(vec2 position)
{
    return luminance(toRGB(texture2D(videoFrame, position)));
}

// The Sobel gradient of the brightness around the current pixel.
vec2 sobelGradient()
{
    float topLeft = brightnessAt(topLeftTextureCoordinate);
    float top = brightnessAt(topTextureCoordinate);
    float topRight = brightnessAt(topRightTextureCoordinate);
    float left = brightnessAt(leftTextureCoordinate);
    float right = brightnessAt(rightTextureCoordinate);
    float bottomLeft = brightnessAt(bottomLeftTextureCoordinate);
    float bottom = brightnessAt(bottomTextureCoordinate);
    float bottomRight = brightnessAt(bottomRightTextureCoordinate);
    float across = topRight + 2.0 * right + bottomRight - topLeft - 2.0 * left - bottomLeft;
    float down = bottomLeft + 2.0 * bottom + bottomRight - topLeft - 2.0 * top - topRight;
    return vec2(across, down);
}
