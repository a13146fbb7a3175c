#include "platform/base/Clock.h"
#include "platform/kit/Fonts.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/foundationkit/demo/SharedViewsDemo.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>
#include <cstring>

// Shows the shared views' demo in a window, or with "--png <folder>" paints it headless on a clock of its own:
// the top of the screen, the screen scrolled to its end, and the busy overlay over it.
int main(int argc, char** argv)
{
    const bool headless = argc == 3 && std::strcmp(argv[1], "--png") == 0;
    if (headless)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    kit::Fonts::registerAppFonts();
    MivoDetectDeviceClass();
    std::shared_ptr<base::FakeClock> clock;
    if (headless) {
        clock = std::make_shared<base::FakeClock>();
        base::setClock(clock);
    }
    std::shared_ptr<SharedViewsDemo> demo;
    auto window = SharedViewsDemo::makeWindow(&demo);
    if (!headless) {
        window->show();
        return app.exec();
    }
    const QDir folder(QString::fromLocal8Bit(argv[2]));
    bool ok = window->renderToFile(folder.filePath(QStringLiteral("shared-views.png")));
    auto& scroll = demo->scrollView();
    scroll.setContentOffset(QPointF(0, scroll.contentSize().height() - scroll.bounds().height()));
    ok = ok && window->renderToFile(folder.filePath(QStringLiteral("shared-views-end.png")));
    window->tap(demo->overlayButton().convertPointToView({30, 18}, nullptr));
    clock->advance(1.1);
    ok = ok && window->renderToFile(folder.filePath(QStringLiteral("shared-views-busy.png")));
    clock->advance(3);
    return ok ? 0 : 1;
}
