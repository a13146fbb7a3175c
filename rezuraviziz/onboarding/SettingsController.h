#pragma once

#include "platform/kit/ActionSheet.h"
#include "platform/kit/TextField.h"
#include "platform/kit/TextView.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/model/AppDelegateListener.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/onboarding/SettingsListController.h"
#include "rezuraviziz/onboarding/TermsController.h"

#include <QHash>

class ProfilePictureChooser;
class SettingsController;

enum SettingsControllerKind { SettingsControllerKindSettings = 0, SettingsControllerKindProfile = 1 };

enum SettingsRowId {
    SettingsRowName = 0,
    SettingsRowPicture = 1,
    SettingsRowDescription = 2,
    SettingsRowTumblr = 3,
    SettingsRowFacebook = 4,
    SettingsRowTwitter = 5,
    SettingsRowNotifications = 6,
    SettingsRowRate = 7,
    SettingsRowLikedCines = 10,
    SettingsRowFindFriends = 11,
    SettingsRowTerms = 12,
    SettingsRowPrivacy = 13,
    SettingsRowLogout = 14,
    SettingsRowWebsite = 17,
    SettingsRowSinaWeibo = 18,
    SettingsRowSaveOriginals = 20,
};

class SettingsControllerDelegate {
public:
    virtual ~SettingsControllerDelegate() = default;
    virtual void didCompleteSettingsController(SettingsController&) = 0;
    virtual void didLogoutFromKelmoraForSettingsController(SettingsController&) = 0;
};

