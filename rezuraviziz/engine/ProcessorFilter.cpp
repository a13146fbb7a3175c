#include "rezuraviziz/engine/ProcessorFilter.h"

#include "platform/base/Dispatch.h"
#include "platform/base/OperationQueue.h"
#include "rezuraviziz/engine/HomographyProgram.h"
#include "rezuraviziz/engine/ShaderProgram.h"
#include "rezuraviziz/engine/ToneCurveProgram.h"
#include "rezuraviziz/engine/VignetteProgram.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The threads that filter the bands of a frame besides the caller, one fewer than the app's pool has.
base::OperationQueue& bandQueue()
{
    static base::OperationQueue queue(std::max(1, base::globalPoolThreadCount() - 1), QStringLiteral("Filter bands"));
    return queue;
}

// Runs band(0) .. band(count - 1) on the caller and the band queue's threads, and returns when all are done. The
// caller takes bands too, so the call finishes even when the queue's threads are busy elsewhere: it waits only for
// bands a thread has already begun.
void forEachBand(int count, const std::function<void(int)>& band)
{
    struct Job {
        std::function<void(int)> band;
        int count = 0;
        std::atomic<int> next = 0;
        int done = 0;
        std::mutex mutex;
        std::condition_variable finished;

        void run()
        {
            for (int i = next++; i < count; i = next++) {
                band(i);
                std::lock_guard lock(mutex);
                if (++done == count)
                    finished.notify_all();
            }
        }
    };
    if (count <= 1) {
        if (count == 1)
            band(0);
        return;
    }
    auto job = std::make_shared<Job>();
    job->band = band;
    job->count = count;
    base::OperationQueue& queue = bandQueue();
    const int helpers = std::min(count - 1, queue.maxConcurrentOperationCount());
    for (int i = 0; i < helpers; ++i)
        queue.addOperation([job](base::Operation&) { job->run(); });
    job->run();
    std::unique_lock lock(job->mutex);
    job->finished.wait(lock, [&job] { return job->done == job->count; });
}

// Clamps to 0..1 by comparisons, which the compiler vectorises where it leaves std::clamp scalar.
inline float unit(float value)
{
    const float low = value > 0.0f ? value : 0.0f;
    return low < 1.0f ? low : 1.0f;
}

// Runs rows(first, last) over bands of the area's rows that together cover them, spread over the cores. Bands have
// at least 16k pixels, so that handing one to another thread pays for waking it, and there are up to four per
// thread, so that a thread the machine holds back holds up only a small part of the frame.
void forEachRowBand(const QRect& area, const std::function<void(int, int)>& rows)
{
    const int height = area.height();
    const int bands = int(std::clamp<std::int64_t>(std::int64_t(height) * area.width() / 16384, 1,
                                                   std::min(height, base::globalPoolThreadCount() * 4)));
    forEachBand(bands, [&](int band) {
        const int first = area.top() + int(std::int64_t(height) * band / bands);
        const int last = area.top() + int(std::int64_t(height) * (band + 1) / bands);
        rows(first, last);
    });
}

inline std::uint8_t toByte(float value)   // a 0..1 value as a GL target stores it
{
    return std::uint8_t(int(unit(value) * 255.0f + 0.5f));
}

constexpr float kByte = 1.0f / 255.0f;

// Colour passes take and give red, green and blue in 0..1.
inline void xpro(float& r, float& g, float& b)
{
    const float cr = r * r * (3.0f - 2.0f * r);
    const float cg = g * g * (3.0f - 2.0f * g);
    r += (cr - r) * 0.85f;
    g += (cg - g) * 0.55f;
    b = 0.14f + b * 0.72f;
    // Saturation times 1.15 (at most 1) at the same hue and value: each channel's distance from the value scales
    // by the new saturation over the old.
    const float high = std::max(r, std::max(g, b));
    const float chroma = high - std::min(r, std::min(g, b));
    // Without chroma every channel is the value and the scale does not matter.
    const float scale = std::min(1.15f, high / std::max(chroma, 1e-6f));
    r = high - (high - r) * scale;
    g = high - (high - g) * scale;
    b = high - (high - b) * scale;
}

