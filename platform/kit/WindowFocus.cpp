#include "platform/kit/TableView.h"
#include "platform/kit/TextInput.h"
#include "platform/kit/Window.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace kit {

namespace {

// Where Tab can stop: a text input, or a row of a form (a table whose rows hold inputs) that may hold some once
// it has a cell: rows out of sight have none.
struct FocusStop {
    View* input = nullptr;
    TableView* table = nullptr;
    IndexPath row;
    bool operator==(const FocusStop& other) const
    {
        return input == other.input && table == other.table && (table == nullptr || row == other.row);
    }
};

// Rows scrolled into sight while looking for the next input before giving up on rows without one.
constexpr int maximumRowsRevealed = 30;

bool isShown(const View& view)
{
    return !view.isHidden() && view.alpha() > 0.01 && view.isUserInteractionEnabled();
}

// The stops in root in reading order, top to bottom and left to right. A scroll view's content reads as one block
// where the scroll view stands, in its own content's order, so that what it holds out of sight keeps its place.
std::vector<FocusStop> stopsIn(View& root, const View* responder)
{
    const auto takesKeys = [responder](View& view) {
        return dynamic_cast<TextInput*>(&view) && (&view == responder || view.canBecomeFirstResponder());
    };
    const std::function<bool(View&)> holdsInput = [&](View& view) {
        if (!isShown(view))
            return false;
        if (takesKeys(view))
            return true;
        return std::any_of(view.subviews().begin(), view.subviews().end(), [&](const auto& subview) { return holdsInput(*subview); });
    };
    struct Item {
        QPointF place;
        std::vector<FocusStop> stops;
    };
    std::vector<Item> items;
    auto* table = dynamic_cast<TableView*>(&root);
    const auto cells = table ? table->visibleCells() : std::vector<std::shared_ptr<TableViewCell>>{};
    const bool form = std::any_of(cells.begin(), cells.end(), [&](const auto& cell) { return holdsInput(*cell); });
    const std::function<void(View&)> walk = [&](View& view) {
        for (const auto& subview : view.subviews()) {
            View& child = *subview;
            if (!isShown(child))
                continue;
            if (auto* cell = dynamic_cast<TableViewCell*>(&child); form && &view == &root && cell && table->indexPathForCell(*cell))
                continue;   // its row stands for it
            const QPointF place = child.convertPointToView(child.bounds().topLeft(), &root);
            if (takesKeys(child)) {
                items.push_back({place, {FocusStop{&child, nullptr, {}}}});
                continue;
            }
            if (dynamic_cast<ScrollView*>(&child)) {
                items.push_back({place, stopsIn(child, responder)});
                continue;
            }
            walk(child);
        }
    };
    walk(root);
    if (form) {
        for (int section = 0; section < table->numberOfSections(); ++section) {
            for (int row = 0; row < table->numberOfRowsInSection(section); ++row) {
                const IndexPath path{section, row};
                items.push_back({table->rectForRowAtIndexPath(path).topLeft(), {FocusStop{nullptr, table, path}}});
            }
        }
    }
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return std::abs(a.place.y() - b.place.y()) > 1 ? a.place.y() < b.place.y() : a.place.x() < b.place.x() - 1;
    });
    std::vector<FocusStop> stops;
    for (auto& item : items)
        stops.insert(stops.end(), item.stops.begin(), item.stops.end());
    return stops;
}

std::vector<View*> inputsIn(View& root, const View* responder)
{
    std::vector<View*> inputs;
    for (const FocusStop& stop : stopsIn(root, responder)) {
        if (stop.input)
            inputs.push_back(stop.input);
    }
    return inputs;
}

}

// The inputs taken are those a user could tap: shown, taking touches and able to edit, within the same layer of
// the window (the screen, or an alert over it) as the first responder; they follow each other as they read. The
// rows of a form out of sight have no cells: each is scrolled into sight in turn until one holds an input. The
// input reached is scrolled into sight before it takes the keys.
bool Window::moveFocus(bool forward)
{
    if (!m_firstResponder || !dynamic_cast<TextInput*>(m_firstResponder))
        return false;
    auto keep = shared_from_this();
    View* layer = m_firstResponder;
    while (layer->superview() && layer->superview() != this)
        layer = layer->superview();
    View* const responder = m_firstResponder;
    const std::vector<FocusStop> stops = stopsIn(*layer, responder);

    // Where the first responder stands: itself, or the row of a form that holds it.
    FocusStop current{responder, nullptr, {}};
    for (View* view = responder; view && view != layer; view = view->superview()) {
        auto* table = dynamic_cast<TableView*>(view->superview());
        auto* cell = dynamic_cast<TableViewCell*>(view);
        if (!table || !cell)
            continue;
        const auto path = table->indexPathForCell(*cell);
        if (path && std::find(stops.begin(), stops.end(), FocusStop{nullptr, table, *path}) != stops.end()) {
            current = FocusStop{nullptr, table, *path};
            break;
        }
    }
    const auto at = std::find(stops.begin(), stops.end(), current);
    if (at == stops.end())
        return true;

    std::map<TableView*, QPointF> scrolled;   // the offsets the search moved from
    int revealed = 0;
    const auto rowInputs = [&](const FocusStop& stop) -> std::vector<View*> {
        auto cell = stop.table->cellForRowAtIndexPath(stop.row);
        if (!cell && revealed < maximumRowsRevealed) {
            scrolled.emplace(stop.table, stop.table->contentOffset());
            stop.table->scrollToRowAtIndexPath(stop.row, TableView::ScrollPosition::None, false);
            cell = stop.table->cellForRowAtIndexPath(stop.row);
            ++revealed;
        }
        return cell ? inputsIn(*cell, responder) : std::vector<View*>{};
    };

    View* target = nullptr;
    if (current.table) {
        const auto inputs = rowInputs(current);
        const auto mine = std::find(inputs.begin(), inputs.end(), responder);
        if (mine != inputs.end() && forward && mine + 1 != inputs.end())
            target = *(mine + 1);
        else if (mine != inputs.end() && !forward && mine != inputs.begin())
            target = *(mine - 1);
    }
    const size_t count = stops.size();
    const size_t index = size_t(at - stops.begin());
    for (size_t step = 1; !target && step <= count; ++step) {
        const FocusStop& stop = stops[forward ? (index + step) % count : (index + count - step % count) % count];
        if (stop.input) {
            target = stop.input;
            continue;
        }
        const auto inputs = rowInputs(stop);
        if (!inputs.empty())
            target = forward ? inputs.front() : inputs.back();
    }
    // Scrolling on can hand the responder's cell, field and all, to the row reached: it then takes the keys anew.
    if (!target || target == m_firstResponder || target->window() != this) {
        for (const auto& [table, offset] : scrolled)
            table->setContentOffset(offset, false);
        return true;
    }
    for (View* view = target->superview(); view && view != this; view = view->superview()) {
        if (auto* scroll = dynamic_cast<ScrollView*>(view))
            scroll->scrollRectToVisible(target->convertRectToView(target->bounds(), scroll), false);
    }
    target->becomeFirstResponder();
    return true;
}

}
