// Scrolls a feed of 1,000 cines (thumbnails, captions with tags, likers, reposts, comments and a player per card)
// at 60 frames a second offscreen, and reports the time each frame takes to lay out and paint (median and p99)
// beside the time to paint the same rows straight onto an image with QPainter; then the time to compute every
// row height with an empty measuring cache (cold) and again with it filled (warm).
//
//   feed_bench [cines] [points per second]     defaults: 1000 cines, 1500 points per second

#include "bench/feed/Stats.h"
#include "platform/base/Settings.h"
#include "platform/kit/Fonts.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/feeds/CineCell.h"
#include "rezuraviziz/feeds/RezuravizizTableController.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/Comment.h"
#include "rezuraviziz/model/ModelClasses.h"
#include "rezuraviziz/model/Rezuraviziz.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Builds a user whose id is 1000 + i and whose name repeats every 97 indices, so i = 5 and i = 102
// share the name "user5" but have the ids "1005" and "1102".
std::shared_ptr<AppUser> user(int i)
{
    auto u = AppUser::userWithId(QString::number(1000 + i));
    u->setName(QStringLiteral("user%1").arg(i % 97));
    return u;
}

// Each field comes from the index through small moduli so that neighbouring rows differ in height.
// For example, i = 7 gives a 480 x 360 movie, 7 likes, 3 likers, 3 reposts, 3 comments, a comment
// count of 5 and a creation time 420 s ago.
std::vector<std::shared_ptr<Rezuraviziz>> makeCines(int count)
{
    std::vector<std::shared_ptr<Rezuraviziz>> cines;
    for (int i = 0; i < count; ++i) {
        auto cine = std::make_shared<Rezuraviziz>();
        cine->setObjectId(QStringLiteral("c%1").arg(i));
        cine->setCreator(user(i));
        cine->setMovieRotationDegrees(0);
        // Every third cine is square (i = 0, 3, 6 ...), and the rest are 4:3.
        cine->setMovieResolution(i % 3 == 0 ? QSizeF(480, 480) : QSizeF(480, 360));
        cine->setName(QStringLiteral("Cine number %1 by the water #loop #cine%2 @user%3").arg(i).arg(i % 13).arg(i % 7));
        cine->setLikes(i % 15);
        std::vector<std::shared_ptr<AppUser>> likers;
        // At most three likers are attached, even when the like count reaches 14.
        for (int k = 0; k < std::min(3, i % 15); ++k)
            likers.push_back(user(i + k + 1));
        cine->setLikersUserObjects(likers);
        cine->setReposts(i % 4);
        std::vector<std::shared_ptr<Comment>> comments;
        for (int k = 0; k < i % 4; ++k) {
            auto comment = Comment::commentWithCommenter(user(i + 10 + k));
            comment->setText(QStringLiteral("lovely %1 #wow").arg(k));
            comments.push_back(comment);
        }
        cine->setComments(comments);
        // The count exceeds the comments attached by i % 5, so some cards report more comments
        // than they carry.
        cine->setCommentsCount(int(comments.size()) + (i % 5));
        cine->setCreatedAt(QDateTime::currentDateTimeUtc().addSecs(-60 * i));
        QImage thumb(160, 120, QImage::Format_RGB32);
        // The hue steps 37 degrees a cine and wraps at 360, so consecutive thumbnails differ in
        // colour.
        thumb.fill(QColor::fromHsv((i * 37) % 360, 120, 200));
        cine->setMovieAnchorFrame(thumb);
        cines.push_back(cine);
    }
    return cines;
}

// The same rows drawn by hand: the card, the picture, the name, the caption and the bar, with no view tree.
void paintRowsDirectly(QPainter& painter, const std::vector<std::shared_ptr<Rezuraviziz>>& cines,
                       const std::vector<double>& tops, const std::vector<double>& heights, double offset, double viewHeight)
{
    painter.fillRect(QRectF(0, 0, 320, viewHeight), CineCell::innerBgColor());
    // upper_bound finds the first row that starts after the offset, and one less is the row
    // containing it. With tops {0, 400, 820} and offset 500, upper_bound lands on index 2 and
    // drawing starts at row 1.
    const auto first = std::upper_bound(tops.begin(), tops.end(), offset) - tops.begin() - 1;
    // Stops at the first row whose top lies at or below the view's bottom edge. The max guards the
    // -1 that a first value larger than offset would give.
    for (size_t i = size_t(std::max<long>(0, first)); i < cines.size() && tops[i] < offset + viewHeight; ++i) {
        const double y = tops[i] - offset;
        const Rezuraviziz& cine = *cines[i];
        // The white card leaves a 10 pt gap at the row's bottom in the background colour.
        painter.fillRect(QRectF(0, y, 320, heights[i] - 10), Qt::white);
        const QSizeF movie = cine.sizeConstrainedToWidth(300);
        painter.drawImage(QRectF(QPointF(10, y + 13), movie), cine.movieAnchorFrame());
        painter.setFont(CineCell::usernamesFont());
        painter.setPen(MivoGetOrangeColor());
        painter.drawText(QPointF(61, y + movie.height() + 40), cine.creator()->name());
        painter.setFont(CineCell::commentsFont());
        painter.setPen(CineCell::darkGrayTextColor());
        painter.drawText(QRectF(15, y + movie.height() + 96, 290, 60), Qt::TextWordWrap, cine.name());
        // The bar is 40 pt high and ends 12 pt above the row's bottom, inside the card.
        painter.fillRect(QRectF(0, y + heights[i] - 52, 320, 40), QColor(248, 248, 248));
    }
}

}

