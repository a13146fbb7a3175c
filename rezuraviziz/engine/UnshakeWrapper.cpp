#include "rezuraviziz/engine/UnshakeWrapper.h"

#include "rezuraviziz/engine/Unshake.h"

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

UnshakeWrapper::Homography UnshakeWrapper::numbersFromHomography(const cv::Mat& homography)
{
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
