#pragma once

#include "platform/kit/Button.h"
#include "platform/kit/View.h"

#include <QString>

#include <memory>

// The first shown button titled `title` at or under `view`, or nullptr.
inline std::shared_ptr<kit::Button> buttonTitled(kit::View& view, const QString& title)
{
    for (const auto& subview : view.subviews()) {
        if (auto button = std::dynamic_pointer_cast<kit::Button>(subview);
            button && button->currentTitle() == title && !button->isHidden())
            return button;
        if (auto found = buttonTitled(*subview, title))
            return found;
    }
    return nullptr;
}
