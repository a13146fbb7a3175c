#pragma once

#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/onboarding/SettingsListController.h"

// The five push switches of the signed-in user; each change goes to the user's PushSettings, to the service
// (all five switches at once) and to the model archive. Main thread only.
class NotificationsSettingsController final : public SettingsListController, public AppUserDelegate {
public:
    static std::shared_ptr<NotificationsSettingsController> notificationsSettingsController();
    ~NotificationsSettingsController() override;

    std::shared_ptr<SettingsSimpleCell> creationsCellView() const { return rowView(0, 0); }
    std::shared_ptr<SettingsSimpleCell> likesCellView() const { return rowView(0, 1); }
    std::shared_ptr<SettingsSimpleCell> repostsCellView() const { return rowView(0, 2); }
    std::shared_ptr<SettingsSimpleCell> commentsCellView() const { return rowView(0, 3); }
    std::shared_ptr<SettingsSimpleCell> followsCellView() const { return rowView(0, 4); }

    void didTapSwitchForSettingsSimpleCell(SettingsSimpleCell& row) override;

protected:
    void updateSections() override;
    double rowHeight(const MivoTableSection&, const kit::IndexPath&) const override { return 54; }
    void configureRow(SettingsSimpleCell& row, kit::TableViewCell& cell, const MivoTableRow& data) override;

private:
    NotificationsSettingsController() : SettingsListController(QStringLiteral("NotificationsSettingsController")) {}
    std::weak_ptr<AppUser> m_listenedUser;
};