inline void moscow(float& r, float& g, float& b)
{
    // Saturation times 0.62 and value 0.05 + 0.95 value at the same hue: channel = value' (1 - 0.62 (1 - c / value)).
    const float high = std::max(r, std::max(g, b));
    const float value = 0.05f + 0.95f * high;
    const float inverse = 1.0f / std::max(high, 1e-6f);   // every channel is 0 when the value is
    r = value * (1.0f - 0.62f * (1.0f - r * inverse));
    g = value * (1.0f - 0.62f * (1.0f - g * inverse));
    b = value * (1.0f - 0.62f * (1.0f - b * inverse));
}

inline void sepia(float& r, float& g, float& b)
{
    const float tr = 0.393f * r + 0.769f * g + 0.189f * b;
    const float tg = 0.349f * r + 0.686f * g + 0.168f * b;
    const float tb = 0.272f * r + 0.534f * g + 0.131f * b;
    r = tr;
    g = tg;
    b = tb;
}

inline void blackAndWhite(float& r, float& g, float& b)
{
    float grey = 0.299f * r + 0.587f * g + 0.114f * b;
    grey += (grey * grey * (3.0f - 2.0f * grey) - grey) * 0.3f;
    r = g = b = grey;
}

}

struct ProcessorFilter::Prepared {
    struct Step {
        Kind kind;
        const std::uint8_t* table = nullptr;   // tone curve: texel i holds blue, green, red results for i, then 255
        const float* keep = nullptr;           // vignette: the share of the colour kept at each pixel, by rows
    };
    std::vector<Step> steps;
    int width = 0;
    int height = 0;

    // A colour pass over the BGRA pixels of a row segment starting at column left, alpha untouched, in chunks of
    // planar floats that the compiler can vectorise. keep (indexed by column) is the share of the colour a vignette
    // right after the pass keeps: it is applied to the same values before they are rounded, so that the two passes
    // stay within one level of GL's two.
    template<typename Colour>
    static void colourRow(std::uint8_t* pixels, int left, int count, const float* keep, Colour colour)
    {
        constexpr int chunk = 64;
        alignas(64) float r[chunk];
        alignas(64) float g[chunk];
        alignas(64) float b[chunk];
        for (int start = 0; start < count; start += chunk) {
            const int n = std::min(chunk, count - start);
            std::uint8_t* p = pixels + std::ptrdiff_t(start) * 4;
            for (int i = 0; i < n; ++i) {
                b[i] = float(p[i * 4]) * kByte;
                g[i] = float(p[i * 4 + 1]) * kByte;
                r[i] = float(p[i * 4 + 2]) * kByte;
            }
            for (int i = 0; i < n; ++i)
                colour(r[i], g[i], b[i]);
            if (keep) {
                const float* k = keep + left + start;
                for (int i = 0; i < n; ++i) {
                    r[i] = unit(r[i]) * k[i];
                    g[i] = unit(g[i]) * k[i];
                    b[i] = unit(b[i]) * k[i];
                }
            }
            for (int i = 0; i < n; ++i) {
                p[i * 4] = toByte(b[i]);
                p[i * 4 + 1] = toByte(g[i]);
                p[i * 4 + 2] = toByte(r[i]);
            }
        }
    }

