/*
 * Declares the cartoon pass with two tunable floats on top of the texel-step uniforms it inherits.
 * The edge threshold defaults to 0.2 and the quantisation level count to 5, and both are sent as
 * float uniforms.
 */
#pragma once

#include "rezuraviziz/engine/TextureMapping3x3Program.h"

// A cartoon look: strong edges drawn black, colours quantised to a few levels.
class ToonProgram : public TextureMapping3x3Program {
public:
    static std::shared_ptr<ToonProgram> programWithResolution(QSize resolution);

    float threshold() const { return m_threshold; }
    void setThreshold(float threshold) { m_threshold = threshold; }
    float quantizationLevels() const { return m_quantizationLevels; }
    void setQuantizationLevels(float levels) { m_quantizationLevels = levels; }

    QStringList uniformNames() const override;

protected:
    explicit ToonProgram(QSize resolution);
    void setupUniforms(const gpu::Program& program) override;

private:
    float m_threshold = 0.2f;
    float m_quantizationLevels = 5.0f;
};
