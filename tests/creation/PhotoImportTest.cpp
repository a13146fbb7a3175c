#include "tests/creation/CreationFixtures.h"

#include "platform/kit/BarButtonItem.h"
#include "platform/kit/Button.h"
#include "platform/kit/Label.h"
#include "platform/kit/NavigationItem.h"
#include "platform/kit/AttributedLabel.h"
#include "platform/kit/TableViewCell.h"
#include "platform/services/PhotoAlbum.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/creation/ImageGroupViewController.h"
#include "rezuraviziz/creation/ImageImportController.h"
#include "rezuraviziz/creation/SoundFilterController.h"
#include "rezuraviziz/foundation/HelpLabel.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/engine/MovieFrameIterator.h"
#include "rezuraviziz/foundation/MivoBarButtons.h"
#include "platform/media/MovieReader.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/Tap.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include <iterator>

namespace {

class SolidPhoto final : public PhotoAsset {
public:
    explicit SolidPhoto(QColor colour) : m_colour(colour) {}
    QSize dimensions() const override { return {120, 80}; }
    QImage thumbnail() const override { return image(QSize(72, 72)); }
    QImage fullScreenImage() const override { return image(dimensions()); }

private:
    QImage image(QSize size) const
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(m_colour);
        return image;
    }
    QColor m_colour;
};

std::vector<std::shared_ptr<PhotoAsset>> album(int count, int hue)
{
    std::vector<std::shared_ptr<PhotoAsset>> photos;
    for (int i = 0; i < count; ++i)
        photos.push_back(std::make_shared<SolidPhoto>(QColor::fromHsv(hue, 120 + i * 10, 230)));
    return photos;
}

class Importer final : public ImageGroupViewControllerDelegate {
public:
    void imageGroupViewControllerDidSelectIndexes(ImageGroupViewController&, const std::set<int>& indexes) override
    {
        backs.push_back(indexes);
    }
    void didTapDoneButtonForImageGroupViewController(ImageGroupViewController&) override { ++nexts; }
    void updateImageCountView() override { ++updates; }
    std::vector<std::set<int>> backs;
    int nexts = 0;
    int updates = 0;
};

// Whether a view under `root` is a label showing `text`.
bool showsText(const kit::View& root, const QString& text)
{
    if (auto* label = dynamic_cast<const kit::Label*>(&root); label && label->text() == text && !label->isHidden())
        return true;
    for (const auto& child : root.subviews()) {
        if (showsText(*child, text))
            return true;
    }
    return false;
}

class PhotoImportTest : public CreationTest {
protected:
    void SetUp() override
    {
        CreationTest::SetUp();
        machine.emplace("machine", QStringLiteral("iPod1,1"));   // a slow device: 30 photos at most
        MivoDetectDeviceClass();
    }
    void TearDown() override
    {
        machine.reset();
        MivoDetectDeviceClass();
        CreationTest::TearDown();
    }
    // A picker over album `section` of `count` photos, shown in the window, with `chosenElsewhere` photos already
    // chosen in album 0.
    std::shared_ptr<ImageGroupViewController> showPicker(int section, int count, int chosenElsewhere)
    {
        selection = std::make_shared<PhotoSelection>();
        selection->selectedIndexSets.resize(2);
        for (int i = 0; i < chosenElsewhere; ++i) {
            selection->selectedIndexPaths.push_back(kit::IndexPath::forRow(i, 0));
            selection->selectedIndexSets[0].insert(i);
        }
        auto picker = ImageGroupViewController::make(QStringLiteral("Trips"), section, album(count, 200), selection);
        picker->setDelegate(importer);
        navigation = kit::NavigationController::make(kit::ViewController::make());
        window->setRootViewController(navigation);
        navigation->pushViewController(picker, false);
        window->layoutIfNeeded();
        return picker;
    }

    // Taps the thumbnail of the photo at index on an album's picker, once its row is built.
    void tapPhoto(ImageGroupViewController& picker, int index)
    {
        ASSERT_TRUE(runUntil([&] {
            window->layoutIfNeeded();
            return picker.thumbnailAt(index) != nullptr;
        }));
        tapCentreOf(*picker.thumbnailAt(index));
    }
    // Taps the row of the album at index on the import screen.
    void tapAlbum(ImageImportController& importer, int index)
    {
        window->layoutIfNeeded();
        const auto row = importer.tableView()->cellForRowAtIndexPath(kit::IndexPath::forRow(index, 0));
        ASSERT_TRUE(row);
        tapCentreOf(*row);
    }

