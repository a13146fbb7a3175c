/*
 * Tracks camera shake against a fixed anchor frame. unshakeSetAnchor greys the anchor, finds and
 * refines up to maxCorners corners and caches their optical-flow pyramid. unshakeTrack follows
 * those corners into each frame with pyramidal Lucas–Kanade, drops the largest movers and fits a
 * RANSAC homography from frame to anchor. unshakeAccept keeps the last good result and counts
 * failures. Frames tracked before an anchor is set fail. Also converts between QImage and cv::Mat.
 */
#include "rezuraviziz/engine/Unshake.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <mutex>

namespace {

// The tracking window around each corner and the pyramid levels above the picture, for the anchor's pyramid and
// every frame's alike.
const cv::Size trackingWindow(24, 24);
constexpr int trackingLevels = 1;

// cornerSubPix needs its search window and a margin inside the image.
bool fitsRefinement(const cv::Mat& gray)
{
    // A cornerSubPix half-window of 10 spans 21 pixels, so 25 leaves two pixels on each side.
    return gray.cols >= 25 && gray.rows >= 25;
}

}

void unshakeInit(Unshake& unshake)
{
    // The stabiliser spreads frames over threads of its own; a pool of OpenCV's besides would only add threads that
    // spin and wait for each other, so OpenCV works on the thread that calls it.
    static std::once_flag once;
    std::call_once(once, [] { cv::setNumThreads(0); });
    // Resetting to a default Unshake drops any anchor and homography.
    unshake = Unshake();
}

cv::Mat unshakeGray(const cv::Mat& frame)
{
    cv::Mat gray;
    // Anything but a non-empty 4-channel 8-bit frame yields an empty image, which leads to a
    // failed track.
    if (frame.type() == CV_8UC4 && !frame.empty())
        cv::cvtColor(frame, gray, cv::COLOR_BGRA2GRAY);
    return gray;
}

void unshakeSetAnchor(Unshake& unshake, const cv::Mat& frame)
{
    unshake.anchorGray = unshakeGray(frame);
    unshake.anchorCorners.clear();
    unshake.anchorPyramid.clear();
    // An anchor too small to refine keeps no corners, so every frame counts as a failure.
    if (!fitsRefinement(unshake.anchorGray))
        return;
    try {
        // Corners must reach 0.001 of the strongest corner's quality and lie at least 10 pixels
        // apart. The Shi–Tomasi measure is used, since the Harris flag is false.
        cv::goodFeaturesToTrack(unshake.anchorGray, unshake.anchorCorners, unshake.maxCorners, 0.001, 10.0,
                                cv::noArray(), 2, false, 0.04);
        if (!unshake.anchorCorners.empty())
            cv::cornerSubPix(unshake.anchorGray, unshake.anchorCorners, cv::Size(10, 10), cv::Size(-1, -1),
                             cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.03));
        // The tracker would build the same levels and derivatives for every frame.
        if (!unshake.anchorCorners.empty())
            cv::buildOpticalFlowPyramid(unshake.anchorGray, unshake.anchorPyramid, trackingWindow, trackingLevels, true);
    } catch (const cv::Exception&) {
        // An OpenCV error leaves no corners, so later frames fail instead of tracking partial
        // state.
        unshake.anchorCorners.clear();
        unshake.anchorPyramid.clear();
    }
}

cv::Mat unshakeComputeHomography(Unshake& unshake, const cv::Mat& frame, bool* success)
{
    return unshakeTrack(unshake, unshakeGray(frame), success);
}

double unshakeMeanOfRange(const std::vector<UnshakeDisplacement>& sorted, int start, int count)
{
    // An out-of-range start or a count of zero or below gives 0.
    if (start < 0 || std::size_t(start) >= sorted.size() || count <= 0)
        return 0;
    const std::size_t end = std::min(sorted.size(), std::size_t(start) + std::size_t(count));
    double sum = 0;
    for (std::size_t i = std::size_t(start); i < end; ++i)
        sum += sorted[i].second;
    return sum / count;
}

double unshakeOutlierShare(const std::vector<UnshakeDisplacement>& sorted)
{
    const int n = int(sorted.size());
    // With 300 corners whose sorted entries 100..109 average 0.005, 60% are dropped; otherwise
    // 20%.
    return n >= 151 && unshakeMeanOfRange(sorted, n / 3, 10) < 0.01 ? 0.6 : 0.2;
}

std::vector<bool> unshakeKeptCorners(const std::vector<UnshakeDisplacement>& sorted)
{
    const int n = int(sorted.size());
    // 200 corners at 0.2 drop the top 40 movers. Separately, any squared displacement of 200 or
    // more (about 14 pixels) is dropped.
    const int excluded = int(unshakeOutlierShare(sorted) * n);
    std::vector<bool> keep(static_cast<std::size_t>(n), true);
    for (int k = n - excluded; k < n; ++k)
        keep[std::size_t(sorted[std::size_t(k)].first)] = false;
    for (const auto& [index, displacement] : sorted) {
        if (displacement >= 200.0)
            keep[std::size_t(index)] = false;
    }
    return keep;
}

