#pragma once

#include "platform/media/Frame.h"

#include <QRect>

#include <array>
#include <memory>
#include <vector>

class ShaderProgram;

// A chain of shader programs done on the processor: tone curves as 256-entry tables per channel, the vignette and
// the colour passes as plain loops over rows, with every pass rounding to 8 bits as the GL targets do, so that both
// forms give the same pixels within one level. Rows are spread over the cores. It knows the passes of the filter
// catalogue (ToneCurve, Vignette, Xpro, MoscowHSV, Sepia, BlackAndWhite, PassThrough) and the stabiliser's warp
// (Homography, as a chain of its own, bilinear as GL samples, within a few levels of it); a chain with any other pass
// has no processor form. The programs' parameters (curves, vignette, homography) are read at each call.
class ProcessorFilter {
public:
    // The processor form of the chain from head; null when one of its passes has none.
    static std::unique_ptr<ProcessorFilter> filterForChain(const std::shared_ptr<ShaderProgram>& head);
    ~ProcessorFilter();

    // True when the chain draws nothing (raw programs only).
    bool isEmpty() const { return m_passes.empty(); }

    // Writes the chain's result for source's pixels inside area into target's pixels there; both frames have the
    // chain's size and may be the same frame.
    void apply(const media::Frame& source, media::Frame& target, const QRect& area);

    // The stabiliser's warp of a whole frame by the homography's inverse (output pixel to input pixel), with the same
    // pixels as a Homography chain gives, on the calling thread alone: for callers that spread frames over the cores.
    static media::Frame warpedFrame(const std::array<double, 9>& inverse, const media::Frame& source);

private:
    enum class Kind { Copy, Homography, ToneCurve, Vignette, Xpro, Moscow, Sepia, BlackAndWhite };
    struct Pass {
        Kind kind;
        std::shared_ptr<ShaderProgram> program;
        std::vector<float> keep;            // vignette: its share kept at each pixel, for the parameters in keepKey
        std::array<float, 5> keepKey{};     // width, height, start, end, darken factor
    };
    struct Prepared;

    ProcessorFilter() = default;
    static const float* vignetteKeep(Pass& pass, int width, int height);
    void warp(const media::Frame& source, media::Frame& target, const QRect& area);

    std::vector<Pass> m_passes;
};