    std::optional<ScopedSetting> machine;
    std::shared_ptr<PhotoSelection> selection;
    std::shared_ptr<Importer> importer = std::make_shared<Importer>();
};

}

TEST_F(PhotoImportTest, SelectAllKeepsWithinTheLimitOverAllAlbums)
{
    ASSERT_EQ(MivoGetMaxImportImages(), 30);
    struct Case { int elsewhere; std::size_t added; };
    for (const Case c : {Case{29, 1}, Case{20, 10}}) {
        SCOPED_TRACE(c.elsewhere);
        auto picker = showPicker(1, 10, c.elsewhere);
        EXPECT_EQ(picker->selectAllButton()->currentTitle(), QStringLiteral("Select All"));
        EXPECT_FALSE(picker->navigationItem().rightBarButtonItem()) << "photos chosen elsewhere give no Next here";
        tapCentreOf(*picker->selectAllButton());
        EXPECT_EQ(selection->selectedIndexSets[1].size(), c.added);
        EXPECT_EQ(selection->selectedIndexPaths.size(), 30u);
        EXPECT_EQ(selection->selectedIndexPaths.back(), kit::IndexPath::forRow(int(c.added) - 1, 1)) << "grid order, after the others";
        EXPECT_EQ(picker->selectAllButton()->currentTitle(), QStringLiteral("Deselect All"));
        EXPECT_TRUE(picker->navigationItem().rightBarButtonItem());
        advance(HelpLabel::showDelay + 0.1);
        EXPECT_TRUE(showsText(*window, QStringLiteral("Max images is 30")));
        advance(3);
        // Deselect All takes only this album's photos away.
        tapCentreOf(*picker->selectAllButton());
        EXPECT_TRUE(selection->selectedIndexSets[1].empty());
        EXPECT_EQ(int(selection->selectedIndexPaths.size()), c.elsewhere);
        EXPECT_EQ(selection->selectedIndexSets[0].size(), std::size_t(c.elsewhere));
        EXPECT_EQ(picker->selectAllButton()->currentTitle(), QStringLiteral("Select All"));
    }
}

TEST_F(PhotoImportTest, TapsTickWithinTheLimitAndBackLeavesNoUntickedPath)
{
    auto picker = showPicker(1, 6, 29);
    // Tapping the photo in the window ticks it: the 30th photo.
    auto first = picker->thumbnailAt(0);
    ASSERT_TRUE(first);
    tapCentreOf(*first);
    EXPECT_TRUE(first->isSelected());
    EXPECT_FALSE(first->checkView()->isHidden());
    EXPECT_EQ(selection->selectedIndexPaths.size(), 30u);
    EXPECT_EQ(importer->updates, 0) << "the import screen refreshes its count bar when the picker reports back";
    ASSERT_TRUE(window->renderToFile(pngPath(QStringLiteral("ImageGroupViewController.png"))));
    // A 31st changes nothing and shows the tip; a selected photo at the limit can still be unticked.
    tapPhoto(*picker, 1);
    EXPECT_EQ(selection->selectedIndexPaths.size(), 30u);
    EXPECT_FALSE(picker->thumbnailAt(1)->isSelected());
    advance(HelpLabel::showDelay + 0.1);
    EXPECT_TRUE(showsText(*window, QStringLiteral("Max images is 30")));
    tapPhoto(*picker, 0);
    EXPECT_EQ(selection->selectedIndexPaths.size(), 29u);
    EXPECT_FALSE(picker->navigationItem().rightBarButtonItem());
    // Tick one more, untick it, go Back: no path of this album is left and the importer hears the empty set.
    tapPhoto(*picker, 3);
    EXPECT_EQ(picker->selectAllButton()->currentTitle(), QStringLiteral("Deselect All")) << "the limit is reached";
    tapPhoto(*picker, 3);
    tapBarButton(picker->navigationItem().leftBarButtonItem());
    ASSERT_EQ(importer->backs.size(), 1u);
    EXPECT_TRUE(importer->backs.front().empty());
    for (const kit::IndexPath& path : selection->selectedIndexPaths)
        EXPECT_EQ(path.section, 0);
    // An album of five beside five chosen elsewhere offers Select All and takes all five.
    auto other = showPicker(1, 5, 5);
    EXPECT_EQ(other->selectAllButton()->currentTitle(), QStringLiteral("Select All"));
    tapCentreOf(*other->selectAllButton());
    EXPECT_EQ(selection->selectedIndexSets[1], std::set<int>({0, 1, 2, 3, 4}));
    tapBarButton(other->navigationItem().rightBarButtonItem());
    EXPECT_EQ(importer->nexts, 1);
}

