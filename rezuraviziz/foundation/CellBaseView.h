#pragma once

#include "rezuraviziz/foundation/NibHostView.h"

// The base of every view that a table cell hosts (NibCellFactory). The factory calls resetToDefaults each time
// it hands a cell out, new or recycled; a subclass clears there what one use of the cell may have changed.
class CellBaseView : public NibHostView {
public:
    virtual void resetToDefaults() {}

protected:
    CellBaseView() = default;
};
