// Scrolls the kit's demo list of 1,000 rows of mixed heights in a 320 x 480 window painted at scale 2, one
// step a frame, and times laying out and painting each frame (median and worst of 300). For comparison it
// paints the same rows straight onto an image with QPainter (fills, texts, separators), the least any
// toolkit must do for such a frame, and prints the ratio.
//
//   bench_kit

#include "platform/kit/Fonts.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/Window.h"
#include "platform/kit/demo/DemoTable.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

constexpr int frames = 300;
constexpr int warmUp = 30;
constexpr double step = 23.7;      // points a frame: a brisk throw at 60 frames a second
constexpr double scale = 2.0;

struct Timing {
    double median;
    double worst;
};

// Runs frame(i) warmUp + frames times and times the last frames, in milliseconds.
Timing measure(const std::function<void(int)>& frame)
{
    std::vector<double> times;
    times.reserve(frames);
    for (int i = 0; i < warmUp + frames; ++i) {
        QElapsedTimer timer;
        timer.start();
        frame(i);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (i >= warmUp)
            times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

// The offset of frame i: down the list, back to the top at the end.
double offsetAt(int i, double maximum)
{
    const double travel = i * step;
    const double lap = 2 * maximum;
    const double position = std::fmod(travel, lap);
    return position <= maximum ? position : lap - position;
}

// The same frame without the kit: the bar, then each row in sight as a fill, its texts and its separator.
void paintDirectly(QImage& image, double offset, double barHeight)
{
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.scale(scale, scale);
    const QFont line = kit::Fonts::medium(16), title = kit::Fonts::medium(17), detail = kit::Fonts::book(14);
    double y = 0;
    for (int row = 0; row < 1000; ++row) {
        const double height = kit::DemoTable::heightForRow(row);
        const double top = barHeight + y - offset;
        y += height;
        if (top + height < barHeight)
            continue;
        if (top > 480)
            break;
        painter.fillRect(QRectF(0, top, 320, height), Qt::white);
        painter.setPen(Qt::black);
        if (height >= 120) {
            painter.fillRect(QRectF(10, top + 10, height - 20, height - 20), QColor::fromHsv((row * 37) % 360, 140, 220));
            painter.setFont(line);
            painter.drawText(QRectF(height, top + 10, 320 - height - 10, height - 20), Qt::AlignVCenter | Qt::TextWordWrap,
                             QStringLiteral("Jonas Berg made a cine in Oslo"));
        } else {
            painter.setFont(height > 44 ? title : line);
            painter.drawText(QRectF(10, top, 270, height > 44 ? height / 2 : height), Qt::AlignVCenter,
                             QStringLiteral("Mira Okafor \u00b7 row %1").arg(row + 1));
            if (height > 44) {
                painter.setFont(detail);
                painter.setPen(QColor(128, 128, 128));
                painter.drawText(QRectF(10, top + height / 2, 270, height / 2), Qt::AlignTop, QStringLiteral("105 likes"));
            }
            painter.setPen(QPen(QColor(128, 128, 128), 3));
            painter.drawPolyline(QPolygonF({QPointF(297.5, top + height / 2 - 5), QPointF(302.5, top + height / 2), QPointF(297.5, top + height / 2 + 5)}));
        }
        painter.fillRect(QRectF(0, top + height - 1, 320, 1), QColor(224, 224, 224));
    }
    painter.fillRect(QRectF(0, 0, 320, barHeight), QColor(109, 132, 162));
    painter.setPen(Qt::white);
    painter.setFont(kit::Fonts::bold(20));
    painter.drawText(QRectF(0, 0, 320, barHeight), Qt::AlignCenter, QStringLiteral("Kelmora"));
}

}

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    kit::Fonts::registerAppFonts();

    auto window = kit::Window::make(QRectF(0, 0, 320, 480));
    auto list = kit::DemoTable::make(1000);
    auto navigation = kit::NavigationController::make(list);
    window->setRootViewController(navigation);
    window->render(scale);
    auto& table = list->tableView();
    const double maximum = table.maximumContentOffset().y();
    const double barHeight = navigation->navigationBar().frame().height();

    const Timing kit = measure([&](int i) {
        table.setContentOffset(QPointF(0, offsetAt(i, maximum)));
        const QImage frame = window->render(scale);
        (void)frame;
    });
    QImage image(QSize(320, 480) * scale, QImage::Format_ARGB32_Premultiplied);
    const Timing direct = measure([&](int i) { paintDirectly(image, offsetAt(i, maximum), barHeight); });

    std::printf("kit demo list, 1000 rows of mixed heights, 320 x 480 points painted at scale %.0f, %d frames of %.1f points\n",
                scale, frames, step);
    std::printf("  kit layout + paint per frame:  median %6.2f ms   worst %6.2f ms   (%d cells made)\n", kit.median,
                kit.worst, list->cellsMade());
    std::printf("  the same rows painted directly: median %6.2f ms   worst %6.2f ms\n", direct.median, direct.worst);
    std::printf("  kit / direct: median %.2fx   worst %.2fx\n", kit.median / direct.median, kit.worst / direct.worst);
    return 0;
}