namespace {

// Saves a photo of `colour` into the album `name` of the photo album and answers its address.
QString addPhoto(const QString& name, QColor colour, int index)
{
    QImage photo(400, 300, QImage::Format_RGB32);
    photo.fill(colour);
    const QString path = fixtureFolder() + QStringLiteral("/photo%1.jpg").arg(index);
    if (!photo.save(path))
        return {};
    return services::PhotoAlbum::addFile(path, name);
}

class PhotoImportFlowTest : public PhotoImportTest {
protected:
    void SetUp() override
    {
        PhotoImportTest::SetUp();
        controller = IPhoneCaptureController::make();
        navigation = MivoCreateStyledNavigationController(controller);
        window->setRootViewController(navigation);
        advance(0.5);
    }

    // Opens the photo import, ticks the first `count` photos of the Camera Roll in the window and presses Next;
    // waits for the editor's cine to have the id `cineId` from the service.
    void makeSlideshowOfCameraRoll(int count, const QString& cineId)
    {
        tapImportSheetButton(2);
        auto importer = std::dynamic_pointer_cast<ImageImportController>(controller->imageImporter());
        ASSERT_TRUE(importer);
        advance(0.5);
        auto row = importer->tableView()->cellForRowAtIndexPath(kit::IndexPath::forRow(0, 0));
        ASSERT_TRUE(row);
        tapCentreOf(*row);
        advance(0.5);
        auto roll = std::dynamic_pointer_cast<ImageGroupViewController>(navigation->viewControllers().back());
        ASSERT_TRUE(roll);
        ASSERT_TRUE(runUntil([&] {
            window->layoutIfNeeded();
            for (int i = 0; i < count; ++i) {
                if (!roll->thumbnailAt(i))
                    return false;
            }
            return true;
        }));
        for (int i = 0; i < count; ++i)
            tapCentreOf(*roll->thumbnailAt(i));
        advance(0.5);
        tapBarAt(rightBarButton);
        ASSERT_TRUE(runUntil([&] { return controller->rezuraviziz() && controller->rezuraviziz()->objectId() == cineId; }, 60));
    }

};

}

