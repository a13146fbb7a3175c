#pragma once

namespace service {

// Sets up SQLite for the service before its first connection opens: no memory counts, a page cache that skips the
// needless scans of the default one (both only when SQLite has not started yet in this process), and a file layer
// that writes each transaction's frames of the write-ahead log at once. Gives the name of that layer for opening
// connections, nullptr when it could not be set up (SQLite's own is used then).
const char* tuneSqlite();

}
