/*
 * Declares the controller of the Explore screen. It serves its own table as data source and
 * delegate, listens to the search text field and to an embedded RezuravizizTableController, and
 * owns the search bar, the search-options strip and their buttons. Instances exist only through
 * exploreController(), because the constructor is private, so each one is owned by a shared_ptr
 * that self() can rely on. The people search list comes from FeedsHooks::peopleSearchList. The
 * trending tags are followed through a FeedsHooks observer kept in m_trendingObserver.
 */
#pragma once

#include "platform/kit/TableView.h"
#include "platform/kit/TextField.h"
#include "platform/kit/ViewController.h"
#include "rezuraviziz/feeds/RezuravizizTableController.h"
#include "rezuraviziz/foundation/MivoTableSection.h"

#include <QStringList>

#include <memory>

class AppUser;
class PeopleSearchList;

namespace kit {
class Button;
class ImageView;
}

// The Explore tab: the popular feed, find-and-invite-friends and the trending tags, under a search bar that
// switches to a search for people or for cines.
class ExploreController final : public kit::ViewController,
                                public kit::TableViewDataSource,
                                public kit::TableViewDelegate,
                                public kit::TextFieldDelegate,
                                public RezuravizizTableControllerDelegate {
public:
    // The ids are not consecutive, since there is no row 1, so they are labels and not positions
    // in a list of rows.
    enum RowId { RowPopular = 0, RowTags = 2, RowTrending = 3, RowFindFriends = 4 };

    static std::shared_ptr<ExploreController> exploreController();
    ~ExploreController() override;

    int mode() const { return m_mode; }
    int searchMode() const { return m_searchMode; }
    bool searchCancelled() const { return m_searchCancelled; }
    QStringList trendingTags() const;
    const MivoTableSection::Sections& sections() const { return m_sections; }
    // The view accessors hand out raw pointers borrowed from the owning shared_ptr members below;
    // they are null while a member is unset and stay valid only while the controller keeps it.
    kit::TableView* exploreTable() const { return m_exploreTable.get(); }
    kit::TextField* searchField() const { return m_searchField.get(); }
    kit::Button* searchButton() const { return m_searchButton.get(); }
    kit::Button* peopleButton() const { return m_peopleButton.get(); }
    kit::Button* cinesButton() const { return m_cinesButton.get(); }
    kit::Button* cancelButton() const { return m_cancelButton.get(); }
    kit::View* searchOptionsView() const { return m_searchOptionsView.get(); }
    // May hold null, because FeedsHooks::peopleSearchList can be left unset.
    const std::shared_ptr<PeopleSearchList>& peopleController() const { return m_peopleController; }
    const std::shared_ptr<RezuravizizTableController>& rezuravizizTableController() const { return m_rezuravizizTableController; }

    void updateSections();
    // The trending tags were answered, or their request failed (the tags shown stay).
    void trendingTagsDidUpdate();
    void switchToSearchMode();
    void switchToExploreMode();
    void updateSearchMode();
    void updateTableViews();
    void layoutSearchOptionsView();
    void searchForText(const QString& text);
    void didTapOnTrendingTag(int index);
    void didTapSearchButton();
    void didTapPeopleButton();
    void didTapOnCinesButton();
    void didTapCancelButton();
    void didSelectUser(const std::shared_ptr<AppUser>& user);
    void didScrollPeopleController();

    // kit::TableViewDataSource / kit::TableViewDelegate
    int numberOfSectionsInTableView(kit::TableView&) override;
    int numberOfRowsInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView&, const kit::IndexPath& path) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath& path) override;
    void didSelectRowAtIndexPath(kit::TableView&, const kit::IndexPath& path) override;

    // kit::TextFieldDelegate
    void textFieldDidBeginEditing(kit::TextField&) override;
    void textFieldDidEndEditing(kit::TextField&) override;
    std::optional<bool> textFieldShouldReturn(kit::TextField&) override;

    // RezuravizizTableControllerDelegate
    void shouldResignFirstResponder(RezuravizizTableController&) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    ExploreController() = default;
    static const kit::NibOwnerClass<ExploreController>& nibOwnerClass();
    // Goes through shared_from_this, so it fails unless the controller is already owned by a
    // shared_ptr, which exploreController() arranges.
    std::shared_ptr<ExploreController> self() { return std::static_pointer_cast<ExploreController>(shared_from_this()); }
    void push(std::shared_ptr<kit::ViewController> screen);
    void resignSearch();
    void styleSearchBar();

    // Both modes start at 0 and can change only through this class's methods, since the public
    // side offers getters alone.
    int m_mode = 0;
    int m_searchMode = 0;
    bool m_searchCancelled = false;
    MivoTableSection::Sections m_sections;
    std::shared_ptr<PeopleSearchList> m_peopleController;
    std::shared_ptr<kit::ViewController> m_peopleFallback;
    std::shared_ptr<RezuravizizTableController> m_rezuravizizTableController;
    // Holds what FeedsHooks::observeTrendingTags returned; dropping it unsubscribes, so the
    // callback stays registered only as long as this member holds it.
    std::shared_ptr<void> m_trendingObserver;

    std::shared_ptr<kit::TableView> m_exploreTable;
    std::shared_ptr<kit::View> m_searchView;
    std::shared_ptr<kit::ImageView> m_searchBGView;
    std::shared_ptr<kit::Button> m_searchButton;
    std::shared_ptr<kit::TextField> m_searchField;
    std::shared_ptr<kit::Button> m_cancelButton;
    std::shared_ptr<kit::View> m_searchOptionsView;
    std::shared_ptr<kit::ImageView> m_searchOptionsBGView;
    std::shared_ptr<kit::Button> m_peopleButton;
    std::shared_ptr<kit::Button> m_cinesButton;
    std::shared_ptr<kit::ImageView> m_searchOptionsDivider;
};