TEST_F(PhotoImportFlowTest, AlbumsPickersAndTheReviewMakeTheSlideshowInTheOrderChosen)
{
    // The Camera Roll holds two photos and a movie; "Beach" three photos; "Clips" only a movie.
    ASSERT_FALSE(addPhoto(QStringLiteral("Camera Roll"), Qt::red, 0).isEmpty());
    ASSERT_FALSE(addPhoto(QStringLiteral("Camera Roll"), Qt::green, 1).isEmpty());
    ASSERT_FALSE(services::PhotoAlbum::addFile(syntheticClip()).isEmpty());
    for (int i = 0; i < 3; ++i)
        ASSERT_FALSE(addPhoto(QStringLiteral("Beach"), QColor::fromHsv(200 + i * 40, 200, 220), 2 + i).isEmpty());
    ASSERT_FALSE(services::PhotoAlbum::addFile(syntheticClip(), QStringLiteral("Clips")).isEmpty());

    tapImportSheetButton(2);
    EXPECT_EQ(controller->viewState(), CaptureViewStateImageImporter);
    auto importer = std::dynamic_pointer_cast<ImageImportController>(controller->imageImporter());
    ASSERT_TRUE(importer);
    advance(0.5);
    ASSERT_EQ(importer->groups(), QStringList({QStringLiteral("Camera Roll"), QStringLiteral("Beach"), QStringLiteral("Clips")}));
    EXPECT_EQ(importer->rowText(0), QStringLiteral("Camera Roll (2 Images)"));
    EXPECT_EQ(importer->rowText(2), QStringLiteral("Clips (0 Images)")) << "an album of movies only";
    EXPECT_EQ(importer->imageCountView()->alpha(), 0) << "nothing chosen: no count bar";
    EXPECT_FALSE(importer->navigationItem().rightBarButtonItem());
    // The hidden bar takes no tap: one where it would be opens the album listed there, and Back comes back.
    const auto firstAlbum = importer->tableView()->cellForRowAtIndexPath(kit::IndexPath::forRow(0, 0));
    ASSERT_TRUE(firstAlbum);
    tapWindowPoint(centreOf(*importer->imageCountView()), *firstAlbum);
    advance(0.5);
    auto underBar = std::dynamic_pointer_cast<ImageGroupViewController>(navigation->viewControllers().back());
    ASSERT_TRUE(underBar) << "a tap where the hidden bar lies did not reach the album under it";
    EXPECT_EQ(underBar->groupIndex(), 0);
    tapBarButton(underBar->navigationItem().leftBarButtonItem());
    advance(0.5);
    ASSERT_EQ(navigation->viewControllers().back(), importer);
    EXPECT_TRUE(importer->selection()->selectedIndexPaths.empty());
    auto row = importer->tableView()->cellForRowAtIndexPath(kit::IndexPath::forRow(1, 0));
    ASSERT_TRUE(row);
    auto label = std::dynamic_pointer_cast<kit::AttributedLabel>(row->contentView().viewWithTag(1));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->attributedText().attributesAt(0).font, MivoGetMediumFont(int(MivoGetCommentFontSize())))
        << "the album's name stands out";
    ASSERT_TRUE(window->renderToFile(pngPath(QStringLiteral("ImageImportController.png"))));

    // Two from "Beach" (tapping the row opens it), then one from the Camera Roll.
    tapCentreOf(*row);
    advance(0.5);
    auto beach = std::dynamic_pointer_cast<ImageGroupViewController>(navigation->viewControllers().back());
    ASSERT_TRUE(beach);
    EXPECT_EQ(beach->groupIndex(), 1);
    tapPhoto(*beach, 2);
    tapPhoto(*beach, 0);
    tapBarButton(beach->navigationItem().leftBarButtonItem());
    advance(0.5);
    EXPECT_EQ(navigation->viewControllers().back(), importer);
    EXPECT_EQ(importer->imageCountView()->alpha(), 1);
    EXPECT_EQ(importer->imageCountView()->textLabel()->text(), QStringLiteral("2 Images Selected"));
    tapAlbum(*importer, 0);
    advance(0.5);
    auto roll = std::dynamic_pointer_cast<ImageGroupViewController>(navigation->viewControllers().back());
    ASSERT_TRUE(roll);
    tapPhoto(*roll, 1);
    tapBarButton(roll->navigationItem().leftBarButtonItem());
    advance(0.5);
    EXPECT_EQ(importer->selection()->selectedIndexPaths,
              std::vector<kit::IndexPath>({kit::IndexPath::forRow(2, 1), kit::IndexPath::forRow(0, 1), kit::IndexPath::forRow(1, 0)}));
    ASSERT_TRUE(window->renderToFile(pngPath(QStringLiteral("ImageImportControllerSelected.png"))));

    // The review drops the first Beach photo; the count follows.
    tapCentreOf(*importer->imageCountView());
    advance(0.5);
    auto review = std::dynamic_pointer_cast<SelectedImagesViewController>(navigation->viewControllers().back());
    ASSERT_TRUE(review);
    EXPECT_EQ(review->selection()->assets.size(), 3u);
    answerReviewedPhoto(*review, 0, 0, [&](double seconds) { advance(seconds); });
    EXPECT_EQ(importer->imageCountView()->textLabel()->text(), QStringLiteral("2 Images Selected"));
    EXPECT_EQ(importer->selection()->selectedIndexSets[1], std::set<int>({0}));
    const auto chosen = importer->getSelectedAssets();
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0], importer->assetsArrays()[1][0]);
    EXPECT_EQ(chosen[1], importer->assetsArrays()[0][1]);

    // Next makes the slideshow (two photos: with transitions) and hands it to the editor.
    advance(0.5);
    tapBarButton(review->navigationItem().rightBarButtonItem());
    ASSERT_TRUE(runUntil([&] { return controller->rezuraviziz() != nullptr || controller->failureAlert(); }, 60));
    ASSERT_TRUE(controller->rezuraviziz());
    EXPECT_EQ(controller->rezuraviziz()->sourceType(), 2);
    EXPECT_EQ(controller->viewState(), CaptureViewStateEditor);
    auto iterator = MovieFrameIterator::iteratorWithAsset(media::MovieAsset::file(controller->rezuraviziz()->movieFilePath()));
    int frames = 0;
    while (iterator->copyNextSample())
        ++frames;
    EXPECT_EQ(frames, 22) << "two photos held and dissolving into each other";
    EXPECT_FALSE(controller->anchorFrame().isNull());
}

