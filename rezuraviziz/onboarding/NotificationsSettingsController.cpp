/*
 * Lists one switch per entry of kSwitches, each row's id being the entry's index, and maps taps
 * back to that entry to flip the matching PushSettings flag of the signed-in user. The factory
 * lays out the rows, registers the controller as a delegate of the current user and keeps that
 * user weakly, so the destructor can unregister it.
 */
#include "rezuraviziz/onboarding/NotificationsSettingsController.h"

#include "platform/kit/TableViewCell.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/onboarding/PushSettingsSync.h"

namespace {

// Pairs a row title with the getter and setter of one PushSettings flag.
struct Switch {
    const char* title;
    bool (PushSettings::*get)() const;
    void (PushSettings::*set)(bool);
};
// The order is the row id: the creations, likes, reposts, comments and follows cell accessors use
// ids 0 to 4, and both loops assume exactly five entries.
constexpr Switch kSwitches[] = {
    {"When a friend creates a new cine", &PushSettings::fbCreationsEnabled, &PushSettings::setFbCreationsEnabled},
    {"When someone likes my cine", &PushSettings::likesEnabled, &PushSettings::setLikesEnabled},
    {"When someone reposts my cine", &PushSettings::repostsEnabled, &PushSettings::setRepostsEnabled},
    {"When someone comments on my cine", &PushSettings::commentsEnabled, &PushSettings::setCommentsEnabled},
    {"When someone follows me", &PushSettings::followsEnabled, &PushSettings::setFollowsEnabled},
};

std::shared_ptr<PushSettings> currentSettings()
{
    auto user = MivoGetCurrentUser();
    // Null when nobody is signed in; callers then show every switch off and ignore taps.
    return user ? user->pushSettings() : nullptr;
}

}

std::shared_ptr<NotificationsSettingsController> NotificationsSettingsController::notificationsSettingsController()
{
    auto controller = std::shared_ptr<NotificationsSettingsController>(new NotificationsSettingsController());
    controller->updateSections();
    if (auto user = MivoGetCurrentUser()) {
        user->addDelegate(std::static_pointer_cast<AppUserDelegate>(controller));
        controller->m_listenedUser = user;
    }
    controller->setTitle(QStringLiteral("Notifications"));
    return controller;
}

NotificationsSettingsController::~NotificationsSettingsController()
{
    if (auto user = m_listenedUser.lock())
        user->removeDelegate(this);
}

void NotificationsSettingsController::updateSections()
{
    m_sections.clear();
    auto section = MivoTableSection::sectionWithTitle(QString(), 0);
    for (int i = 0; i < 5; ++i)
        section->rows().push_back(MivoTableRow::rowWithId(i, QString::fromLatin1(kSwitches[i].title)));
    m_sections.push_back(section);
}

void NotificationsSettingsController::configureRow(SettingsSimpleCell& row, kit::TableViewCell&, const MivoTableRow& data)
{
    row.setCustomSwitchViewType(4);
    row.label().setNumberOfLines(2);
    row.label().setFont(MivoGetBookFont(16));
    auto settings = currentSettings();
    // objId() indexes kSwitches directly, so only the ids 0 to 4 made by updateSections are valid
    // here.
    row.customSwitchView().setOn(settings && ((*settings).*kSwitches[data.objId()].get)());
}

void NotificationsSettingsController::didTapSwitchForSettingsSimpleCell(SettingsSimpleCell& row)
{
    auto settings = currentSettings();
    if (!settings)
        return;
    // The tapped row is found by comparing its view with each row's view, and the flag is toggled
    // from its stored value, not read from the switch.
    for (int i = 0; i < 5; ++i) {
        if (rowView(0, i).get() == &row) {
            ((*settings).*kSwitches[i].set)(!((*settings).*kSwitches[i].get)());
            break;
        }
    }
    // A failed update is not reported: the switch and the flag keep the user's choice until the next sync.
    PushSettingsSync::shared().updateServer();
    // Runs whether or not a row matched, after the server update has been started.
    if (auto appData = MivoGetAppData())
        appData->save();
}
