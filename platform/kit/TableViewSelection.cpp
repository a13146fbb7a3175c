// The table's editing swipe and delete button, row selection, and the touches that highlight and select rows.

#include "platform/kit/TableView.h"

#include "platform/base/Clock.h"
#include "platform/kit/Animation.h"
#include "platform/kit/Button.h"
#include "platform/kit/SwipeGestureRecognizer.h"

namespace kit {

namespace {

constexpr double highlightDelay = 0.1;

}

// False when the data source is gone or returns an empty optional, so only an explicit true lets a
// row be edited.
bool TableView::canEditRow(const IndexPath& path)
{
    auto dataSource = m_dataSource.lock();
    return dataSource && dataSource->canEditRowAtIndexPath(*this, path).value_or(false);
}

bool TableView::gestureRecognizerShouldBegin(const GestureRecognizer& recognizer) const
{
    // The editing swipe begins only over an editable row; the const_cast is there because the row
    // lookup and canEditRow are not const. Every other recognizer gets the scroll view's answer.
    if (&recognizer != m_editingSwipe.get())
        return ScrollView::gestureRecognizerShouldBegin(recognizer);
    auto self = const_cast<TableView*>(this);
    const auto path = self->indexPathForRowAtPoint(recognizer.locationInView(this));
    return path && self->canEditRow(*path);
}

void TableView::showDeleteConfirmation(const IndexPath& path)
{
    // Keeps the table alive across the delegate call below.
    auto keep = shared_from_this();
    // Any other row's button goes away first, so at most one row shows it; a row without a visible
    // cell gets no button and no delegate call.
    hideDeleteConfirmation(false);
    auto cell = cellForRowAtIndexPath(path);
    if (!cell)
        return;
    if (auto delegate = m_delegate.lock())
        delegate->willBeginEditingRowAtIndexPath(*this, path);
    m_deleteConfirmation = path;
    // Drops the pressed look before the row slides left.
    cell->setHighlighted(false);
    animate(updateDuration, [cell, this] {
        cell->setDeleteConfirmation(m_deleteButton);
        cell->layoutIfNeeded();
    });
}

void TableView::hideDeleteConfirmation(bool animated)
{
    if (!m_deleteConfirmation)
        return;
    // Cleared before the cell is looked up, so the path is gone even when the button sits in no
    // cell and nothing is animated.
    m_deleteConfirmation.reset();
    // The cell holding the button, found without a layout (this runs inside one).
    auto* holder = dynamic_cast<TableViewCell*>(m_deleteButton->superview());
    if (!holder)
        return;
    auto cell = std::static_pointer_cast<TableViewCell>(holder->shared_from_this());
    // A duration of 0 applies the change at once through the same path.
    animate(animated ? updateDuration : 0, [cell] {
        cell->setDeleteConfirmation(nullptr);
        cell->layoutIfNeeded();
    });
}

void TableView::deleteButtonTapped()
{
    auto keep = shared_from_this();
    // Copied first because hideDeleteConfirmation resets the member; the data source is asked to
    // delete only if a row held the button.
    const auto path = m_deleteConfirmation;
    hideDeleteConfirmation(false);
    if (auto dataSource = m_dataSource.lock(); path && dataSource)
        dataSource->commitEditingStyle(*this, TableViewCellEditingStyle::Delete, *path);
}

std::shared_ptr<View> TableView::hitTest(const QPointF& point)
{
    // While a delete button shows, the table takes every touch but the button's: the touch puts it away.
    if (m_deleteConfirmation && pointInside(point) && !isHidden() && isUserInteractionEnabled()) {
        // The button is tested only while it sits in a cell; otherwise the table takes the touch.
        if (m_deleteButton->superview()) {
            const QPointF inButton = m_deleteButton->convertPointFromView(point, this);
            if (m_deleteButton->pointInside(inButton))
                return m_deleteButton;
        }
        // Returning the table sends the touch to touchesBegan, which puts the button away.
        return shared_from_this();
    }
    return ScrollView::hitTest(point);
}

// A row's own left swipes wait for the table's: over an editable row the delete button wins, over another row
// the table's swipe fails at once and the row's goes ahead.
void TableView::waitForEditingSwipe(View& view)
{
    for (const auto& recognizer : view.gestureRecognizers()) {
        // Only swipes whose direction includes Left are tied; a right-only swipe never waits.
        if (auto swipe = std::dynamic_pointer_cast<SwipeGestureRecognizer>(recognizer);
            swipe && (swipe->direction() & SwipeGestureRecognizer::Left))
            swipe->requireGestureRecognizerToFail(m_editingSwipe);
    }
    for (const auto& subview : view.subviews())
        waitForEditingSwipe(*subview);
}

void TableView::selectRowAtIndexPath(const std::optional<IndexPath>& path, bool animated, ScrollPosition position)
{
    // Loads the rows first so the cells can be found.
    ensureLoaded();
    // Programmatic selection sends no delegate calls. Selecting the row already selected leaves
    // its cell selected, and nullopt only clears the old selection.
    if (m_selected && m_selected != path) {
        if (auto cell = cellForRowAtIndexPath(*m_selected))
            cell->setSelected(false, animated);
    }
    m_selected = path;
    if (!path)
        return;
    if (auto cell = cellForRowAtIndexPath(*path))
        cell->setSelected(true, animated);
    if (position != ScrollPosition::None)
        scrollToRowAtIndexPath(*path, position, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath& path, bool animated)
{
    // The stored selection is cleared only when it matches, but the row's cell is unselected in
    // either case.
    if (m_selected == path)
        m_selected.reset();
    if (auto cell = cellForRowAtIndexPath(path))
        cell->setSelected(false, animated);
}

void TableView::userSelect(const IndexPath& path)
{
    auto keep = shared_from_this();
    auto delegate = m_delegate.lock();
    // Selecting row 2 while row 5 is selected sends didDeselect for row 5 before didSelect for row
    // 2; tapping row 2 again sends only didSelect.
    if (m_selected && *m_selected != path) {
        const IndexPath previous = *m_selected;
        deselectRowAtIndexPath(previous, false);
        if (delegate)
            delegate->didDeselectRowAtIndexPath(*this, previous);
    }
    m_selected = path;
    if (auto cell = cellForRowAtIndexPath(path)) {
        cell->setHighlighted(false);
        cell->setSelected(true);
    }
    if (delegate)
        delegate->didSelectRowAtIndexPath(*this, path);
}

void TableView::accessoryButtonTapped(TableViewCell& cell)
{
    // A cell that no longer maps to a row makes the tap do nothing.
    const auto path = indexPathForCell(cell);
    auto delegate = m_delegate.lock();
    if (path && delegate)
        delegate->accessoryButtonTappedForRowWithIndexPath(*this, *path);
}

void TableView::touchesBegan(const TouchSet& touches)
{
    // The touch that puts the button away selects nothing, and the flag keeps selection off until
    // that touch ends or is cancelled.
    if (m_deleteConfirmation) {
        hideDeleteConfirmation(true);
        m_touchPutAwayConfirmation = true;
        return;
    }
    // A second finger while a row is pressed, or a touch that stopped scrolling, starts no press;
    // only the first touch's location counts.
    if (m_touchPutAwayConfirmation || !m_allowsSelection || touches.empty() || touchStoppedScrolling() || m_pressed)
        return;
    m_pressed = indexPathForRowAtPoint(touches.front()->locationInView(this));
    if (!m_pressed)
        return;
    std::weak_ptr<View> weak = weak_from_this();
    m_highlightTimer = base::after(highlightDelay, [weak] {
        // The timer holds only a weak pointer, and the row stays dark if the press ended before it
        // fired.
        auto self = std::static_pointer_cast<TableView>(weak.lock());
        if (!self || !self->m_pressed)
            return;
        if (auto cell = self->cellForRowAtIndexPath(*self->m_pressed))
            cell->setHighlighted(true);
    });
}

void TableView::touchesEnded(const TouchSet& touches)
{
    m_touchPutAwayConfirmation = false;
    m_highlightTimer.cancel();
    const auto pressed = std::exchange(m_pressed, std::nullopt);
    if (!pressed || touches.empty())
        return;
    // Down on row 3 and lifted over row 4 only unhighlights row 3; lifting over row 3 selects it.
    if (indexPathForRowAtPoint(touches.front()->locationInView(this)) == pressed)
        userSelect(*pressed);
    else if (auto cell = cellForRowAtIndexPath(*pressed))
        cell->setHighlighted(false);
}

void TableView::touchesCancelled(const TouchSet&)
{
    m_touchPutAwayConfirmation = false;
    m_highlightTimer.cancel();
    // The same cleanup as touchesEnded, without selecting.
    if (const auto pressed = std::exchange(m_pressed, std::nullopt)) {
        if (auto cell = cellForRowAtIndexPath(*pressed))
            cell->setHighlighted(false);
    }
}

}
