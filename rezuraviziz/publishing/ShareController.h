#pragma once

#include "platform/base/Clock.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/TableView.h"
#include "platform/kit/TextView.h"
#include "platform/kit/ViewController.h"
#include "platform/services/Location.h"
#include "platform/services/MailComposer.h"
#include "rezuraviziz/engine/GifGenerator.h"
#include "rezuraviziz/foundation/MivoTableSection.h"
#include "rezuraviziz/foundation/SettingsSimpleCell.h"
#include "rezuraviziz/model/AppDelegateListener.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "rezuraviziz/conversations/MentionsController.h"
#include "rezuraviziz/conversations/ShareKeyboardHeaderView.h"
#include "rezuraviziz/creation/CaptureTutorialManager.h"
#include "rezuraviziz/creation/TutorialHelpLabel.h"
#include "rezuraviziz/publishing/NearbyVenuesViewController.h"

#include <QString>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class Rezuraviziz;
class ShareController;

// What the share screen tells the creation workflow, on the main thread. Both are always sent.
class ShareControllerDelegate {
public:
    virtual ~ShareControllerDelegate() = default;
    // Done: the cine's name, caption markup, publishing switches (and place, if tagged) are written.
    virtual void didShareDone(ShareController&) = 0;
    virtual void didShareCancel(ShareController&) = 0;
};

