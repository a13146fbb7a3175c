/*
 * Adapts the tracker in Unshake.h to the stabilise stage. The wrapper owns one Unshake, hands it
 * images as BGRA matrices, and turns every homography it gets back into nine row-major doubles. A
 * frame goes through one of two paths. In the first, computeHomography estimates and accepts in a
 * single call. In the second, estimateHomography runs on any thread, then takeEstimate takes the
 * estimates in frame order, keeping the last good homography and counting failures.
 */
#include "rezuraviziz/engine/UnshakeWrapper.h"

#include "rezuraviziz/engine/Unshake.h"

#include "platform/media/Frame.h"

std::shared_ptr<UnshakeWrapper> UnshakeWrapper::unshake()
{
    return std::shared_ptr<UnshakeWrapper>(new UnshakeWrapper());
}

UnshakeWrapper::UnshakeWrapper() : m_unshake(std::make_unique<Unshake>())
{
    unshakeInit(*m_unshake);
}

UnshakeWrapper::~UnshakeWrapper() = default;

void UnshakeWrapper::setAnchorFrame(const QImage& image)
{
    unshakeSetAnchor(*m_unshake, MivoCVMat(image));
}

UnshakeWrapper::Homography UnshakeWrapper::computeHomography(const QImage& image, bool* outSuccess)
{
    bool success = true;
    const cv::Mat homography = unshakeComputeHomography(*m_unshake, MivoCVMat(image), &success);
    if (outSuccess)
        *outSuccess = success;
    return numbersFromHomography(homography);
}

std::optional<UnshakeWrapper::Homography> UnshakeWrapper::estimateHomography(const media::Frame& frame) const
{
    if (frame.isNull())
        return std::nullopt;
    // Wraps the frame's bytes without copying, using the frame's stride as the row step, so the
    // matrix is valid only while the frame is. The tracker reads it only to make its own grey
    // matrix.
    const cv::Mat pixels(frame.height(), frame.width(), CV_8UC4, const_cast<std::uint8_t*>(frame.bits()),
                         std::size_t(frame.stride()));
    const cv::Mat estimate = unshakeEstimate(*m_unshake, unshakeGray(pixels));
    if (estimate.empty())
        return std::nullopt;
    return numbersFromHomography(estimate);
}

UnshakeWrapper::Homography UnshakeWrapper::takeEstimate(const std::optional<Homography>& estimate, bool* outSuccess)
{
    cv::Mat matrix;
    if (estimate)
        matrix = cv::Mat(3, 3, CV_64F, const_cast<double*>(estimate->data())).clone();
    bool success = true;
    const cv::Mat homography = unshakeAccept(*m_unshake, matrix, &success);
    if (outSuccess)
        *outSuccess = success;
    return numbersFromHomography(homography);
}

UnshakeWrapper::Homography UnshakeWrapper::numbersFromHomography(const cv::Mat& homography)
{
    // Starts at the identity, so any matrix that is not 3 x 3, an empty one included, yields the
    // identity. convertTo lets a float matrix be read as doubles.
    Homography numbers{1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (homography.rows != 3 || homography.cols != 3)
        return numbers;
    cv::Mat values;
    homography.convertTo(values, CV_64F);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            numbers[std::size_t(row * 3 + column)] = values.at<double>(row, column);
    return numbers;
}

int UnshakeWrapper::failedCount() const
{
    return m_unshake->failedCount;
}
