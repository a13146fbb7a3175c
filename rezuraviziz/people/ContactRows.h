#pragma once

#include "platform/kit/AlertView.h"
#include "platform/kit/TableView.h"
#include "platform/kit/TextField.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// The rows and headers of the contact lists: the picture, the name (and number), a separator line and the
// check mark of a selected row.
namespace ContactRows {

constexpr double rowHeight = 54;
constexpr double headerHeight = 22;

// A "UserCell" row, reused when the table has one.
std::shared_ptr<kit::TableViewCell> cell(kit::TableView& table, double width);
// Fills a row: the picture (or the default picture), the text in an attributed label nameWidth wide whose
// emphasised part (its first occurrence, ignoring case) takes emphasisFont and emphasisColor, and the check
// mark when selected.
void fill(kit::TableViewCell& cell, double width, const QImage& picture, const QString& text, const QFont& font, const QColor& color,
          const QString& emphasis, const QFont& emphasisFont, const QColor& emphasisColor, double nameWidth, bool selected);
// The e-mail and phone icons of the invitation mode.
void setAddressIcons(kit::TableViewCell& cell, bool email, bool phone);
bool isChecked(kit::TableViewCell& cell);
// The section header with its letter.
std::shared_ptr<kit::View> header(const QString& title, double width);

// The contacts chosen on a list, as indexes into its contacts in the order chosen. "Invite All" chooses every one
// listed and marks the choice as all.
class Selection {
public:
    const std::vector<int>& indexes() const { return m_indexes; }
    bool contains(int index) const;
    bool isAll() const { return m_all; }
    void toggle(int index);
    void chooseAll(const std::vector<int>& listed);
    void clear();

private:
    std::vector<int> m_indexes;
    bool m_all = false;
};

// The "Invite all your contacts?" question, shown; its delegate hears the answer.
std::shared_ptr<kit::AlertView> askToInviteAll(std::shared_ptr<kit::AlertViewDelegate> delegate);

// True when one of a contact's search strings holds term.
bool matches(const QStringList& searchStrings, const QString& term);

// Lays a contact list screen out at the size its view has now: the table fills the view below the search field,
// and the cover shown over the list while a search starts, when there is one, takes the table's size grown by the
// navigation bar's height, the place the search frees as it hides the bar.
void layoutBelowSearchBar(const kit::View& view, const kit::View& searchBar, kit::View& table, kit::View* cover = nullptr);

// The search field over the table of a contact list screen: makes what its nib did not give, then lays both out on
// the list's grey (the field 284 wide with its placeholder, the table below it without separators); every change of
// the field's text goes to onSearchText.
template<class Screen>
void setUpSearchAndTable(Screen& screen, std::shared_ptr<kit::TextField>& searchBar, std::shared_ptr<kit::TableView>& table,
                         std::function<void(Screen&, const QString&)> onSearchText);
void setUpSearchAndTable(kit::View& view, std::shared_ptr<kit::TextField>& searchBar, std::shared_ptr<kit::TableView>& table,
                         std::weak_ptr<kit::TextFieldDelegate> fieldDelegate, std::weak_ptr<kit::TableViewDelegate> tableDelegate,
                         std::weak_ptr<kit::TableViewDataSource> dataSource, std::function<void(const QString&)> onSearchText);

template<class Screen>
void setUpSearchAndTable(Screen& screen, std::shared_ptr<kit::TextField>& searchBar, std::shared_ptr<kit::TableView>& table,
                         std::function<void(Screen&, const QString&)> onSearchText)
{
    auto self = std::static_pointer_cast<Screen>(screen.shared_from_this());
    std::weak_ptr<Screen> weak = self;
    setUpSearchAndTable(*screen.view(), searchBar, table, self, self, self, [weak, onSearchText](const QString& text) {
        if (auto live = weak.lock())
            onSearchText(*live, text);
    });
}

}