// The last screen of a creation: the user writes the caption, tags a place (through the venue picker and
// reverse geocoding), switches Facebook, Twitter and Tumblr, may e-mail the cine's GIF, and taps Done. Done
// writes the caption, its markup and the switches into the cine and tells the delegate; the screen publishes
// nothing itself and never pops itself. The caption and the switches live in the controller, so Done reads
// them whether or not their rows are on screen.
//
//     auto share = ShareController::shareControllerWithRezuraviziz(cine);
//     share->setDelegate(self);
//     navigationController->pushViewController(share, true);
//
// Main thread only.
class ShareController final : public kit::ViewController,
                              public kit::TableViewDataSource,
                              public kit::TableViewDelegate,
                              public kit::TextViewDelegate,
                              public kit::AlertViewDelegate,
                              public SettingsSimpleCellDelegate,
                              public AppUserDelegate,
                              public AppDelegateListener,
                              public NearbyVenuesViewControllerDelegate,
                              public services::LocationManagerDelegate,
                              public MentionsControllerDelegate,
                              public ShareKeyboardHeaderViewDelegate,
                              public CaptureTutorialManagerDelegate,
                              public GifGeneratorDelegate {
public:
    enum SectionId { SectionCaption = 0, SectionSharing = 1 };
    enum RowId { RowCaption = 0, RowLocation = 2, RowFacebook = 3, RowTwitter = 4, RowTumblr = 5, RowEmail = 6 };

    static std::shared_ptr<ShareController> shareControllerWithRezuraviziz(std::shared_ptr<Rezuraviziz> cine);
    ~ShareController() override;

    void setDelegate(std::weak_ptr<ShareControllerDelegate> delegate) { m_delegate = std::move(delegate); }
    const std::shared_ptr<Rezuraviziz>& rezuraviziz() const { return m_rezuraviziz; }

    // The caption as last stored (none until typed, or when the cine's name is a default caption).
    const std::optional<QString>& currentCaptionString() const { return m_currentCaptionString; }
    bool facebookOn() const { return m_facebookOn; }
    bool twitterOn() const { return m_twitterOn; }
    bool tumblrOn() const { return m_tumblrOn; }
    const std::vector<std::shared_ptr<AppUser>>& captionMentions() const { return m_captionMentions; }
    // A user picked from the mention list for the caption (listed again when picked again).
    void addCaptionMention(std::shared_ptr<AppUser> user) { m_captionMentions.push_back(std::move(user)); }

    const std::shared_ptr<NearbyVenuesViewController>& nearbyVenuesViewController() const { return m_nearbyVenuesViewController; }
    const std::shared_ptr<MentionsController>& mentionsController() const { return m_mentionsController; }
    const std::shared_ptr<FSVenue>& venue() const { return m_venue; }
    kit::TableView* tableView() const { return m_tableView.get(); }
    // The row view on screen at the ids, or null.
    std::shared_ptr<SettingsSimpleCell> settingsCell(int sectionId, int rowId) const;
    kit::TextView* captionTextView() const;
    const std::shared_ptr<kit::AlertView>& retryAlertView() const { return m_retryAlertView; }
    const std::shared_ptr<kit::AlertView>& locationErrorAlertView() const { return m_locationErrorAlertView; }
    bool isLocating() const { return m_locationManager != nullptr; }
    // How long the screen's own location fix may take before it gives up and offers the retry again; the busy
    // overlay covers the screen meanwhile, so a positioning service that never answers must not keep it there.
    static constexpr double kOwnFixTimeout = 20.0;
    // The longest caption the service keeps, in UTF-16 units: the caption field cuts what goes past it.
    static constexpr int maxCaptionLength = Rezuraviziz::maxNameLength;
    // The text that will follow the caption once published (the app the movie came from): the field keeps room
    // for it.
    void setCaptionSuffix(const QString& suffix) { m_captionSuffix = suffix; }
    // The longest caption the field takes.
    int captionRoom() const { return std::max(0, maxCaptionLength - int(m_captionSuffix.size())); }

    // The section header view: a transparent view 200 pt wide with the upper-cased title.
    static std::shared_ptr<kit::View> createDefaultHeaderView(const QString& title, double height);
    static double heightForRow(int rowId, bool first, bool last);

    void finishedShareController();
    void didTapCancelButton();

    // Location (the location row shows the cine's place).
    void updateLocationCell(SettingsSimpleCell& cell);
    void addGeoCodingInfo();
    void removeGeoCodingInfo();
    void setLocation(const std::optional<services::Coordinate>& location);
    void startLocating();
    void stopLocating();
    void retryLocating();

    // kit::TableViewDataSource / TableViewDelegate
    int numberOfSectionsInTableView(kit::TableView&) override;
    int numberOfRowsInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath& path) override;
    std::optional<double> heightForHeaderInSection(kit::TableView&, int section) override;
    std::optional<double> heightForFooterInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::View> viewForHeaderInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::View> viewForFooterInSection(kit::TableView&, int section) override;
    void didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path) override;
    void scrollViewDidScroll(kit::ScrollView& scrollView) override;
    // kit::TextViewDelegate (the caption)
    void textViewDidBeginEditing(kit::TextView& textView) override;
    void textViewDidChange(kit::TextView& textView) override;
    void textViewDidEndEditing(kit::TextView& textView) override;
    // kit::AlertViewDelegate
    void clickedButtonAtIndex(kit::AlertView& alert, int index) override;
    // SettingsSimpleCellDelegate
    void didTapSwitchForSettingsSimpleCell(SettingsSimpleCell& cell) override;
    void didTapAccessoryViewForSettingsSimpleCell(SettingsSimpleCell& cell) override;
    // AppUserDelegate
    void didGetFacebookDataForAppUser(AppUser&) override;
    void failedToGetFacebookDataForAppUser(AppUser&) override;
    void failedToLoginFacebookForAppUser(AppUser&) override;
    void didLoginTumblrForAppUser(AppUser&) override;
    void failedToLoginTumblrForAppUser(AppUser&) override;
    void didLoginTwitterForAppUser(AppUser&) override;
    void failedToLoginTwitterForAppUser(AppUser&) override;
    // AppDelegateListener
    std::optional<bool> canTriggerRating() override { return false; }
    // NearbyVenuesViewControllerDelegate
    void userDidSelectVenue(const std::shared_ptr<FSVenue>& venue) override;
    void nearbyVenuesDidCancelWithLocation(const std::optional<services::LocationFix>& location) override;
    // services::LocationManagerDelegate
    void didUpdateToLocation(services::LocationManager&, const services::LocationFix& fix) override;
    void didFailWithError(services::LocationManager&, int code) override;
    // MentionsControllerDelegate (the @-mention list over the screen while the caption is typed)
    void mentionsControllerNeedsDisplay() override;
    bool mentionsControllerNeedsHiding() override;
    void autoCompleteWithString(const QString& text, int cursorPosition, const std::shared_ptr<AppUser>& user) override;
    // ShareKeyboardHeaderViewDelegate (the bar over the keyboard while the caption is written)
    void keyboardAccessoryAtClicked() override;
    void keyboardAccessoryHashtagClicked() override;
    void keyboardAccessoryDismissKeyboard() override;
    const std::shared_ptr<ShareKeyboardHeaderView>& shareKeyboardHeaderView() const { return m_shareKeyboardHeaderView; }
    // CaptureTutorialManagerDelegate (first run)
    void didDismissTutorial(CaptureTutorialManager&) override;
    // Replaces the hint shown before, if any, with a hint of that type.
    void showTutorialHelpLabelForState(int type);
    const std::shared_ptr<CaptureTutorialManager>& tutorialManager() const { return m_tutorialManager; }
    const std::shared_ptr<TutorialHelpLabel>& tutorialHelpLabel() const { return m_tutorialHelpLabel; }
    // GifGeneratorDelegate
    void didGenerateGif(const QString& gifPath, GifGenerator& generator) override;
    void failedToGenerateGifForGenerator(GifGenerator& generator) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    explicit ShareController(std::shared_ptr<Rezuraviziz> cine);
    static const kit::NibOwnerClass<ShareController>& nibOwnerClass();

    void updateSections();
    void updateCaptionCell(SettingsSimpleCell& cell);
    void configureNetworkCell(SettingsSimpleCell& cell, int rowId);
    void setNetworkSwitch(int rowId, bool on);
    void emailRezuraviziz();
    void internalEmailRezuraviziz(const QString& gifPath);
    void reloadLocationRow();
    void insertIntoCaption(const QString& sign);
    std::shared_ptr<ShareController> strongSelf();
    std::weak_ptr<ShareController> weakSelf();

    std::shared_ptr<Rezuraviziz> m_rezuraviziz;
    std::weak_ptr<ShareControllerDelegate> m_delegate;
    MivoTableSection::Sections m_sections;
    std::optional<QString> m_currentCaptionString;
    QString m_captionSuffix;
    std::vector<std::shared_ptr<AppUser>> m_captionMentions;
    bool m_facebookOn = false;
    bool m_twitterOn = false;
    bool m_tumblrOn = false;
    bool m_isEditing = false;
    std::shared_ptr<kit::TableView> m_tableView;
    std::shared_ptr<NearbyVenuesViewController> m_nearbyVenuesViewController;
    std::shared_ptr<MentionsController> m_mentionsController;
    std::shared_ptr<ShareKeyboardHeaderView> m_shareKeyboardHeaderView;
    std::shared_ptr<CaptureTutorialManager> m_tutorialManager;
    std::shared_ptr<TutorialHelpLabel> m_tutorialHelpLabel;
    std::shared_ptr<GifGenerator> m_gifGenerator;

    std::shared_ptr<FSVenue> m_venue;
    std::shared_ptr<services::Geocoder> m_geocoder;
    int m_geocodeGeneration = 0;   // a newer geocoding supersedes an older one
    std::shared_ptr<services::LocationManager> m_locationManager;
    std::shared_ptr<kit::AlertView> m_locationErrorAlertView;
    std::shared_ptr<kit::AlertView> m_retryAlertView;
    std::map<int, base::TimerHandle> m_loginTimers;   // a network's login about to start, by row
    base::TimerHandle m_ownFixTimeout;
};
