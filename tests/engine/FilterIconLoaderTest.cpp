/*
 * Checks the icons that FilterIconLoader gives filters: file names taken from filter names, square
 * icons cut from the top of the Raw.png sample, and a null icon for an unknown filter. It also
 * checks that only one background load runs at a time, that the load fills a table of 16 icons,
 * and that generation writes 16 JPEG files under the documents path.
 */
#include "platform/base/Paths.h"
#include "rezuraviziz/engine/FilterIconLoader.h"
#include "tests/support/AppTest.h"

#include <QDir>

using FilterIconLoaderTest = AppTest;

TEST_F(FilterIconLoaderTest, NamesIconFilesAfterTheFilterWithoutWhiteSpace)
{
    // Runs of white space, including two spaces or a tab, become one underscore, while hyphens
    // stay; "Two  spaces\there" gives "Two_spaces_here.jpg".
    const struct { const char* name; const char* file; } cases[] = {
        {"New York", "New_York.jpg"}, {"Xpro-3", "Xpro-3.jpg"}, {"Two  spaces\there", "Two_spaces_here.jpg"},
        {"Raw", "Raw.jpg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilterIconLoader::filterFileName(c.name), c.file) << c.name;
}

TEST_F(FilterIconLoaderTest, TheBuildProvidesAnIconForEveryOfferedFilter)
{
    const QImage sample(base::resourcePath("Shaders/Raw.png"));
    ASSERT_FALSE(sample.isNull());
    // The sample must be at least as tall as it is wide, so a width-by-width square can be cut
    // from its top.
    EXPECT_GE(sample.height(), sample.width());
    for (const FilterData& filter : FilterData::availableFilters()) {
        const QImage icon = FilterIconLoader::sharedInstance()->iconForFilterData(filter);
        EXPECT_EQ(icon.size(), QSize(sample.width(), sample.width())) << filter.filterName().toStdString();
    }
    // A filter name the loader does not know gives a null image, not an empty square.
    EXPECT_TRUE(FilterIconLoader::sharedInstance()->iconForFilterData(FilterData("Unknown")).isNull());
}

TEST_F(FilterIconLoaderTest, RendersIconsFromTheSquareTopOfTheSample)
{
    const QImage sample(base::resourcePath("Shaders/Raw.png"));
    // The expected "Raw" icon is the top square of the sample, unchanged apart from its pixel
    // format.
    const QImage square = sample.copy(0, 0, sample.width(), sample.width());
    EXPECT_EQ(FilterIconLoader::loadIconForFilterData(FilterData("Raw")),
              square.convertToFormat(QImage::Format_ARGB32_Premultiplied));

    const QImage grey = FilterIconLoader::loadIconForFilterData(FilterData("BlackAndWhite"));
    ASSERT_EQ(grey.size(), square.size());
    // Equal red, green and blue channels at this pixel show that the filter made it grey.
    const QRgb pixel = grey.pixel(grey.width() / 2, grey.height() / 3);
    EXPECT_EQ(qRed(pixel), qGreen(pixel));
    EXPECT_EQ(qGreen(pixel), qBlue(pixel));
}

TEST_F(FilterIconLoaderTest, OneBackgroundRunAtATimeFillsTheTable)
{
    auto loader = std::make_shared<FilterIconLoader>();
    EXPECT_TRUE(loader->loadIconsAsync());
    // A second call while the first load is still running is refused with false.
    EXPECT_FALSE(loader->loadIconsAsync());
    ASSERT_TRUE(runUntil([&] { return !loader->isLoadingIcons(); }, 60));
    const QHash<QString, QImage> icons = loader->filterIcons();
    // Sixteen icons here match the sixteen JPEG files that generateIcons writes.
    EXPECT_EQ(icons.size(), 16);
    EXPECT_TRUE(icons.contains("New York"));
}

TEST_F(FilterIconLoaderTest, WritesEveryIconAsJpegIntoTheDocuments)
{
    auto loader = std::make_shared<FilterIconLoader>();
    ASSERT_TRUE(loader->generateIcons());
    const QString directory = FilterIconLoader::filterIconsDirectory();
    EXPECT_TRUE(directory.startsWith(base::documentsPath()));
    const QStringList files = QDir(directory).entryList({"*.jpg"}, QDir::Files);
    EXPECT_EQ(files.size(), 16);
    EXPECT_TRUE(files.contains("New_York.jpg"));
    EXPECT_FALSE(QImage(directory + "/BlackAndWhite.jpg").isNull());
}
