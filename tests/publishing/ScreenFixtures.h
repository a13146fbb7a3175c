#pragma once

#include "platform/kit/AlertPresenter.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/Window.h"
#include "platform/services/Location.h"
#include "platform/services/MailComposer.h"
#include "tests/publishing/PublishingFixtures.h"
#include "tests/support/Tap.h"

#include <QCoreApplication>
#include <QDir>

#include <memory>

// A publishing test with a phone window holding a navigation stack, a recording mail composer, a location
// source the test drives, and the geocoding and venue endpoints on the service fake.
class ScreenTest : public PublishingTest {
public:
    void SetUp() override
    {
        PublishingTest::SetUp();
        settings.push_back(std::make_unique<ScopedSetting>("reverseGeocodeUrl", service.baseUrl() + "/geocode"));
        settings.push_back(std::make_unique<ScopedSetting>("venueSearchUrl", service.baseUrl() + "/venues/search"));
        settings.push_back(std::make_unique<ScopedSetting>("venueClientId", "VENUEID"));
        settings.push_back(std::make_unique<ScopedSetting>("venueClientSecret", "VENUESECRET"));
        mail = std::make_shared<services::FakeMailComposer>();
        services::MailComposer::setShared(mail);
        services::LocationManager::setSourceForTesting([](services::LocationManager&) {});
        window = kit::Window::make(QRectF(0, 0, 320, 480));
        window->makeKeyWindow();
    }
    void TearDown() override
    {
        navigation.reset();
        window.reset();
        kit::AlertPresenter::setShared(nullptr);   // an alert a test left up does not hold back the next test's
        processEvents();
        services::LocationManager::setSourceForTesting({});
        services::MailComposer::setShared(nullptr);
        PublishingTest::TearDown();
    }

    void show(std::shared_ptr<kit::ViewController> root)
    {
        navigation = kit::NavigationController::make(std::move(root));
        window->setRootViewController(navigation);
        advance(1);
        window->render(1);
    }
    QString pngPath(const QString& name) const
    {
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screens");
        QDir().mkpath(dir);
        return dir + QLatin1Char('/') + name;
    }
    // Sends a fix from every manager that is updating now.
    void reportFix(double lat, double lng, double ageSeconds = 0)
    {
        for (const auto& manager : services::LocationManager::updatingManagers())
            manager->reportFix({{lat, lng}, base::currentDateTime().addMSecs(qint64(-ageSeconds * 1000))});
    }
    void reportLocationError(int code)
    {
        for (const auto& manager : services::LocationManager::updatingManagers())
            manager->reportError(code);
    }
    // A touch held for a moment on the middle of view, as a finger does: scroll views pass a touch on only once it
    // stays put.
    void tapSlowly(const kit::View& view)
    {
        const QPointF point = fingerDownOn(view, view.bounds().center(), 1);
        advance(0.2);
        window->touchEnded(1, point);
        processEvents();
    }
    // The centre of a view in window points.
    static QPointF centreOf(const kit::View& view) { return view.convertPointToView(view.bounds().center(), nullptr); }

    std::shared_ptr<services::FakeMailComposer> mail;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::NavigationController> navigation;
};
