attribute vec4 position;
attribute vec2 inputTextureCoordinate;

uniform float texelWidth;
uniform float texelHeight;

varying vec2 textureCoordinate;
varying vec2 leftTextureCoordinate;
varying vec2 rightTextureCoordinate;
varying vec2 topTextureCoordinate;
varying vec2 topLeftTextureCoordinate;
varying vec2 topRightTextureCoordinate;
varying vec2 bottomTextureCoordinate;
varying vec2 bottomLeftTextureCoordinate;
varying vec2 bottomRightTextureCoordinate;

void main()
{
    gl_Position = position;
    vec2 across = vec2(texelWidth, 0.0);
    vec2 down = vec2(0.0, texelHeight);
    textureCoordinate = inputTextureCoordinate;
    leftTextureCoordinate = inputTextureCoordinate - across;
    rightTextureCoordinate = inputTextureCoordinate + across;
    topTextureCoordinate = inputTextureCoordinate - down;
    topLeftTextureCoordinate = inputTextureCoordinate - down - across;
    topRightTextureCoordinate = inputTextureCoordinate - down + across;
    bottomTextureCoordinate = inputTextureCoordinate + down;
    bottomLeftTextureCoordinate = inputTextureCoordinate + down - across;
    bottomRightTextureCoordinate = inputTextureCoordinate + down + across;
}