int main(int argc, char** argv)
{
    // An offscreen platform is used unless the caller chose one, so no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    // Anything written under KELMORA_HOME goes to a folder that QTemporaryDir removes when main
    // returns.
    qputenv("KELMORA_HOME", home.path().toUtf8());
    QGuiApplication application(argc, argv);
    // A non-numeric argument gives atoi 0, which the max raises to 10 cines.
    const int count = argc > 1 ? std::max(10, atoi(argv[1])) : 1000;
    const double speed = argc > 2 ? std::max(100.0, atof(argv[2])) : 1500.0;
    kit::Fonts::registerAppFonts();
    MivoRegisterModelClasses();

    auto cines = makeCines(count);

    // Row heights: cold (empty measuring cache), then warm.
    CineCell::clearMeasuredSizes();
    QElapsedTimer timer;
    timer.start();
    std::vector<double> heights;
    for (const auto& cine : cines)
        heights.push_back(CineCell::heightForRezuraviziz(cine.get()));
    const double cold = timer.nsecsElapsed() / 1e6;
    timer.restart();
    // The warm pass measures the same cines again and discards the results, because only its time
    // matters.
    for (const auto& cine : cines)
        CineCell::heightForRezuraviziz(cine.get());
    const double warm = timer.nsecsElapsed() / 1e6;
    std::vector<double> tops;
    double total = 0;
    // Running sums turn heights into row tops: heights {400, 420, 380} give tops {0, 400, 820}.
    for (double h : heights) {
        tops.push_back(total);
        total += h;
    }

    // The local feed keeps its list reversed; hand it in reversed so the rows match the list above.
    std::vector<std::shared_ptr<Rezuraviziz>> reversed(cines.rbegin(), cines.rend());
    auto screen = RezuravizizTableController::controllerWithDataSource(RezuravizizDataSource::dataSourceWithRezuravizizs(reversed),
                                                                       std::shared_ptr<AppUser>());
    auto navigation = kit::NavigationController::make(screen);
    auto window = kit::Window::make(QRectF(0, 0, 320, 480));
    window->setRootViewController(navigation);
    // One render before the loop means the first timed frame does not carry the window's first
    // layout and paint.
    window->render(2.0);
    auto* table = screen->tableView();
    const double viewHeight = table->frame().height();
    // end is the last offset at which the content still fills the view. It is 0 when the content
    // is shorter than the view, giving a single frame.
    const double end = std::max(0.0, table->contentSize().height() - viewHeight);
    // At the default 1500 points a second, each frame moves 25 pt.
    const double step = speed / 60.0;

    Stats feedFrames, layoutParts, directFrames;
    int frames = 0;
    for (double offset = 0; offset <= end; offset += step, ++frames) {
        timer.restart();
        table->setContentOffset(QPointF(0, offset));
        window->layoutIfNeeded();
        // The timer is not restarted here, so the feed frame time below covers this layout plus
        // the render.
        const double layout = timer.nsecsElapsed() / 1e6;
        QImage image = window->render(2.0);
        feedFrames.add(timer.nsecsElapsed() / 1e6);
        layoutParts.add(layout);
        (void)image;

        timer.restart();
        // The image is twice the view size in pixels. scale(2, 2) lets the painting use points,
        // matching render(2.0).
        QImage direct(640, int(viewHeight * 2), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&direct);
        painter.scale(2, 2);
        paintRowsDirectly(painter, cines, tops, heights, offset, viewHeight);
        // The painter is ended inside the timed span so the image is complete when the time is
        // taken.
        painter.end();
        directFrames.add(timer.nsecsElapsed() / 1e6);
    }
    const double feedMedian = feedFrames.percentile(0.5), feedP99 = feedFrames.percentile(0.99);
    const double directMedian = directFrames.percentile(0.5), directP99 = directFrames.percentile(0.99);
    std::printf("feed of %d cines, %d frames at %.0f points/s (60 Hz, %.1f pt a frame), content %.0f pt\n", count, frames,
                speed, step, table->contentSize().height());
    std::printf("frame time, feed screen:     median %.2f ms  p99 %.2f ms  (budget 16.7 ms)\n", feedMedian, feedP99);
    std::printf("  of which scrolling and layout (cells bound and prepared): median %.2f ms  p99 %.2f ms\n",
                layoutParts.percentile(0.5), layoutParts.percentile(0.99));
    std::printf("frame time, direct painting: median %.2f ms  p99 %.2f ms\n", directMedian, directP99);
    // Each ratio is printed as 0 when the direct time is 0, avoiding a division by zero.
    std::printf("ratio feed/direct:           median %.2f  p99 %.2f\n", directMedian > 0 ? feedMedian / directMedian : 0,
                directP99 > 0 ? feedP99 / directP99 : 0);
    // The per-row figure turns ms into µs: 50 ms cold over 1000 cines prints 50.0 µs a row.
    std::printf("row heights of %d cines:     cold %.1f ms (%.1f us a row)  warm %.2f ms (%.2f us a row)  cold/warm %.0f\n", count,
                cold, cold * 1000 / count, warm, warm * 1000 / count, warm > 0 ? cold / warm : 0);
    window->setRootViewController(nullptr);
    return 0;
}
