/*
 * Tests the ACV curve parser and ToneCurveProgram against values worked out by hand from the same
 * control points. curveFile writes curves in the file's binary layout, and PhotoshopACVFile reads
 * them back. preparedCurve turns points into 256 per-input offsets, and toneCurveTable packs the
 * channels into a byte lookup table. FilterEngine then applies the program to frames.
 */
#include "rezuraviziz/engine/FilterEngine.h"
#include "rezuraviziz/engine/PhotoshopACVFile.h"
#include "rezuraviziz/engine/ToneCurveProgram.h"
#include "tests/engine/FilterTestFrames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace {

using Points = std::vector<std::pair<int, int>>;   // (input, output) on the file's 0..255 scale

// Writes every number as a big-endian 16-bit pair: version, curve count, then for each curve its
// point count and its points, output before input. For example, the point (128, 140) becomes 00 8C
// 00 80.
QByteArray curveFile(const std::vector<Points>& curves, int version = 4)
{
    QByteArray data;
    auto put = [&data](int value) {
        data.append(char((value >> 8) & 0xFF));
        data.append(char(value & 0xFF));
    };
    put(version);
    put(int(curves.size()));
    for (const Points& curve : curves) {
        put(int(curve.size()));
        for (const auto& [input, output] : curve) {
            put(output);
            put(input);
        }
    }
    return data;
}

// Scales 0..255 pairs to the 0..1 points the program takes; (128, 140) becomes about (0.502,
// 0.549).
QList<QPointF> points(const Points& values)
{
    QList<QPointF> result;
    for (const auto& [input, output] : values)
        result.append(QPointF(input / 255.0, output / 255.0));
    return result;
}

}

TEST(PhotoshopACVFile, ReadsBigEndianCurvesOutputFirst)
{
    // Five curves are read in order as composite, red, green and blue, plus a fifth that only
    // counts toward totalCurves. The third curve is empty.
    const QByteArray data = curveFile({{{0, 10}, {255, 245}}, {{0, 0}, {128, 140}, {255, 255}}, {},
                                       {{0, 0}, {255, 255}}, {{0, 255}, {255, 0}}}, 1);
    const PhotoshopACVFile file = PhotoshopACVFile::fromData(data);
    ASSERT_TRUE(file.isValid());
    EXPECT_EQ(file.version(), 1);
    EXPECT_EQ(file.totalCurves(), 5);
    ASSERT_EQ(file.rgbCompositeCurvePoints().size(), 2);
    EXPECT_FLOAT_EQ(file.rgbCompositeCurvePoints()[0].y(), 10 / 255.0f);
    EXPECT_FLOAT_EQ(file.rgbCompositeCurvePoints()[1].x(), 1.0f);
    EXPECT_FLOAT_EQ(file.rgbCompositeCurvePoints()[1].y(), 245 / 255.0f);
    ASSERT_EQ(file.redCurvePoints().size(), 3);
    EXPECT_FLOAT_EQ(file.redCurvePoints()[1].x(), 128 / 255.0f);
    EXPECT_FLOAT_EQ(file.redCurvePoints()[1].y(), 140 / 255.0f);
    EXPECT_TRUE(file.greenCurvePoints().isEmpty());
    EXPECT_EQ(file.blueCurvePoints().size(), 2);

    // A curve file shipped under Filters must also parse.
    EXPECT_TRUE(PhotoshopACVFile::fromCurveFile("Filters/New York.acv").isValid());
}

