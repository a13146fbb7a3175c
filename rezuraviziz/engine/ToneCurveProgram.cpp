/*
 * Turns control points into a GPU lookup table. Each channel's points are scaled to 0..255, sorted
 * and deduplicated, run through a natural cubic spline and kept as per-input offsets.
 * toneCurveTable() sums channel and composite offsets into a BGRA table only after a curve has
 * changed. renderToTexture() uploads that table to texture unit 1 and draws the source from unit
 * 0. Two flags keep the stages apart: dirty curves rebuild the table, and a stale texture re-sends
 * it.
 */
#include "rezuraviziz/engine/ToneCurveProgram.h"

#include "platform/gpu/Program.h"
#include "platform/gpu/Texture.h"
#include "rezuraviziz/engine/PhotoshopACVFile.h"

#include <algorithm>

namespace {

struct Sample {
    float x;
    float y;
};

// Second derivatives of the natural cubic spline through the points, by the tridiagonal system's two sweeps.
std::vector<double> secondDerivatives(const std::vector<Sample>& p)
{
    const std::size_t n = p.size();
    // The end rows keep diagonal 1 and right side 0, which pins the end second derivatives at
    // zero. Each interior row states that the slopes of neighbouring segments meet.
    std::vector<double> sub(n, 0.0), diagonal(n, 1.0), super(n, 0.0), right(n, 0.0);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        sub[i] = (double(p[i].x) - p[i - 1].x) / 6.0;
        diagonal[i] = (double(p[i + 1].x) - p[i - 1].x) / 3.0;
        super[i] = (double(p[i + 1].x) - p[i].x) / 6.0;
        right[i] = (double(p[i + 1].y) - p[i].y) / (double(p[i + 1].x) - p[i].x)
            - (double(p[i].y) - p[i - 1].y) / (double(p[i].x) - p[i - 1].x);
    }
    // The forward sweep clears the sub-diagonal row by row.
    for (std::size_t i = 1; i < n; ++i) {
        const double k = sub[i] / diagonal[i - 1];
        diagonal[i] -= k * super[i - 1];
        sub[i] = 0.0;
        right[i] -= k * right[i - 1];
    }
    // The backward sweep clears the super-diagonal from the bottom up, leaving only the diagonal.
    for (std::size_t i = n - 1; i-- > 0;) {
        const double k = super[i] / diagonal[i + 1];
        diagonal[i] -= k * sub[i + 1];
        super[i] = 0.0;
        right[i] -= k * right[i + 1];
    }
    std::vector<double> result(n);
    // With only two points there are no interior rows, so both second derivatives are zero and the
    // spline is a straight line.
    for (std::size_t i = 0; i < n; ++i)
        result[i] = right[i] / diagonal[i];
    return result;
}

// The spline through the points sampled at every whole input from the first point up to the last.
std::vector<Sample> splineSamples(const std::vector<Sample>& p)
{
    // Fewer than two points give no samples, which the caller treats as an absent curve.
    if (p.size() < 2)
        return {};
    const std::vector<double> s = secondDerivatives(p);
    std::vector<Sample> samples;
    for (std::size_t k = 0; k + 1 < p.size(); ++k) {
        const float h = p[k + 1].x - p[k].x;
        // Each segment covers whole inputs from its start up to, but not including, its end, so
        // segments never repeat an input. At t = 0 the cubic term vanishes and the value is the
        // point itself.
        for (int x = int(p[k].x); x < int(p[k + 1].x); ++x) {
            const float d = float(x) - p[k].x;
            const double t = double(d) / double(h);
            const double a = 1.0 - t;
            const double y = a * p[k].y + t * p[k + 1].y
                + (double(h) * h / 6.0) * ((a * a * a - a) * s[k] + (t * t * t - t) * s[k + 1]);
            // The spline can overshoot between points, so outputs are clamped to 0..255.
            samples.push_back({float(x), float(std::clamp(y, 0.0, 255.0))});
        }
    }
    // Points spanning 0 to 255 yield 255 samples (0..254), so the last point completes the range.
    if (samples.size() == 255)
        samples.push_back(p.back());
    return samples;
}

}

std::shared_ptr<ToneCurveProgram> ToneCurveProgram::toneCurveProgramWithResolution(QSize resolution,
                                                                                   const QString& curveFile)
{
    std::shared_ptr<ToneCurveProgram> program(new ToneCurveProgram(resolution));
    // An unreadable file still returns a program, whose curves stay empty.
    const PhotoshopACVFile file = PhotoshopACVFile::fromCurveFile(curveFile);
    if (file.isValid()) {
        program->setRgbCompositeControlPoints(file.rgbCompositeCurvePoints());
        program->setRedControlPoints(file.redCurvePoints());
        program->setGreenControlPoints(file.greenCurvePoints());
        program->setBlueControlPoints(file.blueCurvePoints());
    }
    return program;
}

ToneCurveProgram::ToneCurveProgram(QSize resolution)
    : ShaderProgram(QStringLiteral("ToneCurve"), QStringLiteral("ToneCurve"), resolution)
{
}

