#pragma once

#include <QImage>

#include <array>
#include <memory>
#include <optional>

namespace cv {
class Mat;
}
namespace media {
class Frame;
}
struct Unshake;

// The stabilise stage's view of the tracker: frames go in as images, and each homography comes out as nine
// numbers in row-major order that map a point of the frame (x, y, 1) onto the anchor frame, in pixels of the
// frames as stored. Made for one run of the stage. Once the anchor is set, frames may be estimated on several threads
// at once (estimateHomography); everything else is for one thread, which takes the estimates in frame order.
class UnshakeWrapper {
public:
    using Homography = std::array<double, 9>;

    static std::shared_ptr<UnshakeWrapper> unshake();
    ~UnshakeWrapper();

    UnshakeWrapper(const UnshakeWrapper&) = delete;
    UnshakeWrapper& operator=(const UnshakeWrapper&) = delete;

    void setAnchorFrame(const QImage& image);
    // Sets outSuccess to false when the frame had too few good points; the answer is then the last good
    // homography, or the identity while there was none.
    Homography computeHomography(const QImage& image, bool* outSuccess = nullptr);
    // A frame's homography from the anchor alone; nothing when the frame had too few good points. Changes nothing.
    std::optional<Homography> estimateHomography(const media::Frame& frame) const;
    // Takes a frame's estimate in frame order and answers as computeHomography does.
    Homography takeEstimate(const std::optional<Homography>& estimate, bool* outSuccess = nullptr);
    static Homography numbersFromHomography(const cv::Mat& homography);

    // Frames so far whose tracking failed.
    int failedCount() const;

private:
    UnshakeWrapper();

    std::unique_ptr<Unshake> m_unshake;
};
