/*
 * Builds the homography warp pass on top of ShaderProgram. setHomography keeps the matrix and,
 * when it can be inverted, its inverse. setupUniforms uploads that inverse with the resolution and
 * its reciprocals. invert computes the adjugate divided by the determinant and refuses a zero or
 * non-finite result, so m_inverse holds the last invertible matrix or the identity.
 */
#include "rezuraviziz/engine/HomographyProgram.h"

#include "platform/gpu/Program.h"

#include <cmath>

std::shared_ptr<HomographyProgram> HomographyProgram::programWithResolution(QSize resolution)
{
    return std::shared_ptr<HomographyProgram>(new HomographyProgram(resolution));
}

HomographyProgram::HomographyProgram(QSize resolution)
    : ShaderProgram(QStringLiteral("Homography"), QStringLiteral("Homography"), resolution)
{
}

void HomographyProgram::setHomography(const Matrix& homography)
{
    m_homography = homography;
    // m_homography is replaced even when inversion fails, so homography() can report a matrix
    // other than the one the shader is given.
    if (const std::optional<Matrix> inverse = invert(homography))
        m_inverse = *inverse;
}

std::optional<HomographyProgram::Matrix> HomographyProgram::invert(const Matrix& m)
{
    // The determinant is taken in single precision, so a matrix that is singular in floats counts as singular.
    const float determinant = float(m[0] * m[4] * m[8] + m[1] * m[5] * m[6] + m[2] * m[3] * m[7]
                                    - m[0] * m[5] * m[7] - m[8] * m[1] * m[3] - m[6] * m[4] * m[2]);
    if (determinant == 0.0f || !std::isfinite(determinant))
        return std::nullopt;
    // Each entry is a cofactor, transposed, so row i, column j holds the cofactor of m at row j,
    // column i. For the identity, the diagonal is 1 and the rest 0, and with determinant 1 the
    // identity comes back.
    const Matrix adjugate{
        m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
        m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
        m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3],
    };
    Matrix inverse;
    for (std::size_t i = 0; i < inverse.size(); ++i) {
        // A nonzero but tiny determinant can still push an entry to infinity, and the finiteness
        // check turns that into no inverse.
        inverse[i] = adjugate[i] / double(determinant);
        if (!std::isfinite(inverse[i]))
            return std::nullopt;
    }
    return inverse;
}

QStringList HomographyProgram::uniformNames() const
{
    return ShaderProgram::uniformNames() + QStringList{QStringLiteral("width"), QStringLiteral("height"),
                                                       QStringLiteral("invWidth"), QStringLiteral("invHeight"),
                                                       QStringLiteral("transformMatrix")};
}

void HomographyProgram::setupUniforms(const gpu::Program& program)
{
    ShaderProgram::setupUniforms(program);
    // The values are narrowed from double to GLfloat because glUniformMatrix3fv takes
    // single-precision values.
    GLfloat matrix[9];
    for (int i = 0; i < 9; ++i)
        matrix[i] = GLfloat(m_inverse[std::size_t(i)]);
    // Uploaded row by row without transposing: the shader's columns are the inverse's rows.
    glUniformMatrix3fv(program.uniform(QStringLiteral("transformMatrix")), 1, GL_FALSE, matrix);
    const float width = float(resolution().width());
    const float height = float(resolution().height());
    glUniform1f(program.uniform(QStringLiteral("width")), width);
    glUniform1f(program.uniform(QStringLiteral("height")), height);
    // With a zero width or height, the reciprocal is an IEEE infinity, since 1.0f / 0 is not
    // checked.
    glUniform1f(program.uniform(QStringLiteral("invWidth")), 1.0f / width);
    glUniform1f(program.uniform(QStringLiteral("invHeight")), 1.0f / height);
}
