#pragma once

struct RootScreens;

// Connects this area to the application: the activity tab's screen and its refresh, the parser the interface
// state's badge poll uses for activity replies, and, where no other area has set them yet, link hooks that
// open people and cines in the root's feeds.
void MivoConnectConversationScreens(RootScreens& screens);
