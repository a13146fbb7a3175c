#pragma once

#include <QImage>
#include <QPointF>

#include <memory>

// Estimates the translation between two square images by phase correlation. One instance per thread.
class Stabilization {
public:
    static std::shared_ptr<Stabilization> stabilization();

    // Prepares for images of 2^log2n x 2^log2n pixels; a side above 4096 pixels is refused (not started).
    void startStabilization(int log2n);
    void endStabilization();
    bool isStarted() const { return m_started; }

    int log2n() const { return m_log2n; }
    int n() const { return m_n; }
    int dims() const { return m_dims; }
    int nOver2() const { return m_nOver2; }

    // When on, every forward transform is checked against its inverse and the round-trip error logged.
    bool debugMode() const { return m_debugMode; }
    void setDebugMode(bool debugMode) { m_debugMode = debugMode; }

    // The shift of the second image against the first, from the brightness of each image's top-left n x n
    // pixels (a smaller image is padded with black). The confidence is the correlation peak; the matrix
    // indices are the peak's row and column. (0, 0) with confidence 0 when not started or nothing correlates.
    QPointF phaseCorrelationForImage(const QImage& first, const QImage& second, float* outConfidence = nullptr,
                                     QPointF* outMatrixIndices = nullptr) const;

private:
    Stabilization() = default;

    int m_log2n = 0;
    int m_n = 0;
    int m_dims = 0;
    int m_nOver2 = 0;
    bool m_started = false;
    bool m_debugMode = true;
};
