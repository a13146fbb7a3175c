#pragma once

#include <functional>
#include <memory>

class AppDelegate;

// Runs the application's main loop (body) and turns an exception that escapes it into one last "Crash" event
// (with "description", "reason" and "stackSymbols") and a crash report kept on disk; the result is then -1.
int runApplicationMain(const std::function<int()>& body, const std::function<std::shared_ptr<AppDelegate>()>& appDelegate);
