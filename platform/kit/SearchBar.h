#pragma once

#include "platform/kit/Button.h"
#include "platform/kit/TextField.h"

#include <memory>
#include <optional>

namespace kit {

class SearchBar;

// What a search bar tells while it is used; every method is optional.
class SearchBarDelegate {
public:
    virtual ~SearchBarDelegate() = default;
    virtual std::optional<bool> searchBarShouldBeginEditing(SearchBar&) { return std::nullopt; }
    virtual void searchBarTextDidBeginEditing(SearchBar&) {}
    virtual void searchBarTextDidEndEditing(SearchBar&) {}
    // After each edit of the user's (typing, deleting, the clear button).
    virtual void textDidChange(SearchBar&, const QString& text) { (void)text; }
    // The return key.
    virtual void searchBarSearchButtonClicked(SearchBar&) {}
    virtual void searchBarCancelButtonClicked(SearchBar&) {}
};

// A search field with a magnifying glass, a clear button while editing and a Cancel button that a screen shows
// while its search is on. The bar ends nothing by itself: Cancel only tells the delegate.
class SearchBar : public View {
public:
    static constexpr double defaultHeight = 44;

    static std::shared_ptr<SearchBar> make(const QRectF& frame = QRectF(0, 0, 320, defaultHeight));
    ~SearchBar() override;

    const QString& text() const { return m_field->text(); }
    // Text set here is not told to the delegate.
    void setText(const QString& text) { m_field->setText(text); }
    void setPlaceholder(const QString& placeholder) { m_field->setPlaceholder(placeholder); }
    void setFont(const QFont& font) { m_field->setFont(font); }
    // The colour around the rounded field.
    void setBarTintColor(const QColor& color) { setBackgroundColor(color); }
    // The tint colours the field's caret and the Cancel button's title.
    const QColor& tintColor() const { return m_tint; }
    void setTintColor(const QColor& color);
    // What shows behind the field's text and glass; clear leaves the bar's own colour there.
    const QColor& searchFieldBackgroundColor() const { return m_fieldBackground; }
    void setSearchFieldBackgroundColor(const QColor& color);

    bool showsCancelButton() const { return m_showsCancel; }
    void setShowsCancelButton(bool shows, bool animated = false);

    TextField& searchField() const { return *m_field; }
    Button& cancelButton() const { return *m_cancel; }

    void setDelegate(std::weak_ptr<SearchBarDelegate> delegate) { m_delegate = std::move(delegate); }

    bool isEditing() const { return m_field->isFirstResponder(); }
    bool becomeFirstResponder() override { return m_field->becomeFirstResponder(); }
    bool resignFirstResponder() override { return m_field->resignFirstResponder(); }

protected:
    explicit SearchBar(const QRectF& frame);

    void layoutSubviews() override;
    void draw(QPainter& painter, const QRectF& rect) override;

private:
    class FieldEvents;
    QRectF fieldArea(bool withCancel) const;

    std::shared_ptr<TextField> m_field;
    std::shared_ptr<Button> m_cancel;
    std::shared_ptr<FieldEvents> m_fieldEvents;
    std::weak_ptr<SearchBarDelegate> m_delegate;
    bool m_showsCancel = false;
    QColor m_tint;
    QColor m_fieldBackground = Qt::white;
};

}
