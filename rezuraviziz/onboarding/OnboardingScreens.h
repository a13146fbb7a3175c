#pragma once

struct RootScreens;

// Connects this area to the application: the intro the root lays over a signed-out app and the settings it
// presents from the you tab, both reporting to the root; the intro's background feed, the settings rows that open
// the feeds area's screens, and the push switches' once-per-activation report.
void MivoConnectOnboardingScreens(RootScreens& screens);
