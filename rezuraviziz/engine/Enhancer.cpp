/*
 * Implements the Enhancer with one filter engine that holds an RGB-to-HSV chain and an HSV-to-RGB
 * chain of the reference's size. setReferenceImage converts the reference and builds the equaliser
 * from its brightness byte. enhancePixelBuffer converts each frame, remaps that byte in place and
 * converts the frame back.
 */
#include "rezuraviziz/engine/Enhancer.h"

#include "rezuraviziz/engine/FilterEngine.h"
#include "rezuraviziz/engine/FilterLog.h"
#include "rezuraviziz/engine/FrameImage.h"
#include "rezuraviziz/engine/ShaderProgram.h"

namespace {

const QString toHsv = QStringLiteral("RGB2HSV");
const QString fromHsv = QStringLiteral("HSV2RGB");
// The byte of a converted pixel that holds the brightness.
constexpr int valueByte = 2;

}

Enhancer::Enhancer() = default;
Enhancer::~Enhancer() = default;

bool Enhancer::setReferenceImage(const QImage& image)
{
    // The old distributions are dropped first, so if a later step fails there is no reference and
    // later frames are refused.
    clear();
    const media::Frame reference = frameSharingImage(image);
    if (reference.isNull())
        return false;
    const QSize size(reference.width(), reference.height());
    // The engine is rebuilt only when the size changes, so a new reference of the same size reuses
    // it.
    if (!m_convertEngine || m_convertEngine->resolution() != size) {
        m_convertEngine = FilterEngine::filterEngineWithPrograms(
            {ShaderProgram::programWithName(toHsv, size), ShaderProgram::programWithName(fromHsv, size)});
    }
    if (!m_convertEngine) {
        qCWarning(lcFilter) << "The enhancer has no GPU engine";
        return false;
    }
    m_convertEngine->selectProgram(toHsv);
    const media::Frame hsv = m_convertEngine->applyFilterOnPixelBuffer(reference);
    return !hsv.isNull() && m_equalizer.build(hsv.bits(), hsv.width(), hsv.height(), hsv.stride(), valueByte);
}

media::Frame Enhancer::enhancePixelBuffer(const media::Frame& frame)
{
    // A frame must match the width and height the equaliser was built for; otherwise the result is
    // null.
    if (m_equalizer.isEmpty() || !m_convertEngine || frame.width() != m_equalizer.width()
        || frame.height() != m_equalizer.height())
        return {};
    m_convertEngine->selectProgram(toHsv);
    media::Frame hsv = m_convertEngine->applyFilterOnPixelBuffer(frame);
    if (hsv.isNull())
        return {};
    // The remap works in place on the converted frame before it is converted back.
    m_equalizer.remap(hsv.bits(), hsv.stride());
    m_convertEngine->selectProgram(fromHsv);
    return m_convertEngine->applyFilterOnPixelBuffer(hsv);
}

QImage Enhancer::enhanceImage(const QImage& image)
{
    const media::Frame result = enhancePixelBuffer(frameSharingImage(image));
    // Falls back to the input image when enhancing fails.
    return result.isNull() ? image : result.sharedImage(bgraFormatFor(image));
}

void Enhancer::clear()
{
    m_equalizer.clear();
}
