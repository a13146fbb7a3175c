/*
 * Checks the filter catalogue: which names it offers and in what order, how each name maps to a
 * file and a display name, which chain of shader passes each name builds, and that those chains
 * render. FilterData turns a name into a ShaderProgram chain through programWithResolution. The
 * tests walk that chain through nextProgram, then hand its head to FilterEngine and inspect the
 * frames it returns. Pixel checks read four bytes per pixel from frames made by texturedFrame and
 * solidFrame.
 */
#include "rezuraviziz/engine/FilterData.h"

#include "platform/base/Paths.h"
#include "rezuraviziz/engine/FilterEngine.h"
#include "rezuraviziz/engine/PhotoshopACVFile.h"
#include "rezuraviziz/engine/SobelEdgeDetectionProgram.h"
#include "rezuraviziz/engine/ToneCurveProgram.h"
#include "tests/engine/FilterTestFrames.h"
#include "tests/support/ScopedSetting.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The fragment files of a chain's passes, head first.
QStringList passes(const std::shared_ptr<ShaderProgram>& head)
{
    // Follows nextProgram links until a null pointer. A null head therefore gives an empty list,
    // and each linked pass appears once.
    QStringList names;
    for (auto program = head; program; program = program->nextProgram())
        names.append(program->fragmentShaderName());
    return names;
}

}

TEST(FilterData, OffersSixteenFiltersInPickerOrder)
{
    const std::vector<FilterData> filters = FilterData::availableFilters();
    const QStringList names{"Raw", "Paris", "Baltimore", "Chicago", "Moscow", "Xpro-3", "London", "Venice",
                            "Brooklyn", "New York", "Bangkok", "Atlanta", "Rio", "Cairo", "Sepia", "BlackAndWhite"};
    const QStringList displayNames{"Original", "Paris", "Baltimore", "Chicago", "Moscow", "Seoul", "London", "Venice",
                                   "Brooklyn", "New York", "Bangkok", "Atlanta", "Rio", "Cairo", "Sepia", "B&W"};
    // ASSERT stops the test here if the count changes, before the loop can index past the end of
    // either name list.
    ASSERT_EQ(filters.size(), 16u);
    for (std::size_t i = 0; i < filters.size(); ++i) {
        EXPECT_EQ(filters[i].filterName(), names[qsizetype(i)]);
        EXPECT_EQ(filters[i].filterDisplayName(), displayNames[qsizetype(i)]);
        // Only index 0, the first entry in picker order, is the raw filter.
        EXPECT_EQ(filters[i].isRaw(), i == 0);
    }
    // Looking a filter up by name gives a value equal to one built directly from the same name.
    EXPECT_EQ(FilterData::filterDataWithName("Paris"), FilterData("Paris"));
}

