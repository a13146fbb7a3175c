#include "tests/model/ModelFixtures.h"

#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/ModelClasses.h"

#include <QJsonDocument>

QJsonObject parseObject(const QString& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    EXPECT_TRUE(document.isObject()) << text.toStdString();
    return document.object();
}

std::shared_ptr<AppUser> makeUser(const QString& id, const QString& name)
{
    auto user = AppUser::userWithId(id);
    user->setName(name);
    return user;
}

void ModelTest::SetUp()
{
    AppTest::SetUp();
    MivoRegisterModelClasses();
}

void ModelTest::TearDown()
{
    MivoSetModelHooks({});
    MivoResetGlobalsForTesting();
    AppTest::TearDown();
}

void ModelTest::setCurrentUser(std::shared_ptr<AppUser> user)
{
    MivoAppAccessors accessors;
    accessors.currentUser = [user] { return user; };
    MivoSetAppAccessors(std::move(accessors));
}
