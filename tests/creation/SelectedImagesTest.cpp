/*
 * Tests the selected-images review screen, its count bar and the slideshow maker on a selection of
 * nine flat-colour photos. ninePhotos builds the shared selection that the review screen reads and
 * prunes in place, and RecordingImporter counts the delegate calls the screen makes for Next and
 * for each deletion. The review test drives the screen by taps and sheet buttons inside a window,
 * then checks the selection's assets, index paths and per-album index sets after each change.
 * Rendered screens are written beside the test binary.
 */
#include "rezuraviziz/creation/SelectedImagesViewController.h"
#include "rezuraviziz/creation/TransitionMovieMaker.h"

#include "platform/kit/NavigationController.h"
#include "platform/kit/NavigationItem.h"
#include "platform/kit/TableViewCell.h"
#include "platform/kit/Window.h"
#include "tests/creation/CreationFixtures.h"
#include "tests/creation/EditorFixtures.h"
#include "tests/support/Tap.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

namespace {

// A photo whose every image is a fill of one colour, so photos differ only by colour: thumbnails
// are always 72 x 72 and the full-screen image takes the photo's size.
class ColourPhoto final : public PhotoAsset {
public:
    ColourPhoto(QColor colour, QSize size) : m_colour(colour), m_size(size) {}
    QSize dimensions() const override { return m_size; }
    QImage thumbnail() const override { return image(QSize(72, 72)); }
    QImage fullScreenImage() const override { return image(m_size); }
    QColor colour() const { return m_colour; }

private:
    QImage image(QSize size) const
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(m_colour);
        return image;
    }
    QColor m_colour;
    QSize m_size;
};

// Only counts the delegate calls so the test can check how many Next and delete notices arrived.
class RecordingImporter final : public SelectedImagesViewControllerDelegate {
public:
    void selectedImagesViewControllerDidTapDone(SelectedImagesViewController&) override { ++done; }
    void selectedImagesViewControllerDidDelete(SelectedImagesViewController&) override { ++deleted; }
    int done = 0;
    int deleted = 0;
};

// Nine photos picked from two albums: the first five from album 0, the rest from album 1.
std::shared_ptr<PhotoSelection> ninePhotos()
{
    auto selection = std::make_shared<PhotoSelection>();
    // Sized before the loop because the loop inserts into the set of each photo's section.
    selection->selectedIndexSets.resize(2);
    for (int i = 0; i < 9; ++i) {
        // Hues step by 40 degrees, from 0 for the first photo to 320 for the ninth, so all nine
        // colours differ.
        selection->assets.push_back(std::make_shared<ColourPhoto>(QColor::fromHsv(i * 40, 200, 230), QSize(120, 80)));
        // For example, i = 6 lands in album 1 at row 1, and i = 4 in album 0 at row 4.
        const kit::IndexPath path{i < 5 ? 0 : 1, i < 5 ? i : i - 5};
        selection->selectedIndexPaths.push_back(path);
        selection->selectedIndexSets[std::size_t(path.section)].insert(path.row);
    }
    return selection;
}

using SelectedImagesTest = EditorTest;

}

