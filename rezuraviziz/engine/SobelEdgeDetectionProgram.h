#pragma once

#include "rezuraviziz/engine/TextureMapping3x3Program.h"

// Sobel edge magnitude of the brightness; inverted it draws dark edges on white.
class SobelEdgeDetectionProgram : public TextureMapping3x3Program {
public:
    static std::shared_ptr<SobelEdgeDetectionProgram> programWithResolution(QSize resolution);

    bool invertColors() const { return m_invertColors; }
    void setInvertColors(bool invert) { m_invertColors = invert; }

    QStringList uniformNames() const override;

protected:
    explicit SobelEdgeDetectionProgram(QSize resolution);
    void setupUniforms(const gpu::Program& program) override;

private:
    bool m_invertColors = false;
};