// The settings list (kind 0): find friends, liked cines, notifications, the linked networks, the camera-roll
// option, terms, privacy, rating and logout, with Done and Contact Us in the bar. Kind 1 is the profile editor:
// picture, name, website and description, each sent to the service as soon as its editing ends. Every appearance
// reads the push switches from the service again. Main thread only.
class SettingsController final : public SettingsListController,
                                 public AppUserDelegate,
                                 public AppDelegateListener,
                                 public kit::ActionSheetDelegate,
                                 public kit::TextFieldDelegate,
                                 public kit::TextViewDelegate,
                                 public TermsControllerDelegate,
                                 public MivoKeyboardToolbarTarget {
public:
    static std::shared_ptr<SettingsController> settingsController(int kind = SettingsControllerKindSettings);
    // The longest profile texts the service keeps, in UTF-16 units: the profile's fields cut what goes past them.
    static constexpr int maxNameLength = 300;
    static constexpr int maxWebsiteLength = 500;
    static constexpr int maxDescriptionLength = 3000;
    ~SettingsController() override;

    void setDelegate(std::weak_ptr<SettingsControllerDelegate> delegate) { m_delegate = std::move(delegate); }
    int kind() const { return m_kind; }
    bool isEditing() const { return m_isEditing; }
    const std::shared_ptr<kit::ActionSheet>& logoutActionSheet() const { return m_logoutActionSheet; }
    const std::shared_ptr<TermsController>& termsController() const { return m_termsController; }
    const std::shared_ptr<ProfilePictureChooser>& pictureChooser() const { return m_pictureChooser; }

    void updateTitle();
    void updateNavigationBar();

    // Actions
    void didTapDoneButton();
    void didTapContactUs();
    void didTapLogoutButton();
    // What logging out would drop that the service does not have yet, as the logout sheet says it; empty when nothing.
    static QString workLostByLogout();
    void didTapFacebookButton();
    void didTapTwitterButton();
    void didTapTumblrButton();
    void didTapSinaWeiboButton();
    void showTerms();
    void rateNow();
    void selectRow(int rowId);

    // SettingsSimpleCellDelegate
    void didTapSwitchForSettingsSimpleCell(SettingsSimpleCell& row) override;
    void didTapButtonForSettingsSimpleCell(SettingsSimpleCell&) override { rateNow(); }
    // AppUserDelegate
    void didChangeForAppUser(AppUser&) override { reloadWhenNotEditing(); }
    void didLoginFacebookForAppUser(AppUser&) override { networkAnswered(true); }
    void failedToLoginFacebookForAppUser(AppUser&) override { networkAnswered(true); }
    void didLoginTwitterForAppUser(AppUser&) override { networkAnswered(false); }
    void failedToLoginTwitterForAppUser(AppUser&) override { networkAnswered(false); }
    void didLoginTumblrForAppUser(AppUser&) override { networkAnswered(false); }
    void failedToLoginTumblrForAppUser(AppUser&) override { networkAnswered(false); }
    void didLoginSinaWeiboForAppUser(AppUser&) override { networkAnswered(false); }
    void failedToLoginSinaWeiboForAppUser(AppUser&) override { networkAnswered(false); }
    // AppDelegateListener
    void applicationDidBecomeActive() override;
    void applicationDidEnterBackground() override;
    // kit::ActionSheetDelegate
    void clickedButtonAtIndex(kit::ActionSheet& sheet, int index) override;
    // TermsControllerDelegate
    void didCompleteTermsController(TermsController&) override;
    // Profile editing
    void textFieldDidBeginEditing(kit::TextField& field) override;
    void textFieldDidEndEditing(kit::TextField& field) override;
    std::optional<bool> textFieldShouldReturn(kit::TextField& field) override;
    void textViewDidBeginEditing(kit::TextView& view) override;
    void textViewDidChange(kit::TextView& view) override;
    void textViewDidEndEditing(kit::TextView& view) override;
    void postEditingActions();
    void profileFieldDidChange(kit::Control& field);
    // The keyboard bar: 0 previous, 1 next among Name, Website and Description; Done ends the edit.
    void keyboardAccessoryNextPrevious(int segment) override;
    void keyboardAccessoryDismissKeyboard() override;
    // The row being edited (-1 when none) and the scroll offset kept from before the first edit (-1 when none).
    int editingRowId() const { return m_editingRowId; }
    double previousTableOffset() const { return m_previousTableOffset; }
    void restoreTableViewPostEdit();
    std::optional<double> heightForHeaderInSection(kit::TableView&, int section) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void updateSections() override;
    double rowHeight(const MivoTableSection& section, const kit::IndexPath& path) const override;
    void configureRow(SettingsSimpleCell& row, kit::TableViewCell& cell, const MivoTableRow& data) override;
    void didSelectRow(const MivoTableRow& row) override { selectRow(row.objId()); }
    std::shared_ptr<kit::TableViewCell> customCell(kit::TableView& table, const MivoTableRow& row) override;

private:
    explicit SettingsController(int kind);
    std::shared_ptr<SettingsController> strongSelf() { return std::static_pointer_cast<SettingsController>(shared_from_this()); }
    void networkAnswered(bool facebook);
    void push(std::shared_ptr<kit::ViewController> screen);
    void beginEditing(kit::View* view, int rowId, const QString& property);
    // Reloads the rows now, or once the field with the keyboard lets it go.
    void reloadWhenNotEditing();
    void showPictureSheet();

    int m_kind = SettingsControllerKindSettings;
    std::weak_ptr<SettingsControllerDelegate> m_delegate;
    std::weak_ptr<AppUser> m_listenedUser;
    std::shared_ptr<kit::ActionSheet> m_logoutActionSheet;
    std::shared_ptr<TermsController> m_termsController;
    std::shared_ptr<ProfilePictureChooser> m_pictureChooser;
    QHash<const SettingsSimpleCell*, int> m_sectionsUserData;   // switch row view -> row id
    bool m_listening = false;
    // Profile editing
    bool m_isEditing = false;
    bool m_reloadAfterEditing = false;
    kit::View* m_editingView = nullptr;
    QString m_editingProperty;
    int m_editingRowId = -1;
    double m_previousTableOffset = -1;
};
