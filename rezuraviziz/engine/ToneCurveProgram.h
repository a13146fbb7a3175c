#pragma once

#include "rezuraviziz/engine/ShaderProgram.h"

#include <QList>
#include <QPointF>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace gpu {
class Texture;
}

// Maps each colour channel through a tone curve: natural cubic splines through control points in 0..1 become a
// 256-texel lookup table that the "ToneCurve" shader samples on texture unit 1. A channel's result is its value
// plus the channel curve's offset plus the composite curve's offset.
class ToneCurveProgram : public ShaderProgram {
public:
    using Table = std::array<std::uint8_t, 1024>;

    // A program over a curve file relative to the resources ("Filters/Paris.acv"); without a readable file
    // its curves are absent and the pass leaves colours as they are.
    static std::shared_ptr<ToneCurveProgram> toneCurveProgramWithResolution(QSize resolution, const QString& curveFile);
    ~ToneCurveProgram() override;

    const QList<QPointF>& rgbCompositeControlPoints() const { return m_controlPoints[Composite]; }
    const QList<QPointF>& redControlPoints() const { return m_controlPoints[Red]; }
    const QList<QPointF>& greenControlPoints() const { return m_controlPoints[Green]; }
    const QList<QPointF>& blueControlPoints() const { return m_controlPoints[Blue]; }
    void setRgbCompositeControlPoints(const QList<QPointF>& points) { setControlPoints(Composite, points); }
    void setRedControlPoints(const QList<QPointF>& points) { setControlPoints(Red, points); }
    void setGreenControlPoints(const QList<QPointF>& points) { setControlPoints(Green, points); }
    void setBlueControlPoints(const QList<QPointF>& points) { setControlPoints(Blue, points); }
    void setRGBControlPoints(const QList<QPointF>& points);

    // The curve through points (0..1) as 256 offsets, output minus input for inputs 0 to 255; empty for no
    // points. Inputs before the first point and after the last take those points' outputs.
    static std::vector<float> preparedCurve(const QList<QPointF>& points);

    // The lookup table: texel i holds the blue, green and red results for value i, then 255 (the texel order of
    // BGRA frames). An absent curve counts as the identity.
    const Table& toneCurveTable();

    QStringList uniformNames() const override;
    void renderToTexture(const gpu::Program& program, const GLfloat* vertices, const GLfloat* textureCoordinates,
                         GLuint sourceTexture) override;

protected:
    explicit ToneCurveProgram(QSize resolution);
    void setupUniforms(const gpu::Program& program) override;

private:
    enum Channel { Composite, Red, Green, Blue };
    void setControlPoints(Channel channel, const QList<QPointF>& points);

    QList<QPointF> m_controlPoints[4];
    std::vector<float> m_curves[4];
    Table m_table{};
    bool m_curvesDirty = true;
    bool m_textureStale = true;
    std::unique_ptr<gpu::Texture> m_toneCurveTexture;
};