TEST(PhotoshopACVFile, RefusesMissingAndTruncatedFiles)
{
    // Two identity curves: a 4-byte header plus two curves of 2 + 2 × 4 bytes each, 24 bytes in
    // all.
    const QByteArray whole = curveFile({{{0, 0}, {255, 255}}, {{0, 0}, {255, 255}}});
    const struct { const char* name; QByteArray data; } cases[] = {
        {"empty", {}},
        {"header only", whole.left(3)},
        {"cut inside a point", whole.left(whole.size() - 1)},
        {"more curves declared than present", curveFile({{{0, 0}, {255, 255}}}).replace(3, 1, "\x03")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(PhotoshopACVFile::fromData(c.data).isValid());
    }
    // A file that does not exist is invalid too.
    EXPECT_FALSE(PhotoshopACVFile::fromCurveFile("Filters/No such look.acv").isValid());
}

TEST(ToneCurveProgram, PreparesCurvesAsOffsetsForEveryInput)
{
    // Each entry is the curve's output at that input minus the input, so an identity curve gives
    // 256 zeros.
    const std::vector<float> identity = ToneCurveProgram::preparedCurve(points({{0, 0}, {255, 255}}));
    ASSERT_EQ(identity.size(), 256u);
    for (float offset : identity)
        EXPECT_EQ(offset, 0.0f);

    // Inputs before the first point take its output.
    const std::vector<float> late = ToneCurveProgram::preparedCurve(points({{10, 40}, {255, 255}}));
    ASSERT_EQ(late.size(), 256u);
    for (int i = 0; i <= 10; ++i)
        EXPECT_FLOAT_EQ(late[std::size_t(i)] + float(i), 40.0f) << i;

    // A curve ending at 200 holds the value sampled at 199 from there on; the point at 200 is not sampled.
    const std::vector<float> early = ToneCurveProgram::preparedCurve(points({{0, 0}, {200, 100}}));
    ASSERT_EQ(early.size(), 256u);
    const float at199 = early[199] + 199.0f;
    // A straight line from (0, 0) to (200, 100) gives 99.5 at 199.
    EXPECT_NEAR(at199, 199.0f * 100.0f / 200.0f, 0.01);
    for (int i = 200; i < 256; ++i)
        EXPECT_FLOAT_EQ(early[std::size_t(i)] + float(i), at199) << i;

    const Points sorted{{0, 20}, {90, 60}, {160, 200}, {255, 230}};
    const Points shuffled{{160, 200}, {0, 20}, {255, 230}, {90, 60}};
    // Shuffled points must prepare the same curve as sorted ones.
    EXPECT_EQ(ToneCurveProgram::preparedCurve(points(shuffled)), ToneCurveProgram::preparedCurve(points(sorted)));

    // Fewer than two points give no curve at all.
    EXPECT_TRUE(ToneCurveProgram::preparedCurve({}).empty());
    EXPECT_TRUE(ToneCurveProgram::preparedCurve(points({{128, 128}})).empty());
}

TEST(ToneCurveProgram, PointsSharingAnInputCollapseToTheLastOne)
{
    const std::vector<float> collapsed =
        ToneCurveProgram::preparedCurve(points({{0, 0}, {128, 90}, {128, 160}, {255, 255}}));
    ASSERT_EQ(collapsed.size(), 256u);
    for (float offset : collapsed)
        ASSERT_TRUE(std::isfinite(offset));
    EXPECT_EQ(collapsed, ToneCurveProgram::preparedCurve(points({{0, 0}, {128, 160}, {255, 255}})));
}

TEST(ToneCurveProgram, TableHoldsBlueGreenRedPlusTheCompositeOffset)
{
    // A missing file leaves every curve at identity. Each input takes 4 bytes: blue, green, red,
    // then 255.
    auto program = ToneCurveProgram::toneCurveProgramWithResolution(QSize(8, 8), "Filters/No such look.acv");
    const ToneCurveProgram::Table& identity = program->toneCurveTable();
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(identity[std::size_t(i) * 4], i);
        EXPECT_EQ(identity[std::size_t(i) * 4 + 1], i);
        EXPECT_EQ(identity[std::size_t(i) * 4 + 2], i);
        EXPECT_EQ(identity[std::size_t(i) * 4 + 3], 255);
    }

    program->setRGBControlPoints(points({{0, 0}, {255, 255}}));
    program->setBlueControlPoints(points({{0, 255}, {255, 0}}));
    program->setRgbCompositeControlPoints(points({{0, 0}, {255, 255}}));
    const ToneCurveProgram::Table& table = program->toneCurveTable();
    // Samples every 51st input, i.e. 0, 51, ..., 255, six in all.
    for (int i = 0; i < 256; i += 51) {
        EXPECT_EQ(table[std::size_t(i) * 4], 255 - i) << "blue comes first";
        EXPECT_EQ(table[std::size_t(i) * 4 + 1], i);
        EXPECT_EQ(table[std::size_t(i) * 4 + 2], i);
    }

    // The composite curve's offset is added to each channel's, clamped to a byte.
    program->setRgbCompositeControlPoints(points({{0, 30}, {255, 255}}));
    EXPECT_EQ(program->toneCurveTable()[1], 30);
    EXPECT_EQ(program->toneCurveTable()[2], 30);
    // Worked example at input 0: the composite adds 30, so green and red become 30, while blue's
    // 255 plus 30 is clamped to 255.
    EXPECT_EQ(program->toneCurveTable()[0], 255);
}

TEST(ToneCurveProgram, MapsEachChannelThroughItsOwnCurve)
{
    const QSize size(48, 32);
    const media::Frame frame = texturedFrame(size.width(), size.height());
    auto program = ToneCurveProgram::toneCurveProgramWithResolution(size, "Filters/No such look.acv");

    // Without curves colours stay as they are.
    auto first = FilterEngine::filterEngineWithProgram(program);
    // largest 0 means no byte changed at all.
    EXPECT_EQ(compareFrames(first->applyFilterOnPixelBuffer(frame), frame).largest, 0);

    program->setBlueControlPoints(points({{0, 255}, {255, 0}}));
    program->setRedControlPoints(points({{0, 0}, {128, 200}, {255, 255}}));
    // Copied before the second engine is made, so the expectations are fixed beforehand.
    const ToneCurveProgram::Table table = program->toneCurveTable();
    // A second engine (another context) drawing the same program gets its own lookup texture.
    auto second = FilterEngine::filterEngineWithProgram(program);
    for (const auto& engine : {first, second}) {
        const media::Frame result = engine->applyFilterOnPixelBuffer(frame);
        ASSERT_FALSE(result.isNull());
        int mismatches = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const std::uint8_t* in = frame.scanLine(y) + x * 4;
                const std::uint8_t* out = result.scanLine(y) + x * 4;
                // Frame bytes run blue, green, red, alpha. Blue is inverted, green and alpha stay,
                // and red follows its curve through the table.
                mismatches += out[0] != 255 - in[0];
                mismatches += out[1] != in[1];
                mismatches += out[2] != table[std::size_t(in[2]) * 4 + 2];
                mismatches += out[3] != in[3];
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}
