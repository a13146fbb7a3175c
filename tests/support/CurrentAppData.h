#pragma once

#include "platform/base/ArchiveWriter.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/model/AppData.h"
#include "tests/support/AppTest.h"

#include <memory>

// The accessors that make appData the app's AppData and its user the current user, held weakly as the app
// delegate holds them; a fixture may add its own before installing them with MivoSetAppAccessors.
inline MivoAppAccessors accessorsForAppData(const std::shared_ptr<AppData>& appData)
{
    MivoAppAccessors accessors;
    std::weak_ptr<AppData> weak = appData;
    accessors.appData = [weak] { return weak.lock(); };
    accessors.currentUser = [weak] {
        auto current = weak.lock();
        return current ? current->user() : nullptr;
    };
    return accessors;
}

// For runUntil: true once every save of appData asked for so far has landed in its file.
inline bool appDataSavesLanded(AppData& appData)
{
    base::ArchiveWriter::waitForWrites();
    processEvents();
    return !appData.isSaving() && !appData.needsSaving();
}