    void row(std::uint8_t* line, int y, int left, int right) const
    {
        std::uint8_t* pixels = line + std::ptrdiff_t(left) * 4;
        const int count = right - left;
        const auto none = [](float&, float&, float&) {};
        for (std::size_t k = 0; k < steps.size(); ++k) {
            const Step& step = steps[k];
            const Step* vignette = k + 1 < steps.size() && steps[k + 1].kind == Kind::Vignette ? &steps[k + 1] : nullptr;
            const float* keep = vignette ? vignette->keep + std::ptrdiff_t(y) * width : nullptr;
            switch (step.kind) {
            case Kind::Copy:   // the caller copied the row
            case Kind::Homography: break;   // warped whole, never by rows
            case Kind::ToneCurve: {
                const std::uint8_t* table = step.table;
                for (int i = 0; i < count; ++i) {
                    std::uint8_t* p = pixels + std::ptrdiff_t(i) * 4;
                    p[0] = table[std::size_t(p[0]) * 4];
                    p[1] = table[std::size_t(p[1]) * 4 + 1];
                    p[2] = table[std::size_t(p[2]) * 4 + 2];
                }
                break;   // exact bytes: a vignette after it runs alone
            }
            case Kind::Vignette: colourRow(pixels, left, count, step.keep + std::ptrdiff_t(y) * width, none); break;
            case Kind::Xpro: colourRow(pixels, left, count, keep, [](float& r, float& g, float& b) { xpro(r, g, b); }); break;
            case Kind::Moscow: colourRow(pixels, left, count, keep, [](float& r, float& g, float& b) { moscow(r, g, b); }); break;
            case Kind::Sepia: colourRow(pixels, left, count, keep, [](float& r, float& g, float& b) { sepia(r, g, b); }); break;
            case Kind::BlackAndWhite: colourRow(pixels, left, count, keep, [](float& r, float& g, float& b) { blackAndWhite(r, g, b); }); break;
            }
            const bool colour = step.kind != Kind::Copy && step.kind != Kind::ToneCurve && step.kind != Kind::Vignette;
            if (colour && vignette)
                ++k;   // done with the colour pass
        }
    }
};

std::unique_ptr<ProcessorFilter> ProcessorFilter::filterForChain(const std::shared_ptr<ShaderProgram>& head)
{
    std::unique_ptr<ProcessorFilter> filter(new ProcessorFilter);
    for (std::shared_ptr<ShaderProgram> program = head; program; program = program->nextProgram()) {
        if (program->isRaw())
            continue;
        const QString& name = program->fragmentShaderName();
        if (program->vertexShaderName() != name)
            return nullptr;
        if (std::dynamic_pointer_cast<HomographyProgram>(program)) {
            // The warp reads anywhere in its input: a chain of its own only.
            if (program != head || program->nextProgram())
                return nullptr;
            filter->m_passes.push_back({Kind::Homography, program, {}, {}});
        } else if (std::dynamic_pointer_cast<ToneCurveProgram>(program)) {
            filter->m_passes.push_back({Kind::ToneCurve, program, {}, {}});
        } else if (std::dynamic_pointer_cast<VignetteProgram>(program)) {
            filter->m_passes.push_back({Kind::Vignette, program, {}, {}});
        } else if (name == QLatin1String("Xpro")) {
            filter->m_passes.push_back({Kind::Xpro, program, {}, {}});
        } else if (name == QLatin1String("MoscowHSV")) {
            filter->m_passes.push_back({Kind::Moscow, program, {}, {}});
        } else if (name == QLatin1String("Sepia")) {
            filter->m_passes.push_back({Kind::Sepia, program, {}, {}});
        } else if (name == QLatin1String("BlackAndWhite")) {
            filter->m_passes.push_back({Kind::BlackAndWhite, program, {}, {}});
        } else if (name == QLatin1String("PassThrough")) {
            filter->m_passes.push_back({Kind::Copy, program, {}, {}});
        } else {
            return nullptr;
        }
    }
    return filter;
}

ProcessorFilter::~ProcessorFilter() = default;

