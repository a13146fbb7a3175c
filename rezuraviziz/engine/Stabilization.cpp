/*
 * Estimates the shift between two images by phase correlation with OpenCV. startStabilization must
 * come first to fix the square sample size 2^log2n. Before that, or after endStabilization,
 * phaseCorrelationForImage answers (0, 0) with zero confidence. Otherwise each image is reduced to
 * its top-left n x n grey block, transformed, and its normalised cross-power spectrum is inverted.
 * The highest value gives the shift, and its height gives the confidence.
 */
#include "rezuraviziz/engine/Stabilization.h"

#include <QLoggingCategory>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcAligner, "kelmora.engine.aligner")

namespace {

// Allows up to 4096 x 4096 samples; a larger or negative log2n leaves the object stopped.
constexpr int kMaxLog2n = 12;

cv::Mat brightness(const QImage& image, int n)
{
    // Samples outside a smaller image stay zero, so an image narrower or shorter than n is padded,
    // not scaled.
    cv::Mat samples = cv::Mat::zeros(n, n, CV_32F);
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const int width = std::min(n, grey.width()), height = std::min(n, grey.height());
    for (int y = 0; y < height; ++y) {
        const uchar* line = grey.constScanLine(y);
        float* out = samples.ptr<float>(y);
        for (int x = 0; x < width; ++x)
            out[x] = line[x];
    }
    return samples;
}

void logRoundTripError(const cv::Mat& samples, const cv::Mat& spectrum)
{
    cv::Mat back;
    // DFT_SCALE divides by the sample count, so a perfect round trip leaves a zero difference
    // everywhere.
    cv::idft(spectrum, back, cv::DFT_SCALE | cv::DFT_REAL_OUTPUT);
    const cv::Mat difference = samples - back;
    double minError = 0, maxError = 0;
    cv::minMaxLoc(difference, &minError, &maxError);
    // The spread is the root of the mean square of the differences.
    const double count = double(difference.total());
    const double mean = cv::sum(difference)[0] / count;
    const double rootMeanSquare = std::sqrt(difference.dot(difference) / count);
    qCDebug(lcAligner, "Max error: %f  Min error: %f  Mean: %f  Std Dev: %f", maxError, minError, mean, rootMeanSquare);
}

}

std::shared_ptr<Stabilization> Stabilization::stabilization()
{
    return std::shared_ptr<Stabilization>(new Stabilization);
}

void Stabilization::startStabilization(int log2n)
{
    // Resetting first means a rejected log2n leaves the object stopped rather than keeping its
    // previous size.
    endStabilization();
    if (log2n < 0 || log2n > kMaxLog2n)
        return;
    m_log2n = log2n;
    m_n = 1 << log2n;
    m_dims = m_n * m_n;
    // This is half the sample count, not half of n: with n = 8 it is 32.
    m_nOver2 = m_dims / 2;
    m_started = true;
}

void Stabilization::endStabilization()
{
    m_log2n = m_n = m_dims = m_nOver2 = 0;
    m_started = false;
}

QPointF Stabilization::phaseCorrelationForImage(const QImage& first, const QImage& second, float* outConfidence,
                                                QPointF* outMatrixIndices) const
{
    int row = 0, column = 0;
    float peak = 0;
    if (m_started && !first.isNull() && !second.isNull()) {
        const cv::Mat a = brightness(first, m_n), b = brightness(second, m_n);
        cv::Mat fa, fb;
        cv::dft(a, fa, cv::DFT_COMPLEX_OUTPUT);
        cv::dft(b, fb, cv::DFT_COMPLEX_OUTPUT);
        if (m_debugMode) {
            logRoundTripError(a, fa);
            logRoundTripError(b, fb);
        }
        // The normalised cross-power spectrum conj(A) x B, whose inverse peaks at B's shift against A.
        cv::Mat cross;
        // The last argument conjugates fa, so each bin holds B times conj(A).
        cv::mulSpectrums(fb, fa, cross, 0, true);
        for (int y = 0; y < cross.rows; ++y) {
            auto* value = cross.ptr<cv::Vec2f>(y);
            for (int x = 0; x < cross.cols; ++x) {
                const float magnitude = std::hypot(value[x][0], value[x][1]);
                // Dividing by the magnitude keeps only the phase, so for a pure shift the inverse
                // is a sharp peak. Bins of zero magnitude stay zero instead of being divided by
                // zero.
                value[x] = magnitude > 0 ? value[x] / magnitude : cv::Vec2f(0, 0);
            }
        }
        cv::Mat correlation;
        cv::idft(cross, correlation, cv::DFT_SCALE | cv::DFT_REAL_OUTPUT);
        // peak starts at 0, so when no value is positive the answer stays (0, 0) with zero
        // confidence. Among equal values, the first in row order is kept.
        for (int i = 0; i < m_n; ++i) {
            const float* line = correlation.ptr<float>(i);
            for (int j = 0; j < m_n; ++j) {
                if (line[j] > peak) {
                    peak = line[j];
                    row = i;
                    column = j;
                }
            }
        }
    }
    if (outConfidence)
        *outConfidence = peak;
    // The raw indices are stored row first, while the returned point has the column as x.
    if (outMatrixIndices)
        *outMatrixIndices = QPointF(row, column);
    // Indices at or past n / 2 wrap to negative shifts. With n = 256, column 250 becomes -6,
    // column 128 becomes -128, and column 127 stays 127.
    const int x = column >= m_n / 2 && m_n > 0 ? column - m_n : column;
    const int y = row >= m_n / 2 && m_n > 0 ? row - m_n : row;
    return QPointF(x, y);
}