TEST_F(SelectedImagesTest, ReviewsPrunesAndHandsBackTheSelection)
{
    auto window = kit::Window::make(QRectF(0, 0, 320, 480));
    window->makeKeyWindow();
    auto selection = ninePhotos();
    auto review = SelectedImagesViewController::make(selection);
    auto importer = std::make_shared<RecordingImporter>();
    review->setDelegate(importer);
    auto navigation = kit::NavigationController::make(kit::ViewController::make());
    window->setRootViewController(navigation);
    navigation->pushViewController(review, false);
    window->layoutIfNeeded();

    // Nine photos: three rows of 4, 4 and 1; 6.4 points apart on a 320-point screen, rows 78.4 high.
    ASSERT_EQ(review->rows().size(), 3u);
    // Nine photos laid out four to a row fill rows of 4, 4 and 1, so the last row holds only index
    // 8.
    EXPECT_EQ(review->rows()[2], std::vector<int>({8}));
    EXPECT_NEAR(SelectedImagesViewController::gapForWidth(320), 6.4, 1e-9);
    EXPECT_NEAR(SelectedImagesViewController::rowHeightForWidth(320), 78.4, 1e-9);
    EXPECT_EQ(review->imageCountLabel()->text(), "9 Images");
    EXPECT_TRUE(review->navigationItem().rightBarButtonItem());
    EXPECT_EQ(review->navigationItem().title(), "SELECTED IMAGES");
    ASSERT_TRUE(window->renderToFile(QCoreApplication::applicationDirPath() + QStringLiteral("/SelectedImagesViewController.png")));

    // Tapping the sixth photo and choosing "Delete": the later photos move up one place, album 1 loses row 0.
    auto cell = review->tableView()->cellForRowAtIndexPath(kit::IndexPath{0, 1});
    ASSERT_TRUE(cell);
    std::shared_ptr<kit::View> second;
    for (const auto& view : cell->contentView().subviews())
        if (view->tag() == 2)
            second = view;
    ASSERT_TRUE(second);
    tapCentreOf(*second);
    EXPECT_EQ(review->indexToDelete(), 5);
    ASSERT_TRUE(review->deleteSheet());
    // Held so the test can confirm that the photo after the deleted one moves up into its place.
    const auto seventh = selection->assets[6];
    advance(0.5);
    // Cancelling the sheet must leave all nine photos in the selection.
    tapAlertButton(*review->deleteSheet(), review->deleteSheet()->cancelButtonIndex());   // Cancel
    advance(0.5);
    EXPECT_EQ(selection->assets.size(), 9u);
    // This answer removes photo 5: afterwards the delegate has heard one delete and eight assets
    // remain.
    answerReviewedPhoto(*review, 5, 0, [&](double seconds) { advance(seconds); });
    advance(0.5);
    EXPECT_EQ(importer->deleted, 1);
    ASSERT_EQ(selection->assets.size(), 8u);
    EXPECT_EQ(selection->assets[5], seventh);
    EXPECT_EQ(selection->selectedIndexPaths.size(), 8u);
    // Photo 5 was album 1's row 0; that row leaves the set while rows 1 to 3 keep their numbers.
    EXPECT_EQ(selection->selectedIndexSets[1], std::set<int>({1, 2, 3}));
    EXPECT_EQ(review->rows().size(), 2u);
    EXPECT_EQ(review->imageCountLabel()->text(), "8 Images");

    // Next goes back to the import screen; deleting every photo leaves no Next.
    tapBarButton(review->navigationItem().rightBarButtonItem());
    EXPECT_EQ(importer->done, 1);
    // Each pass deletes the current first photo, so the loop ends only if every answer removes an
    // asset.
    while (!selection->assets.empty()) {
        answerReviewedPhoto(*review, 0, 0, [&](double seconds) { advance(seconds); });
        advance(0.5);
    }
    EXPECT_TRUE(review->rows().empty());
    EXPECT_EQ(review->imageCountLabel()->text(), "0 Images");
    EXPECT_FALSE(review->navigationItem().rightBarButtonItem());
}

TEST_F(SelectedImagesTest, CountBarShowsTheTextAndFirstFourPhotos)
{
    auto window = kit::Window::make(QRectF(0, 0, 320, 60));
    auto bar = ImagesRowView::make(QRectF(0, 0, 320, 52));
    window->addSubview(bar);
    auto selection = ninePhotos();
    bar->text = QStringLiteral("%1 Images Selected").arg(selection->assets.size());
    // Reset before assigning so that only the first two thumbnail views get images; the third
    // stays empty, as the later check expects.
    bar->resetThumbnails();
    bar->thumbnail1 = selection->assets[0]->thumbnail();
    bar->thumbnail2 = selection->assets[1]->thumbnail();
    bar->updateView();
    window->layoutIfNeeded();
    EXPECT_EQ(bar->textLabel()->text(), "9 Images Selected");
    EXPECT_EQ(bar->textLabel()->frame().left(), 52);
    // The fourth thumbnail view's expected frame is an 18 x 18 square at (26, 26).
    EXPECT_EQ(bar->thumbnailView(4)->frame(), QRectF(26, 26, 18, 18));
    EXPECT_FALSE(bar->thumbnailView(2)->image().isNull());
    EXPECT_TRUE(bar->thumbnailView(3)->image().isNull());
    ASSERT_TRUE(window->renderToFile(QCoreApplication::applicationDirPath() + QStringLiteral("/ImagesRowView.png")));
}

TEST_F(SelectedImagesTest, PickedPhotosBecomeASlideshow)
{
    auto selection = ninePhotos();
    // Only the first three photos go into the slideshow.
    selection->assets.resize(3);
    const QString path = TransitionMovieMaker::createMovieWithAssets(selection->assets, true, QSize(96, 64));
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(QFile::exists(path));
    // The movie is deleted so the test leaves no file behind.
    QFile::remove(path);
}
