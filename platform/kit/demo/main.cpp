#include "platform/base/Clock.h"
#include "platform/kit/Fonts.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/demo/DemoScreen.h"
#include "platform/kit/demo/DemoTable.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>
#include <cstring>

namespace {

// The demo list in a navigation controller, filling a window of its own.
std::shared_ptr<kit::Window> tableWindow()
{
    auto window = kit::Window::make(QRectF(0, 0, 320, 480));
    window->makeKeyWindow();
    window->setRootViewController(kit::NavigationController::make(kit::DemoTable::make()));
    return window;
}

}

// Shows the kit's demo screen in a window ("--table": the demo list, whose rows open the compose screen), or
// with "--png <folder>" paints both headless on a clock of its own: the screen before, during and after its
// panel's slide, and the list at the top and scrolled.
int main(int argc, char** argv)
{
    const bool headless = argc == 3 && std::strcmp(argv[1], "--png") == 0;
    const bool table = argc == 2 && std::strcmp(argv[1], "--table") == 0;
    if (headless)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    kit::Fonts::registerAppFonts();

    if (table) {
        auto window = tableWindow();
        window->show();
        return app.exec();
    }
    std::shared_ptr<base::FakeClock> clock;
    if (headless) {
        clock = std::make_shared<base::FakeClock>();
        base::setClock(clock);
    }
    QString error;
    auto screen = kit::DemoScreen::make(&error);
    if (!screen) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    if (!headless) {
        screen->window()->show();
        return app.exec();
    }

    const QDir folder(QString::fromLocal8Bit(argv[2]));
    bool ok = screen->window()->renderToFile(folder.filePath(QStringLiteral("demo.png")));
    screen->window()->tap(screen->getStartedButton().convertPointToView({55, 20}, nullptr));
    clock->advance(kit::DemoScreen::panelDuration / 2);
    ok = ok && screen->window()->renderToFile(folder.filePath(QStringLiteral("demo-sliding.png")));
    clock->advance(kit::DemoScreen::panelDuration);
    ok = ok && screen->window()->renderToFile(folder.filePath(QStringLiteral("demo-panel.png")));

    auto window = tableWindow();
    ok = ok && window->renderToFile(folder.filePath(QStringLiteral("table.png")));
    window->touchBegan(0, {160, 400});
    for (int i = 1; i <= 6; ++i) {
        clock->advance(0.02);
        window->touchMoved(0, {160, 400 - 50.0 * i});
    }
    window->touchEnded(0, {160, 100});
    clock->advance(0.4);
    ok = ok && window->renderToFile(folder.filePath(QStringLiteral("table-scrolling.png")));
    base::setClock(nullptr);
    return ok ? 0 : 1;
}