TEST(FilterData, NamesMapToFilesAndDisplayNames)
{
    struct Case { const char* name; const char* fileName; const char* displayName; };
    // Dash suffixes such as -2 and -3 drop out of the file name. A null fileName expects a null
    // QString, and a null displayName expects no display name at all, which is checked through
    // isNull rather than by value.
    const Case cases[] = {
        {"Raw", "Raw", "Original"},         {"Xpro", "Xpro", "Houston"},
        {"Quebec-2", "Quebec", "Montreal"}, {"Toaster-3", "Toaster", "Toaster"},
        {"New York", "New York", "New York"}, {"PassThrough", "PassThrough", nullptr},
        {"Tokyo", nullptr, nullptr},        {"Unknown", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FilterData filter(c.name);
        EXPECT_EQ(filter.filterFileName(), c.fileName ? QString(c.fileName) : QString());
        EXPECT_EQ(filter.filterDisplayName().isNull(), c.displayName == nullptr);
        if (c.displayName) {
            EXPECT_EQ(filter.filterDisplayName(), c.displayName);
        }
    }
}

TEST(FilterData, BuildsEachChainByName)
{
    const QSize size(32, 24);
    struct Case { const char* name; QStringList passes; };
    const Case cases[] = {
        {"Raw", {"Raw"}},
        {"Paris", {"ToneCurve"}},
        {"Moscow", {"ToneCurve", "MoscowHSV", "Vignette"}},
        {"Cairo", {"ToneCurve", "Vignette"}},
        {"Xpro-3", {"Xpro", "Vignette"}},
        {"Quebec-2", {"Quebec", "Vignette"}},
        {"Sepia", {"Sepia"}},
        {"BlackAndWhite", {"BlackAndWhite"}},
        {"Toon", {"Toon"}},
        {"Sketch", {"BlackAndWhite", "SobelEdgeDetection"}},
        {"Seoul", {"ToneCurve", "Vignette", "SeoulHSV", "SeoulLayer"}},
        {"Madrid", {"ToneCurve", "MadridHSV", "MadridLayer", "Vignette"}},
        {"Portland", {"ToneCurve", "PortlandHSV"}},
        {"Tokyo", {"ToneCurve", "Vignette"}},
        {"Berlin", {"ToneCurve", "Vignette"}},
        {"Vignette", {"Vignette"}},
        {"Pix", {"Pix"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each chain is built at 32x24. Its passes must come back in head-to-tail order, and the
        // head must report the resolution that was asked for.
        const auto head = FilterData(c.name).programWithResolution(size);
        ASSERT_TRUE(head);
        EXPECT_EQ(passes(head), c.passes);
        EXPECT_EQ(head->resolution(), size);
    }
    EXPECT_TRUE(FilterData("Raw").programWithResolution(size)->isRaw());
    // A name with no chain gives a null pointer rather than an empty pass.
    EXPECT_FALSE(FilterData("Unknown").programWithResolution(size));

    auto sketch = FilterData("Sketch").programWithResolution(size);
    // The cast relies on the pass order checked above, where Sketch's second pass is
    // SobelEdgeDetection. That pass's colours are inverted, so edges come out dark on white.
    EXPECT_TRUE(std::static_pointer_cast<SobelEdgeDetectionProgram>(sketch->nextProgram())->invertColors());

    // Berlin borrows the Paris curves.
    auto berlin = std::static_pointer_cast<ToneCurveProgram>(FilterData("Berlin").programWithResolution(size));
    EXPECT_EQ(berlin->redControlPoints(), PhotoshopACVFile::fromCurveFile("Filters/Paris.acv").redCurvePoints());
}

TEST(FilterData, CurveFiltersAreTheCurveFilesOfAFolder)
{
    QTemporaryDir folder;
    // Two .acv files and one other file. Only the curve files count, and their names come back
    // without the extension.
    for (const char* name : {"Paris.acv", "New York.acv", "notes.txt"}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QStringList names = ShaderProgram::curveFiltersInDirectory(folder.path());
    // Sorting first keeps the check independent of the order in which the folder is listed.
    names.sort();
    EXPECT_EQ(names, QStringList({"New York", "Paris"}));
    // A folder that does not exist yields an empty list rather than an error.
    EXPECT_TRUE(ShaderProgram::curveFiltersInDirectory(folder.filePath("missing")).isEmpty());
    // The application's own curve folder holds twelve curve files.
    EXPECT_EQ(ShaderProgram::curveFilters().size(), 12);
}

TEST(FilterData, FiltersWorkFromTheCopiesCompiledIntoTheProgram)
{
    // A bundle without shader or curve files: the compiled-in copies stand in.
    QTemporaryDir empty;
    // Points the resources setting at an empty folder for as long as resources lives.
    ScopedSetting resources("resources", empty.path());
    // The count is still twelve although the folder is empty, because the compiled-in copies
    // answer instead.
    EXPECT_EQ(ShaderProgram::curveFiltersInDirectory(base::resourcePath("Filters")).size(), 12);
    EXPECT_FALSE(PhotoshopACVFile::fromCurveFile("Filters/Paris.acv").redCurvePoints().empty());
    const QSize size(32, 32);
    const media::Frame frame = texturedFrame(size.width(), size.height());
    // Between them these need curve files, several shader passes and a two-pass chain ending in
    // edge detection.
    for (const char* name : {"Seoul", "Paris", "Sketch"}) {
        SCOPED_TRACE(name);
        auto engine = FilterEngine::filterEngineWithProgram(FilterData(name).programWithResolution(size));
        ASSERT_TRUE(engine);
        EXPECT_FALSE(engine->applyFilterOnPixelBuffer(frame).isNull());
    }
}

TEST(FilterData, EveryCatalogueFilterRendersAFrame)
{
    const QSize size(96, 128);
    const media::Frame frame = texturedFrame(size.width(), size.height());
    std::vector<FilterData> filters = FilterData::availableFilters();
    // Names beyond the sixteen offered are added, so the chains checked above are also rendered at
    // 96x128.
    for (const char* name : {"Toon", "Sketch", "Seoul", "Portland", "Tokyo", "Madrid", "Vignette", "Toaster-3",
                             "Quebec-2", "Berlin", "Xpro", "Toaster", "Quebec", "Redscale", "Pix"})
        filters.emplace_back(name);
    for (const FilterData& filter : filters) {
        SCOPED_TRACE(filter.filterName().toStdString());
        auto engine = FilterEngine::filterEngineWithProgram(filter.programWithResolution(size));
        ASSERT_TRUE(engine);
        const media::Frame result = engine->applyFilterOnPixelBuffer(frame);
        ASSERT_FALSE(result.isNull());
        EXPECT_EQ(result.width(), size.width());
        EXPECT_EQ(result.height(), size.height());
        if (filter.isRaw()) {
            // Raw hands back the input's own buffer, not a copy.
            EXPECT_EQ(result.bits(), frame.bits());
        } else {
            // Every other filter must move the mean difference from the input above 2.0.
            EXPECT_GT(compareFrames(result, frame).mean, 2.0) << "the filter changes the picture";
        }
    }
}

TEST(FilterData, BlackAndWhiteAndSepiaToneEachColourAsExpected)
{
    const QSize size(8, 8);
    auto grey = FilterEngine::filterEngineWithProgram(FilterData("BlackAndWhite").programWithResolution(size));
    auto sepia = FilterEngine::filterEngineWithProgram(FilterData("Sepia").programWithResolution(size));

    struct Case { const char* name; int blue; int green; int red; };
    const Case cases[] = {
        {"red", 0, 0, 255}, {"green", 0, 255, 0}, {"blue", 255, 0, 0}, {"mid grey", 128, 128, 128}, {"black", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // solidFrame takes its channels in memory order blue, green, red.
        const media::Frame frame = solidFrame(size.width(), size.height(), c.blue, c.green, c.red);
        const media::Frame greyFrame = grey->applyFilterOnPixelBuffer(frame);
        // Row 3, byte 12 is pixel 3 of that row at four bytes per pixel, away from the border.
        const std::uint8_t* g = greyFrame.scanLine(3) + 12;
        EXPECT_EQ(g[0], g[1]);
        EXPECT_EQ(g[1], g[2]);

        // Sepia of (r, g, b) in memory order blue, green, red.
        const double r = c.red / 255.0, gr = c.green / 255.0, b = c.blue / 255.0;
        // For pure red, r = 1, so the expected bytes are 0.272, 0.349 and 0.393 of 255, about 69,
        // 89 and 100. Mid grey 128 gives about 120, 154 and 173.
        const double expected[] = {0.272 * r + 0.534 * gr + 0.131 * b, 0.349 * r + 0.686 * gr + 0.168 * b,
                                   0.393 * r + 0.769 * gr + 0.189 * b};
        const media::Frame sepiaFrame = sepia->applyFilterOnPixelBuffer(frame);
        const std::uint8_t* s = sepiaFrame.scanLine(3) + 12;
        // std::min clamps at 1 because an output byte saturates at 255, and the tolerance of one
        // allows for rounding.
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(s[channel], std::min(1.0, expected[channel]) * 255.0, 1.0) << channel;
        // The fourth byte, alpha, stays fully opaque.
        EXPECT_EQ(s[3], 255);
    }

    // Brightness follows the eye: green reads brighter than red, red brighter than blue.
    auto brightness = [&](int blue, int green, int red) {
        // Reads the first byte of the first pixel. Grey output has equal channels, so that single
        // byte stands for the brightness.
        return grey->applyFilterOnPixelBuffer(solidFrame(size.width(), size.height(), blue, green, red)).bits()[0];
    };
    EXPECT_GT(brightness(0, 255, 0), brightness(0, 0, 255));
    EXPECT_GT(brightness(0, 0, 255), brightness(255, 0, 0));
}

TEST(FilterData, SketchDrawsDarkEdgesOnWhite)
{
    const QSize size(32, 16);
    auto sketch = FilterEngine::filterEngineWithProgram(FilterData("Sketch").programWithResolution(size));
    // A flat grey picture has no edges, so every byte of the sketch must equal white exactly.
    media::Frame frame = solidFrame(size.width(), size.height(), 200, 200, 200);
    const media::Frame white = solidFrame(size.width(), size.height(), 255, 255, 255);
    EXPECT_EQ(compareFrames(sketch->applyFilterOnPixelBuffer(frame), white).largest, 0);

    // Bytes 64 to 127 of each row are pixels 16 to 31. Darkening them gives an edge running down
    // column 16.
    for (int y = 0; y < size.height(); ++y)
        std::fill(frame.scanLine(y) + 16 * 4, frame.scanLine(y) + 32 * 4, std::uint8_t(20));
    const media::Frame edges = sketch->applyFilterOnPixelBuffer(frame);
    // The sketch is dark at the edge. Pixels 4 and 28 lie far from it on either side and stay
    // white.
    EXPECT_LT(edges.scanLine(8)[16 * 4], 64);
    EXPECT_EQ(edges.scanLine(8)[4 * 4], 255);
    EXPECT_EQ(edges.scanLine(8)[28 * 4], 255);
}
