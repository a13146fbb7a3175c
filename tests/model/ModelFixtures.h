#pragma once

#include "platform/base/KeyedArchive.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/Place.h"
#include "tests/support/AppTest.h"

#include <QJsonObject>
#include <QString>

#include <memory>

// A JSON object written in a test; a test failure when the text is not one.
QJsonObject parseObject(const QString& text);

// The object after a trip through a keyed archive.
template<class T>
std::shared_ptr<T> archiveRoundTrip(const T& object)
{
    return std::dynamic_pointer_cast<T>(base::unarchiveData(base::archivedData("RootObject", object), "RootObject"));
}

std::shared_ptr<AppUser> makeUser(const QString& id, const QString& name);

// A place in Lisbon whose venue name makes its JSON longer than the 3,000 units the service keeps of a place.
std::shared_ptr<Place> placeLongerThanTheServiceKeeps();

// A model test: the model's classes registered, and the app accessors and model hooks reset afterwards.
class ModelTest : public AppTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes user the one MivoGetCurrentUser() answers.
    void setCurrentUser(std::shared_ptr<AppUser> user);
};
