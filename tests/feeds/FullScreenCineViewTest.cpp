#include "platform/kit/Window.h"
#include "rezuraviziz/feeds/CinePlayer.h"
#include "rezuraviziz/feeds/FullScreenCineView.h"
#include "rezuraviziz/feeds/RezuravizizAVPlayerManager.h"
#include "tests/feeds/FeedsFixtures.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/Tap.h"

#include <QCoreApplication>
#include <QFile>

namespace {

// The cell's side of the full-screen view: it opens the view and hears it close.
class CellHost final : public FullScreenCineViewDelegate {
public:
    void fullScreenCineViewDidClose(FullScreenCineView&) override { ++closed; }
    int closed = 0;
};

class FullScreenCineViewTest : public FeedsTest {
protected:
    void SetUp() override
    {
        FeedsTest::SetUp();
        window = kit::Window::make(QRectF(0, 0, 320, 480));
        window->makeKeyWindow();
        cell = kit::View::make(QRectF(10, 60, 300, 260));   // stands in for the feed cell
        cell->setBackgroundColor(Qt::white);
        window->addSubview(cell);
    }
    void TearDown() override
    {
        CinePlayer::muteActivePlayer();
        window.reset();
        RezuravizizAVPlayerManager::defaultManager()->applicationDidBecomeActive();
        FeedsTest::TearDown();
    }

    std::shared_ptr<Rezuraviziz> cachedCine(const QString& id, bool landscape)
    {
        auto cine = serviceCine(id);
        if (!landscape)
            cine->setMovieRotationDegrees(90);
        QFile::copy(indexedClip(QSize(160, 120), 30, 30, true), cine->finalMovieCachePath());
        return cine;
    }

    // What a cell does on a long press: the view over the window, its player starting where the cell's is.
    std::shared_ptr<FullScreenCineView> openFromCell(const std::shared_ptr<Rezuraviziz>& cine)
    {
        const QPointF playerOrigin(0, 35);
        auto view = FullScreenCineView::initWithRezuraviziz(cine, cell->frame().topLeft() + playerOrigin);
        view->setDelegate(host);
        window->addSubview(view);
        return view;
    }

    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::View> cell;
    std::shared_ptr<CellHost> host = std::make_shared<CellHost>();
};

}

TEST_F(FullScreenCineViewTest, OpensAudibleOverTheWindowAndClosesOnATapOfTheMovie)
{
    auto view = openFromCell(cachedCine("1", true));
    EXPECT_EQ(view->frame(), QRectF(0, 0, 320, 480));
    const auto player = view->cinePlayer();
    ASSERT_TRUE(player);
    // The zoom starts where the cell's player is.
    EXPECT_NEAR(player->presentationFrame().left(), 10, 0.01);
    EXPECT_NEAR(player->presentationFrame().top(), 95, 0.01);
    ASSERT_TRUE(runUntil([&] { return player->player() && player->player()->rate() == 1.0f; }));
    EXPECT_TRUE(player->isPlayingAudio());

    advance(0.35);   // the zoom ends
    // A landscape cine turns a quarter turn, its height filling the window's width.
    EXPECT_TRUE(player->isFullScreen());
    EXPECT_NEAR(player->fullScreenScale(), 320.0 / 225.0, 1e-9);
    const QRectF shown = player->convertRectToView(player->bounds(), nullptr);
    EXPECT_NEAR(shown.width(), 320, 0.5);
    EXPECT_NEAR(shown.height(), 300 * 320.0 / 225.0, 0.5);
    EXPECT_NEAR(shown.center().y(), 240, 0.5);
    EXPECT_EQ(view->backgroundColor(), QColor(Qt::black));

    ASSERT_TRUE(runUntil([&] { return player->playerLayer() && player->playerLayer()->isReadyForDisplay(); }));
    const QString png = QCoreApplication::applicationDirPath() + QStringLiteral("/FullScreenCineView.png");
    ASSERT_TRUE(window->renderToFile(png));
    const QImage image(png);
    const QRgb corner = image.pixel(4, 4);   // the black margin above the turned movie
    EXPECT_LT(qRed(corner) + qGreen(corner) + qBlue(corner), 30);

    // Outside the movie: the recognisers belong to the player.
    EXPECT_FALSE(fingerLandsOn(*window, QPointF(160, 8), *player));
    tapInside(*view, view->convertPointFromView(QPointF(160, 8), nullptr));
    advance(0.6);
    EXPECT_EQ(host->closed, 0);

    tapInside(*player, player->convertPointFromView(QPointF(160, 240), nullptr));
    advance(0.6);
    EXPECT_EQ(host->closed, 1);
    EXPECT_EQ(view->superview(), nullptr);
    EXPECT_FALSE(view->cinePlayer());
    EXPECT_EQ(CinePlayer::activePlayer(), nullptr);
    EXPECT_FALSE(player->player());

    view->cleanFullScreenView();   // a second close tells nobody
    EXPECT_EQ(host->closed, 1);
}

TEST_F(FullScreenCineViewTest, ClosesWhenTheAppGoesToTheBackground)
{
    auto view = openFromCell(cachedCine("2", false));
    advance(0.35);
    const auto player = view->cinePlayer();
    EXPECT_NEAR(player->fullScreenScale(), 320.0 / 300.0, 1e-9);   // upright: its width fills the window
    EXPECT_TRUE(player->transform().isScaling() && !player->transform().isRotating());
    applicationDidEnterBackground();
    EXPECT_EQ(host->closed, 1);
    EXPECT_EQ(view->superview(), nullptr);
}
