/*
 * Declares a pass that reads each pixel's neighbours one texel apart. The texel width and height
 * default to the reciprocal of the resolution and can be overridden. Both join the base class's
 * uniform names and are set along with its uniforms.
 */
#pragma once

#include "rezuraviziz/engine/ShaderProgram.h"

// A pass over each pixel's 3 × 3 neighbourhood, sampled one texel apart ("TextureSampling3x3" vertex stage).
class TextureMapping3x3Program : public ShaderProgram {
public:
    static std::shared_ptr<TextureMapping3x3Program> programWithFragmentShader(const QString& fragmentShaderName,
                                                                               QSize resolution);

    float texelWidth() const { return m_texelWidth; }
    float texelHeight() const { return m_texelHeight; }
    void setTexelWidth(float width) { m_texelWidth = width; }
    void setTexelHeight(float height) { m_texelHeight = height; }

    QStringList uniformNames() const override;

protected:
    TextureMapping3x3Program(const QString& fragmentShaderName, QSize resolution);
    void setupUniforms(const gpu::Program& program) override;

private:
    float m_texelWidth;
    float m_texelHeight;
};
