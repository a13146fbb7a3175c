#include "platform/gpu/Context.h"
#include "rezuraviziz/engine/FilterData.h"
#include "rezuraviziz/engine/FilterEngine.h"
#include "rezuraviziz/engine/HomographyProgram.h"
#include "rezuraviziz/engine/ShaderProgram.h"
#include "tests/engine/FilterTestFrames.h"

#include <gtest/gtest.h>

#include <cstring>

// Every filter of the catalogue, and the passes it is made of, gives the same pixels within one level on the
// processor as on GL, on a photo-like frame of odd size (so that the vignette's pixel centres show) and on a frame
// of one grey, in whole frames and in a changed area.
TEST(ProcessorFilter, EveryCatalogueFilterMatchesTheGpuWithinOneLevel)
{
    const QSize size(61, 37);
    const media::Frame photo = texturedFrame(size.width(), size.height(), 5);
    const media::Frame grey = solidFrame(size.width(), size.height(), 128, 128, 128);
    QStringList names;
    for (const FilterData& filter : FilterData::availableFilters())
        names << filter.filterName();
    names << QStringLiteral("Vignette") << QStringLiteral("Xpro") << QStringLiteral("Berlin") << QStringLiteral("MoscowHSV")
          << QStringLiteral("PassThrough");
    ASSERT_GE(names.size(), 18);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        auto program = FilterData(name).programWithResolution(size);
        if (!program)   // a single pass
            program = ShaderProgram::programWithName(name, size);
        const auto engine = FilterEngine::filterEngineWithProgram(program);
        ASSERT_TRUE(engine);
        engine->setPreferredPath(FilterEngine::Path::Processor);
        EXPECT_EQ(engine->path(), FilterEngine::Path::Processor);
        for (const media::Frame& frame : {photo, grey}) {
            engine->setPreferredPath(FilterEngine::Path::Gpu);
            ASSERT_EQ(engine->path(), FilterEngine::Path::Gpu);
            const media::Frame gpu = engine->applyFilterOnPixelBuffer(frame);
            engine->setPreferredPath(FilterEngine::Path::Processor);
            const media::Frame processor = engine->applyFilterOnPixelBuffer(frame);
            ASSERT_FALSE(gpu.isNull());
            ASSERT_FALSE(processor.isNull());
            EXPECT_LE(compareFrames(processor, gpu).largest, 1);
            if (frame.bits() == photo.bits() && name != QLatin1String("Raw") && name != QLatin1String("PassThrough")) {
                EXPECT_GT(compareFrames(processor, frame).largest, 1);   // the filter did something
            }
            // An area drawn over the GL result: the same within one level inside, the rest left as it was.
            const QRect area(9, 4, 30, 21);
            const media::Frame part = engine->applyFilterOnPixelBuffer(frame, area, gpu);
            ASSERT_FALSE(part.isNull());
            EXPECT_LE(compareFrames(part, gpu).largest, 1);
            media::Frame outside = part;
            outside.detach();
            for (int y = area.top(); y <= area.bottom(); ++y)
                std::memcpy(outside.scanLine(y) + area.left() * 4, gpu.scanLine(y) + area.left() * 4, area.width() * 4);
            EXPECT_EQ(compareFrames(outside, gpu).largest, 0);
        }
    }
}

TEST(ProcessorFilter, TheProcessorPathIsChosenForSoftwareRenderersOrWhenSet)
{
    const struct {
        const char* renderer;
        const char* setting;
        bool software;
        FilterEngine::Path path;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.7, 256 bits)", "", true, FilterEngine::Path::Processor},
        {"softpipe", "", true, FilterEngine::Path::Processor},
        {"Mesa X11 swrast", "", true, FilterEngine::Path::Processor},
        {"Mali-G78", "", false, FilterEngine::Path::Gpu},
        {"AMD Radeon RX 6600 (radeonsi, navi23)", "", false, FilterEngine::Path::Gpu},
        {"llvmpipe (LLVM 15.0.7, 256 bits)", "gpu", true, FilterEngine::Path::Gpu},
        {"Mali-G78", "processor", false, FilterEngine::Path::Processor},
        {"Mali-G78", "anything else", false, FilterEngine::Path::Gpu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.renderer);
        const bool software = gpu::Context::isSoftwareRenderer(QString::fromLatin1(c.renderer));
        EXPECT_EQ(software, c.software);
        EXPECT_EQ(FilterEngine::preferredPathFor(software, QString::fromLatin1(c.setting)), c.path);
    }
    // A chain with a pass that has no processor form stays on GL whatever is preferred.
    const QSize size(16, 16);
    const auto toon = FilterEngine::filterEngineWithProgram(FilterData(QStringLiteral("Toon")).programWithResolution(size));
    ASSERT_TRUE(toon);
    toon->setPreferredPath(FilterEngine::Path::Processor);
    EXPECT_EQ(toon->path(), FilterEngine::Path::Gpu);
    EXPECT_FALSE(toon->applyFilterOnPixelBuffer(texturedFrame(16, 16)).isNull());
}

// The stabiliser's warp on the processor samples where GL does: a shift, a turn and a perspective give the GL
// pixels within a few levels (the two interpolate with different precision), the edges stretched outwards alike.
TEST(ProcessorFilter, TheStabiliserWarpMatchesTheGpu)
{
    const QSize size(64, 48);
    const media::Frame frame = texturedFrame(size.width(), size.height(), 7);
    const HomographyProgram::Matrix cases[] = {
        {1, 0, 0, 0, 1, 0, 0, 0, 1},
        {1, 0, 2.25, 0, 1, -1.5, 0, 0, 1},
        {0.996, -0.087, 3.1, 0.087, 0.996, -2.4, 0, 0, 1},
        {1.02, 0.01, -1.3, -0.015, 0.99, 0.7, 0.0002, -0.0001, 1},
    };
    const auto program = HomographyProgram::programWithResolution(size);
    const auto engine = FilterEngine::filterEngineWithProgram(program);
    ASSERT_TRUE(engine);
    engine->setPreferredPath(FilterEngine::Path::Processor);
    ASSERT_EQ(engine->path(), FilterEngine::Path::Processor);
    for (const HomographyProgram::Matrix& homography : cases) {
        SCOPED_TRACE(homography[2]);
        program->setHomography(homography);
        engine->setPreferredPath(FilterEngine::Path::Gpu);
        const media::Frame gpu = engine->applyFilterOnPixelBuffer(frame);
        engine->setPreferredPath(FilterEngine::Path::Processor);
        const media::Frame processor = engine->applyFilterOnPixelBuffer(frame);
        ASSERT_FALSE(gpu.isNull());
        ASSERT_FALSE(processor.isNull());
        const FrameDifference difference = compareFrames(processor, gpu);
        EXPECT_LE(difference.largest, 5);
        EXPECT_LT(difference.mean, 0.5);
    }
}
