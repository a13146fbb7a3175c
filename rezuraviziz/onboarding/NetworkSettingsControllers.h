#pragma once

#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/onboarding/SettingsListController.h"

// One linked network's screen: a "connected" switch and, while the network is linked, an "Options" section with
// the publishing switches kept in the interface state. The settings screen pushes it for its network row.
class NetworkSettingsController : public SettingsListController, public AppUserDelegate {
public:
    ~NetworkSettingsController() override;
    // The connected row's view (section 0).
    std::shared_ptr<SettingsSimpleCell> connectedCellView() const { return rowView(0, m_connectedRowId); }

protected:
    NetworkSettingsController(QString nibName, QString title, int connectedRowId, QString connectedTitle, QString icon, int switchLook);
    void join();
    virtual bool isLinked() const = 0;
    virtual void addOptionRows(MivoTableSection& options) = 0;
    virtual bool optionState(int rowId) const = 0;
    // Unlinks and leaves the screen.
    void unlinkAndLeave();

    void updateSections() override;
    double rowHeight(const MivoTableSection&, const kit::IndexPath&) const override { return 44; }
    void configureRow(SettingsSimpleCell& row, kit::TableViewCell& cell, const MivoTableRow& data) override;

    int m_connectedRowId;
    QString m_connectedTitle;
    QString m_icon;
    int m_switchLook;
    std::weak_ptr<AppUser> m_listenedUser;
};

class FacebookSettingsController final : public NetworkSettingsController {
public:
    static std::shared_ptr<FacebookSettingsController> facebookSettingsController();
    std::shared_ptr<SettingsSimpleCell> timelineCellView() const { return rowView(0, 0); }
    std::shared_ptr<SettingsSimpleCell> likesCellView() const { return rowView(1, 1); }
    std::shared_ptr<SettingsSimpleCell> followCellView() const { return rowView(1, 2); }
    std::shared_ptr<SettingsSimpleCell> commentsCellView() const { return rowView(1, 3); }

    void didTapSwitchForSettingsSimpleCell(SettingsSimpleCell& row) override;
    void didLoginFacebookForAppUser(AppUser&) override { loginAnswered(true); }
    void failedToLoginFacebookForAppUser(AppUser&) override { loginAnswered(false); }
    void didChangeForAppUser(AppUser&) override { reload(); }

protected:
    bool isLinked() const override;
    void addOptionRows(MivoTableSection& options) override;
    bool optionState(int rowId) const override;

private:
    FacebookSettingsController();
    void loginAnswered(bool linked);
};

// Tumblr and Twitter: the repost echo switch; these screens only unlink (linking is done from the settings list).
class RepostNetworkSettingsController final : public NetworkSettingsController {
public:
    std::shared_ptr<SettingsSimpleCell> shareCellView() const { return rowView(1, 0); }
    void didTapSwitchForSettingsSimpleCell(SettingsSimpleCell& row) override;

protected:
    bool isLinked() const override;
    void addOptionRows(MivoTableSection& options) override;
    bool optionState(int rowId) const override;

private:
    friend struct TumblrSettingsController;
    friend struct TwitterSettingsController;
    RepostNetworkSettingsController(bool tumblr);
    bool m_tumblr;
};

struct TumblrSettingsController {
    static std::shared_ptr<RepostNetworkSettingsController> tumblrSettingsController();
};
struct TwitterSettingsController {
    static std::shared_ptr<RepostNetworkSettingsController> twitterSettingsController();
};
