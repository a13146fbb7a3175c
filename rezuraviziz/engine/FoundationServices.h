#pragma once

// The main screen's size comes from the app's look helpers.
#include "rezuraviziz/foundation/MivoLook.h"
