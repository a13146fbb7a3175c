#pragma once

struct RootScreens;

// Connects this area to the application: the intro the root lays over a signed-out app and the settings it
// presents from the you tab, both reporting to the root; the intro's background feed, the people area's
// find-friends flow after a sign-in and its find-friends screen from settings, and the liked cines feed.
void MivoConnectOnboardingScreens(RootScreens& screens);
