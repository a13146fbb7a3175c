#pragma once

#include "platform/services/FacebookDialog.h"

#include <memory>

// Facebook's invite dialog ("apprequests") with the invitation text, in the browser; its result comes back through
// the app's link to the delegate. Main thread only.
std::shared_ptr<services::FacebookDialog> MivoShowFacebookAppRequestDialog(std::weak_ptr<services::FacebookDialogDelegate> delegate);