const float* ProcessorFilter::vignetteKeep(Pass& pass, int width, int height)
{
    const auto& vignette = static_cast<const VignetteProgram&>(*pass.program);
    const std::array<float, 5> key{float(width), float(height), vignette.vignetteStart(), vignette.vignetteEnd(),
                                   vignette.darkenFactor()};
    if (pass.keepKey == key && !pass.keep.empty())
        return pass.keep.data();
    pass.keepKey = key;
    pass.keep.resize(std::size_t(width) * std::size_t(height));
    // Distances from the centre in texture units at the pixel centres, as the shader sees them.
    const float start = key[2];
    const float span = key[3] - key[2];
    for (int y = 0; y < height; ++y) {
        const float dy = (float(y) + 0.5f) / float(height) - 0.5f;
        float* row = pass.keep.data() + std::ptrdiff_t(y) * width;
        for (int x = 0; x < width; ++x) {
            const float dx = (float(x) + 0.5f) / float(width) - 0.5f;
            const float distance = std::sqrt(dx * dx + dy * dy);
            float t = span != 0.0f ? (distance - start) / span : (distance < start ? 0.0f : 1.0f);
            t = std::clamp(t, 0.0f, 1.0f);
            row[x] = 1.0f - t * t * (3.0f - 2.0f * t) * key[4];
        }
    }
    return pass.keep.data();
}

void ProcessorFilter::apply(const media::Frame& source, media::Frame& target, const QRect& area)
{
    const QRect drawn = area & QRect(0, 0, target.width(), target.height());
    if (drawn.isEmpty() || source.width() != target.width() || source.height() != target.height())
        return;
    if (m_passes.size() == 1 && m_passes.front().kind == Kind::Homography) {
        warp(source, target, drawn);
        return;
    }
    Prepared prepared;
    prepared.width = target.width();
    prepared.height = target.height();
    for (Pass& pass : m_passes) {
        Prepared::Step step{pass.kind};
        if (pass.kind == Kind::ToneCurve) {
            step.table = static_cast<ToneCurveProgram&>(*pass.program).toneCurveTable().data();
        } else if (pass.kind == Kind::Vignette) {
            step.keep = vignetteKeep(pass, prepared.width, prepared.height);
        }
        prepared.steps.push_back(step);
    }
    const std::size_t rowBytes = std::size_t(drawn.width()) * 4;
    forEachRowBand(drawn, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            std::uint8_t* line = target.scanLine(y);
            if (line != source.scanLine(y))
                std::memcpy(line + std::ptrdiff_t(drawn.left()) * 4, source.scanLine(y) + std::ptrdiff_t(drawn.left()) * 4,
                            rowBytes);
            prepared.row(line, y, drawn.left(), drawn.right() + 1);
        }
    });
}

namespace {

#if defined(__SSE2__)
// A pixel's four bytes as four floats.
inline __m128 pixelChannels(const std::uint8_t* pixel)
{
    int bytes;
    std::memcpy(&bytes, pixel, 4);
    const __m128i zero = _mm_setzero_si128();
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero));
}
#endif

