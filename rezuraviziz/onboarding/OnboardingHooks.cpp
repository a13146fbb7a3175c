/*
 * Keeps one process-wide OnboardingHooks value and derives the presenting controller and the
 * service's web page URLs from it.
 */
#include "rezuraviziz/onboarding/OnboardingHooks.h"

#include "platform/kit/ViewController.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoServiceUrls.h"
#include "rezuraviziz/appstate/AppHost.h"

#include <QHostAddress>

namespace {

OnboardingHooks& hooks()
{
    // A function-local static replaced wholesale by MivoSetOnboardingHooks, so a reference from
    // MivoGetOnboardingHooks sees later replacements.
    static OnboardingHooks installed;
    return installed;
}

}

void MivoSetOnboardingHooks(OnboardingHooks installed)
{
    hooks() = std::move(installed);
}

const OnboardingHooks& MivoGetOnboardingHooks()
{
    return hooks();
}

std::shared_ptr<kit::ViewController> MivoOnboardingPresentingController()
{
    if (hooks().presentingController)
        return hooks().presentingController();
    auto app = MivoGetAppHost();
    return app ? app->presentingController() : nullptr;
}

QUrl MivoServiceWebPageUrl(const QString& path)
{
    QUrl url(MivoGetServiceBaseUrl());
    const QString host = url.host();
    const bool loopback = host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
    if (!loopback)
        url.setScheme(QStringLiteral("https"));
    // section(1) drops everything up to the first slash: "/privacy" becomes "privacy" and then
    // "/privacy", while a path with no slash yields "/".
    url.setPath(QStringLiteral("/") + path.section(QLatin1Char('/'), 1));
    return url;
}
