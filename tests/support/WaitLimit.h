#pragma once

// How long a test waits on real time for work on another thread or process (the network thread, the fake
// service, a render, a child process) before it gives up. One slow core under the sanitizers can take this long;
// a wait ends as soon as what it waits for has happened, so a passing test never waits it out.
inline constexpr double waitLimitSeconds = 60.0;
inline constexpr int waitLimitMs = int(waitLimitSeconds * 1000);