ToneCurveProgram::~ToneCurveProgram() = default;

void ToneCurveProgram::setRGBControlPoints(const QList<QPointF>& points)
{
    setControlPoints(Red, points);
    setControlPoints(Green, points);
    setControlPoints(Blue, points);
}

void ToneCurveProgram::setControlPoints(Channel channel, const QList<QPointF>& points)
{
    m_controlPoints[channel] = points;
    // The curve is prepared at once; the table is rebuilt only at the next toneCurveTable() call.
    m_curves[channel] = preparedCurve(points);
    m_curvesDirty = true;
}

std::vector<float> ToneCurveProgram::preparedCurve(const QList<QPointF>& points)
{
    std::vector<Sample> scaled;
    scaled.reserve(std::size_t(points.size()));
    for (const QPointF& point : points)
        scaled.push_back({float(point.x()) * 255.0f, float(point.y()) * 255.0f});
    // A stable sort keeps the given order among equal inputs, which is what lets the last one
    // given win below.
    std::stable_sort(scaled.begin(), scaled.end(), [](const Sample& a, const Sample& b) { return a.x < b.x; });
    // Points sharing an input would divide the spline by zero: the one given last stands.
    std::vector<Sample> unique;
    for (const Sample& point : scaled) {
        if (!unique.empty() && unique.back().x == point.x)
            unique.back() = point;
        else
            unique.push_back(point);
    }

    const std::vector<Sample> samples = splineSamples(unique);
    if (samples.empty())
        return {};
    std::vector<float> curve;
    curve.reserve(256);
    const int first = int(samples.front().x);
    // Inputs before the first point take its output. With a first point at (10, 30), input 4 gets
    // an offset of 30 − 4 = 26.
    for (int x = 0; x < first; ++x)
        curve.push_back(samples.front().y - float(x));
    for (const Sample& sample : samples)
        curve.push_back(sample.y - sample.x);
    // Inputs after the last sample take its output. A last sample at (200, 180) gives input 230 an
    // offset of −50.
    for (int x = int(samples.back().x) + 1; x <= 255; ++x)
        curve.push_back(samples.back().y - float(x));
    return curve;
}

const ToneCurveProgram::Table& ToneCurveProgram::toneCurveTable()
{
    // The cached table is returned until a setter marks it dirty. A rebuild also marks the texture
    // stale.
    if (!m_curvesDirty)
        return m_table;
    m_curvesDirty = false;
    m_textureStale = true;
    auto offset = [this](Channel channel, int i) {
        const std::vector<float>& curve = m_curves[channel];
        // A curve under 256 entries, such as an empty one from no points, adds 0 and leaves that
        // channel as it is.
        return curve.size() >= 256 ? curve[std::size_t(i)] : 0.0f;
    };
    auto byte = [](float value) { return std::uint8_t(int(std::clamp(value, 0.0f, 255.0f))); };
    for (int i = 0; i < 256; ++i) {
        const std::size_t texel = std::size_t(i) * 4;
        // Input 100 with a blue offset of +20 and a composite offset of −50 gives a blue result of
        // 70.
        m_table[texel] = byte(float(i) + offset(Blue, i) + offset(Composite, i));
        m_table[texel + 1] = byte(float(i) + offset(Green, i) + offset(Composite, i));
        m_table[texel + 2] = byte(float(i) + offset(Red, i) + offset(Composite, i));
        m_table[texel + 3] = 255;
    }
    return m_table;
}

QStringList ToneCurveProgram::uniformNames() const
{
    return ShaderProgram::uniformNames() + QStringList{QStringLiteral("toneCurveTexture")};
}

void ToneCurveProgram::setupUniforms(const gpu::Program& program)
{
    ShaderProgram::setupUniforms(program);
    // The table sampler reads unit 1, where renderToTexture binds the table.
    glUniform1i(program.uniform(QStringLiteral("toneCurveTexture")), 1);
}

void ToneCurveProgram::renderToTexture(const gpu::Program& program, const GLfloat* vertices,
                                       const GLfloat* textureCoordinates, GLuint sourceTexture)
{
    // The table is fetched first, so a rebuild sets m_textureStale before the upload check.
    const Table& table = toneCurveTable();
    glActiveTexture(GL_TEXTURE1);
    // The table texture belongs to one context; a program drawn by another engine makes its own.
    if (!m_toneCurveTexture || m_toneCurveTexture->context() != program.context()) {
        // Nearest filtering keeps each value's texel from blending with its neighbours.
        m_toneCurveTexture = gpu::Texture::create(program.context(), 256, 1, gpu::Texture::Filter::Nearest);
        m_textureStale = true;
    }
    // Without a texture the pass returns without drawing.
    if (!m_toneCurveTexture)
        return;
    if (m_textureStale)
        m_textureStale = !m_toneCurveTexture->upload(table.data(), int(table.size()));
    glBindTexture(GL_TEXTURE_2D, m_toneCurveTexture->name());
    // Unit 0 is made active again so the source lands where the shader's main sampler reads.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, sourceTexture);
    setupUniforms(program);
    drawQuad(vertices, textureCoordinates);
}
