/*
 * Keeps the onboarding-pending flag under one key of the standard user defaults: setting it stores
 * true, while clearing it removes the key instead of storing false.
 */
#include "rezuraviziz/appstate/OnboardingProgress.h"

#include "platform/base/UserDefaults.h"

namespace {

const QString key = QStringLiteral("KelmoraOnboardingPending");

}

bool MivoIsOnboardingPending()
{
    return base::UserDefaults::standard().boolForKey(key);
}

void MivoSetOnboardingPending(bool pending)
{
    auto& defaults = base::UserDefaults::standard();
    if (pending)
        defaults.setBool(key, true);
    else
        defaults.removeObjectForKey(key);
}