TEST_F(PhotoImportFlowTest, CancelLeavesNothingAndAFailedSlideshowIsReported)
{
    ASSERT_FALSE(addPhoto(QStringLiteral("Camera Roll"), Qt::red, 0).isEmpty());
    tapImportSheetButton(2);
    auto importer = std::dynamic_pointer_cast<ImageImportController>(controller->imageImporter());
    ASSERT_TRUE(importer);
    advance(0.5);
    tapBarButton(importer->navigationItem().leftBarButtonItem());
    advance(0.5);
    EXPECT_EQ(controller->viewState(), CaptureViewStateRecord);
    EXPECT_TRUE(temporaryFiles().isEmpty());

    // A slideshow that could not be written reaches the capture controller as an empty address: reported, no cine.
    controller->didCreateVideoFromImagesAtURL(QUrl());
    ASSERT_TRUE(controller->failureAlert());
    EXPECT_EQ(controller->failureAlert()->title(), QStringLiteral("Unable to import"));
    EXPECT_FALSE(controller->rezuraviziz());
}

// A slideshow reaches the editor without a clip selector, so the editor's Back leads to the import's album, and
// the importer's Cancel to the record screen with the cine still made. Leaving the workflow then gives that cine up:
// its files go and the service, which made it when the editor got its movie, is told to delete it.
TEST_F(PhotoImportFlowTest, LeavingAfterTheEditorsBackAndTheImportsCancelGivesTheCineUp)
{
    service.route("new", {200, R"({"kelmora":{"id":"c91"}})"});
    service.route("delete", {200, "{}"});
    ASSERT_FALSE(addPhoto(QStringLiteral("Camera Roll"), Qt::red, 0).isEmpty());
    ASSERT_FALSE(addPhoto(QStringLiteral("Camera Roll"), Qt::blue, 1).isEmpty());
    ASSERT_NO_FATAL_FAILURE(makeSlideshowOfCameraRoll(2, QStringLiteral("c91")));
    const auto cine = controller->rezuraviziz();
    const QString movie = cine->movieFilePath();
    EXPECT_TRUE(QFileInfo::exists(movie));
    advance(0.5);

    tapBarAt(leftBarButton);   // the editor's Back
    advance(0.5);
    ASSERT_EQ(controller->viewState(), CaptureViewStateImageImporter);
    tapBarAt(leftBarButton);   // the album's Back
    advance(0.5);
    tapBarAt(leftBarButton);   // the importer's Cancel
    advance(0.5);
    ASSERT_EQ(controller->viewState(), CaptureViewStateRecord);
    struct Owner : IPhoneCaptureControllerDelegate {
        int cancels = 0;
        void didCancelCaptureController(IPhoneCaptureController&) override { ++cancels; }
    };
    auto owner = std::make_shared<Owner>();
    controller->setDelegate(owner);
    tapBarAt(leftBarButton);   // the record screen's Cancel
    EXPECT_EQ(owner->cancels, 1);
    // The owner drops the workflow.
    window->setRootViewController(nullptr);
    navigation.reset();
    controller.reset();
    ASSERT_TRUE(runUntil([&] { return service.requests("delete").size() == 1; })) << "the service keeps the cine";
    EXPECT_EQ(service.requests("delete").front().fields.value(QStringLiteral("kelmora_id")), QStringLiteral("c91"));
    EXPECT_FALSE(QFileInfo::exists(movie)) << "the cine's movie stays in Documents";
    EXPECT_TRUE(appData->cinemagraphs().empty());
}

