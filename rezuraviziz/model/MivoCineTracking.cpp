/*
 * Builds the analytics property map of a cine: the current screen name always, then its sharing
 * flags, whether the signed-in user made it, its privacy and its location. Every key after the
 * null check is present with a boolean value, so each event carries the same set of keys.
 */
#include "rezuraviziz/model/MivoCineTracking.h"

#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/Place.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "rezuraviziz/model/SharingOptions.h"

QVariantMap MivoGetTrackingPropertiesForCine(const Rezuraviziz* cine)
{
    QVariantMap properties {{QStringLiteral("feed"), MivoGetViewStateAsString()}};
    if (!cine)
        return properties;

    // With no sharing options, each of the four network flags and their combined flag is false
    // rather than missing.
    const SharingOptions* options = cine->sharingOptions().get();
    const bool facebook = options && options->sharingOnFacebook();
    const bool twitter = options && options->sharingOnTwitter();
    const bool tumblr = options && options->sharingOnTumblr();
    const bool sinaWeibo = options && options->sharingOnSinaWeibo();
    properties.insert(QStringLiteral("sharingOnFacebook"), facebook);
    properties.insert(QStringLiteral("sharingOnTwitter"), twitter);
    properties.insert(QStringLiteral("sharingOnTumblr"), tumblr);
    properties.insert(QStringLiteral("sharingOnSinaWeibo"), sinaWeibo);
    properties.insert(QStringLiteral("sharingOnSomeNetwork"), facebook || twitter || sinaWeibo || tumblr);

    const QString creatorId = cine->creator() ? cine->creator()->objectId() : QString();
    const auto currentUser = MivoGetCurrentUser();
    const QString currentId = currentUser ? currentUser->objectId() : QString();
    // Both ids must be non-null, so a cine without a creator is never counted as a creation, even
    // when nobody is signed in.
    properties.insert(QStringLiteral("isCreation"), !creatorId.isNull() && !currentId.isNull() && creatorId == currentId);
    properties.insert(QStringLiteral("isPrivateCine"), cine->isPrivateCine());
    properties.insert(QStringLiteral("isGeoLocated"), cine->place() != nullptr);
    properties.insert(QStringLiteral("hasPlace"), cine->hasLocation() && !cine->place()->venueId().isEmpty());
    return properties;
}
