#pragma once

#include <opencv2/core.hpp>

#include <QImage>

#include <utility>
#include <vector>

// The stabiliser's tracker: corners of the anchor frame are tracked into each later frame, and a homography
// that maps the frame onto the anchor is estimated from the points that moved plausibly. Each frame is estimated
// from the anchor alone (unshakeEstimate, which only reads the tracker, so several threads may estimate at once);
// the estimates are then taken in frame order by one thread (unshakeAccept), which keeps the last good one and
// counts the failures.
struct Unshake {
    cv::Mat homography;                     // 3 x 3 doubles: the last estimate made with enough points
    cv::Mat anchorGray;                     // the anchor frame in grey
    std::vector<cv::Point2f> anchorCorners; // refined to sub-pixel precision
    std::vector<cv::Mat> anchorPyramid;     // the anchor's levels and their derivatives, made once for every frame
    int minTracked = 60;                    // a frame needs more good points than this
    int maxTrackedCorners = 200;
    int maxCorners = 200;                   // the most corners taken from the anchor
    int failedCount = 0;                    // frames so far with too few good points; never reset
    bool hasHomography = false;
};

// A corner's index and its squared displacement.
using UnshakeDisplacement = std::pair<int, double>;

void unshakeInit(Unshake& unshake);
// frame: 8-bit blue, green, red, alpha.
void unshakeSetAnchor(Unshake& unshake, const cv::Mat& frame);
// The homography from the frame's pixels to the anchor's; success is false when too few points were good, and the
// answer is then the last good homography, or the identity while there was none.
cv::Mat unshakeComputeHomography(Unshake& unshake, const cv::Mat& frame, bool* success);
cv::Mat unshakeTrack(Unshake& unshake, const cv::Mat& gray, bool* success);
// A frame (8-bit blue, green, red, alpha) in grey, as the tracker reads it; empty for any other frame.
cv::Mat unshakeGray(const cv::Mat& frame);
// The homography from the grey frame's pixels to the anchor's, from the anchor alone; empty when too few points were
// good or the frame does not fit the anchor. Only reads the anchor.
cv::Mat unshakeEstimate(const Unshake& unshake, const cv::Mat& gray);
// Takes a frame's estimate (empty for a failure) in frame order, and answers as unshakeTrack does.
cv::Mat unshakeAccept(Unshake& unshake, const cv::Mat& estimate, bool* success);
// The sum of the displacements from position start on, at most count of them, divided by count; 0 when start is
// past the end or count is not positive.
double unshakeMeanOfRange(const std::vector<UnshakeDisplacement>& sorted, int start, int count);
// The share of the largest displacements (sorted ascending) left out of the homography: a fifth, or three
// fifths when many corners barely moved (151 or more, the ten from the third on averaging under 0.01), so that a
// still frame is not pulled by the few that did.
double unshakeOutlierShare(const std::vector<UnshakeDisplacement>& sorted);
// Whether each corner (by index) takes part: not among the share left out, and displaced less than 200.
std::vector<bool> unshakeKeptCorners(const std::vector<UnshakeDisplacement>& sorted);

// Images in and out of OpenCV: BGRA matrices over premultiplied 32-bit pixels, whose bytes are blue, green, red,
// alpha. CVMat shares the image's pixels when they are in that layout already (keep the image alive).
cv::Mat MivoCVMat(const QImage& image);
cv::Mat MivoCVGrayscaleMat(const QImage& image);
// An image over a copy of the matrix's bytes: grey for one byte per element, else premultiplied BGRA.
QImage MivoImageWithCVMat(const cv::Mat& mat);
