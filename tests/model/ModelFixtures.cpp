/*
 * Shared helpers for the model tests: JSON parsing that fails the test on bad text, ready-made
 * users and places, and the ModelTest fixture's set-up and tear-down.
 */
#include "tests/model/ModelFixtures.h"

#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/model/AppDataServerBridgeDelegate.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/ModelClasses.h"

#include <QJsonDocument>

QJsonObject parseObject(const QString& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    // EXPECT rather than ASSERT, so the test goes on with the empty object QJsonDocument gives for
    // a non-object.
    EXPECT_TRUE(document.isObject()) << text.toStdString();
    return document.object();
}

std::shared_ptr<AppUser> makeUser(const QString& id, const QString& name)
{
    auto user = AppUser::userWithId(id);
    user->setName(name);
    return user;
}

std::shared_ptr<Place> placeLongerThanTheServiceKeeps()
{
    auto place = std::make_shared<Place>();
    place->setCity("Lisbon");
    place->setCountry("Portugal");
    // The 3,000 'v' characters of the venue name alone bring the place's JSON past 3,000 units.
    place->setVenueName(QString(3000, QLatin1Char('v')));
    return place;
}

void ModelTest::SetUp()
{
    AppTest::SetUp();
    MivoRegisterModelClasses();
    // Clears answers left over from before, so tear-down sees only this test's.
    AppDataServerBridgeDelegate::takeUnknownAnswers();
}

void ModelTest::TearDown()
{
    // A delegate that answers a callback no service call sends has a misspelt handler that would never fire.
    EXPECT_EQ(AppDataServerBridgeDelegate::takeUnknownAnswers(), QStringList());
    MivoSetModelHooks({});
    MivoResetGlobalsForTesting();
    AppTest::TearDown();
}

void ModelTest::setCurrentUser(std::shared_ptr<AppUser> user)
{
    MivoAppAccessors accessors;
    // The lambda holds its own shared pointer, so the user lives as long as the accessors do.
    accessors.currentUser = [user] { return user; };
    MivoSetAppAccessors(std::move(accessors));
}
