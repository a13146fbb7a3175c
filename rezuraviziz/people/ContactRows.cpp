/*
 * Builds and fills the shared table rows, section headers and search layout of the contact-list
 * screens. cell creates a "UserCell" row once, with subviews marked by fixed tags. fill and
 * setAddressIcons later find those subviews by tag and update them for each row, so a reused row
 * is restyled completely. Selection keeps the chosen indexes in the order they were tapped.
 * setUpSearchAndTable builds or completes the search field and table and hands layout to
 * layoutBelowSearchBar.
 */
#include "rezuraviziz/people/ContactRows.h"

#include "platform/kit/AttributedLabel.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/NavigationBar.h"
#include "rezuraviziz/AppUtils/MivoImage.h"
#include "rezuraviziz/foundation/MivoLook.h"

#include <algorithm>

namespace ContactRows {

namespace {

// These tags are the only link between the subviews cell creates and the functions that update
// them later. They must stay unique within a row's content view.
enum Tags { PictureTag = 21, NameTag = 22, SeparatorTag = 23, CheckTag = 24, EmailTag = 25, PhoneTag = 26 };

template<class T>
std::shared_ptr<T> tagged(kit::TableViewCell& cell, int tag)
{
    // Returns null when no subview has the tag or the subview has another type. Each caller then
    // skips that part.
    return std::dynamic_pointer_cast<T>(cell.contentView().viewWithTag(tag));
}

}

std::shared_ptr<kit::TableViewCell> cell(kit::TableView& table, double width)
{
    auto row = table.dequeueReusableCellWithIdentifier(QStringLiteral("UserCell"));
    // A reused row comes back as it is, with its subviews built. fill sets everything that differs
    // from row to row.
    if (row)
        return row;
    row = kit::TableViewCell::make(kit::TableViewCell::Style::Default, QStringLiteral("UserCell"));
    row->setSelectionStyle(kit::TableViewCell::SelectionStyle::Gray);
    auto picture = kit::ImageView::make(QRectF(10, 10, 34, 34));
    picture->setCornerRadius(3);
    picture->setClipsToBounds(true);
    picture->setTag(PictureTag);
    row->contentView().addSubview(picture);
    auto name = kit::AttributedLabel::make(QRectF(56, 0, 140, rowHeight));
    name->setNumberOfLines(2);
    name->setUserInteractionEnabled(false);
    name->setBackgroundColor(Qt::transparent);
    name->setTag(NameTag);
    row->contentView().addSubview(name);
    // The separator is a 1-point line on the row's last point, at y = 53 for a height of 54.
    auto separator = kit::View::make(QRectF(0, rowHeight - 1, width, 1));
    separator->setBackgroundColor(MivoGetGreyColorWithAlpha(236, 1.0));
    separator->setTag(SeparatorTag);
    row->contentView().addSubview(separator);
    const kit::Image check = kit::Image::named(QStringLiteral("SettingsAssets/IconCheck.png"));
    // When the image has no size, a 20×20 box is used, giving a frame of (285, 17, 20, 20). The
    // mark's right edge is at 305 and its middle at 27, half the row height.
    const QSizeF checkSize = check.size().isEmpty() ? QSizeF(20, 20) : check.size();
    auto mark = kit::ImageView::make(QRectF(305 - checkSize.width(), 27 - checkSize.height() / 2, checkSize.width(), checkSize.height()));
    mark->setImage(check);
    mark->setTag(CheckTag);
    row->contentView().addSubview(mark);
    for (const auto& [tag, name] : {std::pair{int(EmailTag), QStringLiteral("SettingsAssets/icon_email.png")},
                                    std::pair{int(PhoneTag), QStringLiteral("SettingsAssets/icon_phone.png")}}) {
        const kit::Image icon = kit::Image::named(name);
        // Each icon is 0.8 of its image's size and starts hidden at the origin. setAddressIcons
        // moves and shows it.
        auto view = kit::ImageView::make(QRectF(QPointF(0, 0), icon.size() * 0.8));
        view->setImage(icon);
        view->setTag(tag);
        view->setHidden(true);
        row->contentView().addSubview(view);
    }
    return row;
}

void fill(kit::TableViewCell& row, double width, const QImage& picture, const QString& text, const QFont& font, const QColor& color,
          const QString& emphasis, const QFont& emphasisFont, const QColor& emphasisColor, double nameWidth, bool selected)
{
    row.setBackgroundColor(Qt::white);
    if (auto view = tagged<kit::ImageView>(row, PictureTag)) {
        view->setBackgroundColor(QColor(230, 230, 230));
        // A null picture shows the default photo, so a reused row never keeps the previous
        // contact's picture.
        view->setImage(picture.isNull() ? kit::Image::named(QStringLiteral("EditProfileAssets/PhotoDefault.png")) : kit::Image(picture));
    }
    if (auto label = tagged<kit::AttributedLabel>(row, NameTag)) {
        label->setFrame(QRectF(56, 0, nameWidth, rowHeight));
        label->setFont(font);
        label->setTextColor(color);
        label->setText(text, [&](kit::AttributedString& string) {
            // Only the first match is emphasised, found without regard to case. For the text "Anna
            // Berg" and the emphasis "ber", the span starts at 5 and is 3 long. An empty emphasis,
            // or one not found, leaves the text plain.
            const int at = emphasis.isEmpty() ? -1 : int(text.indexOf(emphasis, 0, Qt::CaseInsensitive));
            if (at >= 0)
                string.addAttributes({at, int(emphasis.size())}, {emphasisFont, emphasisColor, std::nullopt});
        });
    }
    if (auto separator = tagged<kit::View>(row, SeparatorTag))
        separator->setFrame(QRectF(0, rowHeight - 1, width, 1));
    if (auto mark = tagged<kit::View>(row, CheckTag))
        mark->setHidden(!selected);
    // The icons are hidden on every fill. A caller that wants them shows them afterwards.
    setAddressIcons(row, false, false);
}

void setAddressIcons(kit::TableViewCell& row, bool email, bool phone)
{
    auto emailIcon = tagged<kit::View>(row, EmailTag);
    auto phoneIcon = tagged<kit::View>(row, PhoneTag);
    // Unless a row has both icons, neither is changed.
    if (!emailIcon || !phoneIcon)
        return;
    emailIcon->setHidden(!email);
    phoneIcon->setHidden(!phone);
    const QSizeF e = emailIcon->frame().size();
    const QSizeF p = phoneIcon->frame().size();
    // The e-mail icon is always placed with its right edge at 305, even when hidden.
    emailIcon->setFrame(QRectF(305 - e.width(), 27 - e.height() / 2, e.width(), e.height()));
    // With the e-mail icon shown, the phone icon ends 7 points left of it: for a 16-wide e-mail
    // icon, 305 − 16 − 7 = 282. Without it, the phone icon ends at 303.
    const double phoneRight = email ? 305 - e.width() - 7 : 303;
    phoneIcon->setFrame(QRectF(phoneRight - p.width(), 27 - p.height() / 2, p.width(), p.height()));
}

bool isChecked(kit::TableViewCell& row)
{
    auto mark = tagged<kit::View>(row, CheckTag);
    return mark && !mark->isHidden();
}

std::shared_ptr<kit::View> header(const QString& title, double width)
{
    auto view = kit::View::make(QRectF(0, 0, width, headerHeight));
    // The background starts 2 left and 1 above the header and is 26 high, so it reaches past the
    // header's height of 22.
    auto background = kit::ImageView::make(QRectF(-2, -1, width - 1, 26));
    background->setImage(kit::Image::named(QStringLiteral("HeaderLetters.png")).resizable({8, 5, 8, 5}));
    background->setBackgroundColor(QColor(150, 150, 150));
    view->addSubview(background);
    auto label = kit::Label::make(QRectF(31, -2, width, 26));
    label->setText(title);
    label->setFont(MivoGetBoldFont(15));
    label->setTextColor(Qt::white);
    label->setTextShadowColor(QColor(0, 0, 0, 64));
    label->setTextShadowOffset(QPointF(0, 1.5));
    label->setBackgroundColor(Qt::transparent);
    view->addSubview(label);
    return view;
}

bool Selection::contains(int index) const
{
    // This is a linear search. The vector holds no duplicates, because toggle and chooseAll only
    // add indexes that are missing.
    return std::find(m_indexes.begin(), m_indexes.end(), index) != m_indexes.end();
}

void Selection::toggle(int index)
{
    const auto at = std::find(m_indexes.begin(), m_indexes.end(), index);
    // A second tap removes the index. A new index goes to the end, which keeps the order of
    // choosing. The all mark is left as it is, and only clear resets it.
    if (at != m_indexes.end())
        m_indexes.erase(at);
    else
        m_indexes.push_back(index);
}

void Selection::chooseAll(const std::vector<int>& listed)
{
    // Indexes already chosen keep their place, and the missing ones are added in the order listed.
    for (int index : listed)
        if (!contains(index))
            m_indexes.push_back(index);
    m_all = true;
}

void Selection::clear()
{
    m_indexes.clear();
    m_all = false;
}

std::shared_ptr<kit::AlertView> askToInviteAll(std::shared_ptr<kit::AlertViewDelegate> delegate)
{
    auto alert = kit::AlertView::make(QStringLiteral("Invite Contacts"), QStringLiteral("Invite all your contacts?"),
                                      std::move(delegate), QStringLiteral("Cancel"), {QStringLiteral("Invite All")});
    // The alert is shown before it is returned, and the caller may keep it.
    alert->show();
    return alert;
}

bool matches(const QStringList& searchStrings, const QString& term)
{
    // The match is case-sensitive and is true as soon as any one string contains term.
    return std::any_of(searchStrings.begin(), searchStrings.end(), [&](const QString& s) { return s.contains(term); });
}

void layoutBelowSearchBar(const kit::View& view, const kit::View& searchBar, kit::View& table, kit::View* cover)
{
    const double top = searchBar.frame().bottom();
    // The height is clamped at 0, so a search bar lower than the view's bottom gives an empty
    // table rather than a negative height.
    table.setFrame(QRectF(0, top, view.bounds().width(), std::max(0.0, view.bounds().height() - top)));
    if (cover)
        cover->setFrame(table.frame().adjusted(0, 0, 0, kit::NavigationBar::defaultHeight));
}

void setUpSearchAndTable(kit::View& view, std::shared_ptr<kit::TextField>& searchBar, std::shared_ptr<kit::TableView>& table,
                         std::weak_ptr<kit::TextFieldDelegate> fieldDelegate, std::weak_ptr<kit::TableViewDelegate> tableDelegate,
                         std::weak_ptr<kit::TableViewDataSource> dataSource, std::function<void(const QString&)> onSearchText)
{
    constexpr double searchHeight = 44;
    if (!searchBar) {
        // Only missing views are made, and they get default frames. A field from a nib is kept,
        // though it is resized below.
        searchBar = kit::TextField::make(QRectF(0, 0, 284, searchHeight));
        view.addSubview(searchBar);
    }
    if (!table) {
        table = kit::TableView::make(QRectF(0, searchHeight, 320, view.bounds().height() - searchHeight));
        view.addSubview(table);
    }
    const QColor background = MivoGetGreyColorWithAlpha(249, 1.0);
    view.setBackgroundColor(background);
    searchBar->setPlaceholder(QStringLiteral("Name, email or phone number"));
    searchBar->setFont(MivoGetBookFont(14));
    searchBar->setTintColor(MivoGetOrangeColor());
    searchBar->setBackgroundColor(background);
    // The field lies flat on the bar's grey (a clear picture in place of the rounded white field), its text inset
    // as in a rounded one.
    searchBar->setBorderStyle(kit::TextField::BorderStyle::RoundedRect);
    searchBar->setBackground(kit::Image(MivoCreateSolidColorImage(Qt::transparent, 1, int(searchHeight))));
    // The frame is set again after the border style and background, so the field is always 284 by
    // 44 whatever the nib gave.
    searchBar->setFrame(QRectF(0, 0, 284, searchHeight));
    searchBar->setDelegate(std::move(fieldDelegate));
    // The callback receives the field's text on each edit, and the handler owns its own copy of
    // onSearchText.
    searchBar->addAction(kit::ControlEvent::EditingChanged, [onSearchText = std::move(onSearchText)](kit::Control& control) {
        onSearchText(static_cast<kit::TextField&>(control).text());
    });
    layoutBelowSearchBar(view, *searchBar, *table);
    table->setBackgroundColor(background);
    table->setSeparatorStyle(kit::TableView::SeparatorStyle::None);
    table->setDelegate(std::move(tableDelegate));
    table->setDataSource(std::move(dataSource));
}

}