// A slideshow's photos are held and then dissolve, so its frames come at uneven intervals. The cine made of it
// goes up with the frame count and rate of the movie it sends: every frame it holds, the last photo's frame held
// to the end of the clip included, over the movie's length.
TEST_F(PhotoImportFlowTest, ASlideshowCineGoesUpWithTheFramesAndRateOfItsMovie)
{
    service.route("new", {200, R"({"kelmora":{"id":"c93"}})"});
    service.route("upload", {200, R"({"kelmora":{"id":"c93","path":"public/uploads/c93.mov"}})"});
    service.route("update", {200, R"({"kelmora":{"id":"c93"}})"});
    const RealEditor realEditor;
    for (int i = 0; i < 3; ++i)
        ASSERT_FALSE(addPhoto(QStringLiteral("Camera Roll"), QColor::fromHsv(i * 120, 200, 220), i).isEmpty());
    ASSERT_NO_FATAL_FAILURE(makeSlideshowOfCameraRoll(3, QStringLiteral("c93")));   // with transitions
    auto editor = std::dynamic_pointer_cast<SoundFilterController>(controller->soundFilterController()->viewController());
    ASSERT_TRUE(editor);
    ASSERT_TRUE(runUntil([&] { return editor->isFinalMovieReady(); }, 120));
    advance(0.5);
    tapBarAt(rightBarButton);   // the editor's Next
    ASSERT_TRUE(runUntil([&] { return service.requests("upload").size() == 1; }, 60));

    const RecordedRequest upload = service.requests("upload").front();
    const QString sent = fixtureFolder() + QStringLiteral("/sent.mov");
    {
        QFile file(sent);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(upload.files.value(QStringLiteral("upload")).data);
    }
    media::MediaError error;
    const auto reader = media::MovieReader::open(media::MovieAsset::file(sent), {}, &error);
    ASSERT_TRUE(reader) << error.description.toStdString();
    int frames = 0;
    while (reader->readFrame())
        ++frames;
    const double seconds = reader->info().duration.seconds();
    // Three photos of one frame and ten dissolve frames each, and the last frame again at the end of the clip.
    EXPECT_EQ(frames, 3 * (1 + 10) + 1);
    EXPECT_EQ(upload.fields.value(QStringLiteral("numFrames")).toInt(), frames);
    EXPECT_NEAR(upload.fields.value(QStringLiteral("fps")).toDouble(), frames / seconds, 1e-3);
}

#include "rezuraviziz/creation/AlbumFiles.h"

TEST_F(PhotoImportTest, OutsideFilesJoinTheCameraRollAndOthersAreLeftOut)
{
    QImage photo(40, 30, QImage::Format_RGB32);
    photo.fill(Qt::yellow);
    const QString jpeg = fixtureFolder() + QStringLiteral("/outside.jpg");
    ASSERT_TRUE(photo.save(jpeg));
    const QString text = fixtureFolder() + QStringLiteral("/notes.txt");
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
    }
    const QStringList added = MivoAddFilesToPhotoAlbum({jpeg, text, fixtureFolder() + QStringLiteral("/missing.png"), syntheticClip()});
    ASSERT_EQ(added.size(), 2);
    EXPECT_TRUE(added[0].startsWith(QStringLiteral("assets-library://asset/asset.JPG?id=")));
    EXPECT_TRUE(added[1].startsWith(QStringLiteral("assets-library://asset/asset.MOV?id=")));
    EXPECT_EQ(services::PhotoAlbum::assets(QStringLiteral("Camera Roll"), services::PhotoAsset::Type::Photo).size(), 1u);
    EXPECT_EQ(services::PhotoAlbum::assets(QStringLiteral("Camera Roll"), services::PhotoAsset::Type::Video).size(), 1u);
}

