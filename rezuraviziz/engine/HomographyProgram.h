#pragma once

#include "rezuraviziz/engine/ShaderProgram.h"

#include <array>
#include <optional>

// The projective warp of the stabiliser: every output pixel takes the frame's colour at the inverse of the
// homography, which maps a frame's pixels onto the anchor's (row-major, pixel centres at whole numbers).
class HomographyProgram : public ShaderProgram {
public:
    using Matrix = std::array<double, 9>;

    static std::shared_ptr<HomographyProgram> programWithResolution(QSize resolution);

    const std::optional<Matrix>& homography() const { return m_homography; }
    // A matrix without an inverse leaves the last invertible one in use (the identity while there was none).
    void setHomography(const Matrix& homography);

    // The inverse the next draw uploads.
    const Matrix& transformMatrix() const { return m_inverse; }

    // The inverse of a row-major 3 × 3 matrix; none when its determinant is zero.
    static std::optional<Matrix> invert(const Matrix& matrix);

    QStringList uniformNames() const override;

protected:
    explicit HomographyProgram(QSize resolution);
    void setupUniforms(const gpu::Program& program) override;

private:
    std::optional<Matrix> m_homography;
    Matrix m_inverse{1, 0, 0, 0, 1, 0, 0, 0, 1};
};