// Warps rows first .. last - 1 of the area of target from input by the inverse (output pixel to input pixel, pixel
// centres at whole numbers). Samples are bilinear with exact weights (a coarser weight moves the picture by a fraction
// of a pixel, which the stabiliser measures), and the edge pixels stretch outwards as GL's clamped texture does.
void warpRows(const std::array<double, 9>& inverse, const media::Frame& input, media::Frame& target, const QRect& area,
              int first, int last)
{
    float m[9];
    for (int i = 0; i < 9; ++i)
        m[i] = float(inverse[std::size_t(i)]);
    const int width = input.width();
    const int height = input.height();
    const float right = float(width);
    const float bottom = float(height);
    constexpr int chunk = 64;
    alignas(64) float sx[chunk];
    alignas(64) float sy[chunk];
    for (int y = first; y < last; ++y) {
        std::uint8_t* out = target.scanLine(y);
        const float rowX = m[1] * float(y) + m[2];
        const float rowY = m[4] * float(y) + m[5];
        const float rowW = m[7] * float(y) + m[8];
        for (int start = area.left(); start <= area.right(); start += chunk) {
            const int n = std::min(chunk, area.right() + 1 - start);
            // Source positions, held within a pixel of the picture so that whole parts fit an int.
            for (int i = 0; i < n; ++i) {
                const float x = float(start + i);
                const float inverseW = 1.0f / (m[6] * x + rowW);
                const float px = (m[0] * x + rowX) * inverseW;
                const float py = (m[3] * x + rowY) * inverseW;
                sx[i] = px > -1.0f ? (px < right ? px : right) : -1.0f;
                sy[i] = py > -1.0f ? (py < bottom ? py : bottom) : -1.0f;
            }
            for (int i = 0; i < n; ++i) {
                const int x0 = int(sx[i] + 1.0f) - 1;   // the floor, from -1 on
                const int y0 = int(sy[i] + 1.0f) - 1;
                const float fx = sx[i] - float(x0);
                const float fy = sy[i] - float(y0);
                const int left = std::clamp(x0, 0, width - 1) * 4;
                const int next = std::clamp(x0 + 1, 0, width - 1) * 4;
                const std::uint8_t* top = input.scanLine(std::clamp(y0, 0, height - 1));
                const std::uint8_t* below = input.scanLine(std::clamp(y0 + 1, 0, height - 1));
                std::uint8_t* p = out + std::ptrdiff_t(start + i) * 4;
#if defined(__SSE2__)
                // The four channels at once, by the same operations in the same order as the loop below.
                const __m128 topLeft = pixelChannels(top + left);
                const __m128 bottomLeft = pixelChannels(below + left);
                const __m128 weightX = _mm_set1_ps(fx);
                const __m128 upper = _mm_add_ps(topLeft, _mm_mul_ps(_mm_sub_ps(pixelChannels(top + next), topLeft), weightX));
                const __m128 lower =
                    _mm_add_ps(bottomLeft, _mm_mul_ps(_mm_sub_ps(pixelChannels(below + next), bottomLeft), weightX));
                const __m128 value = _mm_add_ps(_mm_add_ps(upper, _mm_mul_ps(_mm_sub_ps(lower, upper), _mm_set1_ps(fy))),
                                                _mm_set1_ps(0.5f));
                const __m128i whole = _mm_cvttps_epi32(value);
                const __m128i words = _mm_packs_epi32(whole, whole);
                const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
                std::memcpy(p, &bytes, 4);
#else
                for (int c = 0; c < 4; ++c) {
                    const float topLeft = top[left + c];
                    const float bottomLeft = below[left + c];
                    const float upper = topLeft + (float(top[next + c]) - topLeft) * fx;
                    const float lower = bottomLeft + (float(below[next + c]) - bottomLeft) * fx;
                    p[c] = std::uint8_t(int(upper + (lower - upper) * fy + 0.5f));
                }
#endif
            }
        }
    }
}

}

void ProcessorFilter::warp(const media::Frame& source, media::Frame& target, const QRect& area)
{
    media::Frame input = source;
    if (input.bits() == target.bits()) {
        input = media::Frame::allocate(source.width(), source.height());
        for (int y = 0; y < source.height(); ++y)
            std::memcpy(input.scanLine(y), source.scanLine(y), std::size_t(source.width()) * 4);
    }
    const HomographyProgram::Matrix& inverse =
        static_cast<const HomographyProgram&>(*m_passes.front().program).transformMatrix();
    forEachRowBand(area, [&](int first, int last) { warpRows(inverse, input, target, area, first, last); });
}

media::Frame ProcessorFilter::warpedFrame(const std::array<double, 9>& inverse, const media::Frame& source)
{
    if (source.isNull())
        return {};
    media::Frame target = media::Frame::allocate(source.width(), source.height());
    const QRect whole(0, 0, source.width(), source.height());
    warpRows(inverse, source, target, whole, 0, source.height());
    target.setTime(source.time());
    return target;
}
