#include "platform/base/Clock.h"
#include "platform/kit/Fonts.h"
#include "platform/kit/demo/DemoScreen.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>
#include <cstring>

// Shows the kit's demo screen in a window, or with "--png <folder>" paints it headless before, during and
// after the panel's slide, on a clock of its own.
int main(int argc, char** argv)
{
    const bool headless = argc == 3 && std::strcmp(argv[1], "--png") == 0;
    if (headless)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    kit::Fonts::registerAppFonts();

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
    base::setClock(nullptr);
    return ok ? 0 : 1;
}