cv::Mat unshakeEstimate(const Unshake& unshake, const cv::Mat& gray)
{
    const int n = int(unshake.anchorCorners.size());
    // Nothing is tracked without anchor corners and a pyramid, or when the frame's size differs
    // from the anchor's.
    if (n == 0 || unshake.anchorPyramid.empty() || gray.size() != unshake.anchorGray.size())
        return {};
    try {
        std::vector<cv::Point2f> next;
        std::vector<unsigned char> status;
        std::vector<float> error;
        // The status and error outputs are not read; lost corners are screened only by how far
        // they moved.
        cv::calcOpticalFlowPyrLK(unshake.anchorPyramid, gray, unshake.anchorCorners, next, status, error,
                                 trackingWindow, trackingLevels,
                                 cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 40, 0.2), 0, 0.001);

        std::vector<UnshakeDisplacement> sorted(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            const cv::Point2f delta = unshake.anchorCorners[std::size_t(i)] - next[std::size_t(i)];
            // Displacements are squared distances, so the 0.01 and 200 thresholds are in squared
            // pixels.
            sorted[std::size_t(i)] = {i, double(delta.x) * delta.x + double(delta.y) * delta.y};
        }
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second < b.second; });

        const std::vector<bool> keep = unshakeKeptCorners(sorted);
        std::vector<cv::Point2f> source;
        std::vector<cv::Point2f> target;
        for (int i = 0; i < n; ++i) {
            if (keep[std::size_t(i)]) {
                // The frame's positions are the source and the anchor's the target, so the
                // homography carries the frame onto the anchor.
                source.push_back(next[std::size_t(i)]);
                target.push_back(unshake.anchorCorners[std::size_t(i)]);
            }
        }
        // More than minTracked survivors are required; exactly minTracked fails.
        if (int(source.size()) <= unshake.minTracked)
            return {};
        // The reprojection threshold is 3 pixels. An empty result fails the 3 × 3 check.
        const cv::Mat estimate = cv::findHomography(source, target, cv::RANSAC, 3.0);
        if (estimate.rows != 3 || estimate.cols != 3)
            return {};
        cv::Mat homography;
        estimate.convertTo(homography, CV_64F);
        return homography;
    } catch (const cv::Exception&) {
        return {};
    }
}

cv::Mat unshakeAccept(Unshake& unshake, const cv::Mat& estimate, bool* success)
{
    // On failure the last good homography repeats, or the identity before any success.
    const bool good = estimate.rows == 3 && estimate.cols == 3;
    if (success)
        *success = good;
    if (good) {
        estimate.convertTo(unshake.homography, CV_64F);
        unshake.hasHomography = true;
        return unshake.homography;
    }
    ++unshake.failedCount;
    return unshake.hasHomography ? unshake.homography : cv::Mat::eye(3, 3, CV_64F);
}

cv::Mat unshakeTrack(Unshake& unshake, const cv::Mat& gray, bool* success)
{
    return unshakeAccept(unshake, unshakeEstimate(unshake, gray), success);
}

cv::Mat MivoCVMat(const QImage& image)
{
    // A 32-bit image is wrapped without a copy, so the Mat shares its pixels and the image must
    // outlive it.
    if (image.isNull())
        return {};
    // Opaque 32-bit pixels are the same bytes premultiplied or not.
    const QImage source = image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_RGB32
        ? image
        : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    cv::Mat shared(source.height(), source.width(), CV_8UC4, const_cast<uchar*>(source.constBits()),
                   std::size_t(source.bytesPerLine()));
    // A converted image is a temporary: its pixels are copied before it goes.
    return source.constBits() == image.constBits() ? shared : shared.clone();
}

cv::Mat MivoCVGrayscaleMat(const QImage& image)
{
    if (image.isNull())
        return {};
    // The grey image is local, so its pixels are always cloned.
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    return cv::Mat(grey.height(), grey.width(), CV_8UC1, const_cast<uchar*>(grey.constBits()),
                   std::size_t(grey.bytesPerLine()))
        .clone();
}

QImage MivoImageWithCVMat(const cv::Mat& mat)
{
    // Only 8-bit mats with one or four channels are accepted. Four channels are read as the
    // premultiplied 32-bit pixels MivoCVMat produces, and copy() gives the image its own pixels.
    if (mat.empty() || mat.depth() != CV_8U || (mat.channels() != 1 && mat.channels() != 4))
        return {};
    const QImage::Format format = mat.channels() == 1 ? QImage::Format_Grayscale8 : QImage::Format_ARGB32_Premultiplied;
    return QImage(mat.data, mat.cols, mat.rows, int(mat.step), format).copy();
}
