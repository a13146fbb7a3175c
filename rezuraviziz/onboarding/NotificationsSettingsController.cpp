#include "rezuraviziz/onboarding/NotificationsSettingsController.h"

#include "platform/kit/TableViewCell.h"
#include "platform/services/PromptPresenter.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/onboarding/PushSettingsSync.h"

namespace {

struct Switch {
    const char* title;
    bool (PushSettings::*get)() const;
    void (PushSettings::*set)(bool);
};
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
    row.customSwitchView().setOn(settings && ((*settings).*kSwitches[data.objId()].get)());
}

void NotificationsSettingsController::didTapSwitchForSettingsSimpleCell(SettingsSimpleCell& row)
{
    auto settings = currentSettings();
    if (!settings)
        return;
    PushSettingsSync::shared().noteConfirmedValues(*settings);
    for (int i = 0; i < 5; ++i) {
        if (rowView(0, i).get() == &row) {
            ((*settings).*kSwitches[i].set)(!((*settings).*kSwitches[i].get)());
            break;
        }
    }
    // A refused update has put the switches back as the service last confirmed them: show them as they are, and
    // say that the change did not arrive.
    std::weak_ptr<NotificationsSettingsController> weak =
        std::static_pointer_cast<NotificationsSettingsController>(shared_from_this());
    PushSettingsSync::shared().updateServer({}, [weak](PushSettings&) {
        auto self = weak.lock();
        if (!self)
            return;
        self->reload();
        services::presentNotice(QStringLiteral("Notifications Not Changed"),
                                QStringLiteral("Your change of the notification switches did not reach Kelmora. Try "
                                               "again when you are online."));
    });
    if (auto appData = MivoGetAppData())
        appData->save();
}