TEST_F(PhotoImportFlowTest, TheDesktopsFileChooserAddsPhotosAndKeepsTheChoice)
{
    ASSERT_FALSE(addPhoto(QStringLiteral("Camera Roll"), Qt::red, 0).isEmpty());
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    const QString outside = fixtureFolder() + QStringLiteral("/outside.png");
    ASSERT_TRUE(picture.save(outside));
    // The desktop's chooser, as a test stands in for it: it answers with one file.
    const ImageImportController::FileChooser original = ImageImportController::fileChooser();
    int asked = 0;
    ImageImportController::fileChooser() = [&](std::function<void(const QStringList&)> completion) {
        ++asked;
        completion({outside});
        return true;
    };
    tapImportSheetButton(2);
    auto importer = std::dynamic_pointer_cast<ImageImportController>(controller->imageImporter());
    ASSERT_TRUE(importer);
    advance(0.5);
    ASSERT_TRUE(importer->offersOutsideFiles());
    ASSERT_EQ(importer->tableView()->numberOfRowsInSection(0), 2);
    tapAlbum(*importer, 0);
    advance(0.5);
    const auto roll = std::dynamic_pointer_cast<ImageGroupViewController>(navigation->viewControllers().back());
    ASSERT_TRUE(roll);
    tapPhoto(*roll, 0);
    tapBarButton(roll->navigationItem().leftBarButtonItem());
    advance(0.5);
    ASSERT_TRUE(window->renderToFile(pngPath(QStringLiteral("ImageImportControllerAddFiles.png"))));

    // The last row asks the chooser; the new photo comes first in the Camera Roll and the red one stays chosen.
    auto row = importer->tableView()->cellForRowAtIndexPath(kit::IndexPath::forRow(1, 0));
    ASSERT_TRUE(row);
    tapCentreOf(*row);
    EXPECT_EQ(asked, 1);
    advance(0.5);
    ASSERT_EQ(importer->assetsArrays()[0].size(), 2u);
    EXPECT_EQ(importer->rowText(0), QStringLiteral("Camera Roll (2 Images)"));
    EXPECT_EQ(importer->selection()->selectedIndexPaths, std::vector<kit::IndexPath>({kit::IndexPath::forRow(1, 0)}));
    EXPECT_EQ(importer->selection()->selectedIndexSets[0], std::set<int>({1}));
    const QColor chosen = importer->getSelectedAssets()[0]->thumbnail().pixelColor(10, 10);
    EXPECT_GT(chosen.red(), 200) << "still the red photo";
    EXPECT_LT(chosen.blue(), 60);
    ImageImportController::fileChooser() = original;
}

TEST_F(PhotoImportTest, OnlyRegularFilesThatReadAsPhotosGifsOrMoviesJoinTheAlbumAndNoneBlocks)
{
    const QString folder = fixtureFolder() + QStringLiteral("/outside-album");
    QDir().mkpath(folder);
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(folder + QLatin1Char('/') + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return file.fileName();
    };
    QImage photo(40, 30, QImage::Format_RGB32);
    photo.fill(Qt::yellow);
    const QString png = folder + QStringLiteral("/photo.png");
    ASSERT_TRUE(photo.save(png));
    const QString zero = folder + QStringLiteral("/endless.png");
    QFile::remove(zero);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    const QString fifo = folder + QStringLiteral("/pipe.mov");
    QFile::remove(fifo);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString directory = folder + QStringLiteral("/folder.gif");
    QDir().mkpath(directory);

    struct Case { QString path; const char* problem; };
    const Case cases[] = {
        {png, ""},
        {syntheticClip(), ""},
        {zero, "not a regular file"},
        {fifo, "not a regular file"},
        {directory, "not a regular file"},
        {folder + QStringLiteral("/missing.jpg"), "no such file"},
        {write(QStringLiteral("text.png"), "just words"), "not a photo"},
        {write(QStringLiteral("text.gif"), "GIF89a and no more"), "not a GIF"},
        {write(QStringLiteral("page.mov"), "<html>not found</html>"), "not a movie"},
        {write(QStringLiteral("notes.txt"), "words"), "not a photo (.jpg, .png), GIF or movie"},
    };
    QStringList paths;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const QString problem = MivoAlbumFileProblem(c.path);
        EXPECT_EQ(problem.isEmpty(), !*c.problem) << problem.toStdString();
        EXPECT_TRUE(problem.contains(QLatin1String(c.problem))) << problem.toStdString();
        paths << c.path;
    }
    // The album's own copy refuses what is no regular file even when asked directly.
    EXPECT_TRUE(services::PhotoAlbum::addFile(zero).isEmpty());
    EXPECT_TRUE(services::PhotoAlbum::addFile(fifo).isEmpty());

    // Off the main thread: the call returns at once and the answer names every file left out.
    QStringList added, refused;
    bool done = false;
    MivoAddFilesToPhotoAlbumInBackground(paths, [&](const QStringList& a, const QStringList& r) {
        added = a;
        refused = r;
        done = true;
    });
    EXPECT_FALSE(done);
    ASSERT_TRUE(runUntil([&] { return done; }, 60));
    EXPECT_EQ(added.size(), 2);
    ASSERT_EQ(refused.size(), int(std::size(cases)) - 2);
    EXPECT_TRUE(refused[0].startsWith(zero + QStringLiteral(": "))) << refused[0].toStdString();
    EXPECT_EQ(services::PhotoAlbum::assets(QStringLiteral("Camera Roll")).size(), 2u);
}
