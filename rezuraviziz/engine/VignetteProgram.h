#pragma once

#include "rezuraviziz/engine/ShaderProgram.h"

// Darkens towards the corners: the shade begins at vignetteStart and is complete at vignetteEnd (distances
// from the centre in texture units, 0.5 to the middle of an edge), scaled by darkenFactor.
class VignetteProgram : public ShaderProgram {
public:
    static std::shared_ptr<VignetteProgram> programWithResolution(QSize resolution);

    float vignetteStart() const { return m_vignetteStart; }
    void setVignetteStart(float start) { m_vignetteStart = start; }
    float vignetteEnd() const { return m_vignetteEnd; }
    void setVignetteEnd(float end) { m_vignetteEnd = end; }
    float darkenFactor() const { return m_darkenFactor; }
    void setDarkenFactor(float factor) { m_darkenFactor = factor; }

    QStringList uniformNames() const override;

protected:
    explicit VignetteProgram(QSize resolution);
    void setupUniforms(const gpu::Program& program) override;

private:
    float m_vignetteStart = 0.3f;
    float m_vignetteEnd = 1.0f;
    float m_darkenFactor = 1.0f;
};
