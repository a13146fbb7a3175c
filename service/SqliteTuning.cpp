#include "service/SqliteTuning.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <new>
#include <set>
#include <vector>

namespace service {

namespace {

// SQLite's own page cache, wrapped so that it forgets the pages past the end of the database only when it can
// hold some.
//
// After each write transaction the pager drops the cached pages past the end of the database, and the default cache
// then scans its whole table whenever a page number past the end was used since it last did. A B-tree that
// rebalances its pages renumbers them through a spare number past the first gigabyte (a page SQLite never
// stores), so in a smaller database with a cache of tens of megabytes most writes that split a page paid for a
// scan of the whole cache, with the write turn held. This layer knows which page numbers can be in the cache (the
// largest one asked for, and the numbers pages were moved to and not moved away from since) and passes on only
// the truncations that can drop something.
struct Cache {
    sqlite3_pcache* inner = nullptr;
    unsigned largestFetched = 0;   // no page asked for since the last truncation had a larger number
    std::set<unsigned> movedTo;    // numbers pages were moved to past largestFetched, and are perhaps still at
};

sqlite3_pcache_methods2 g_default{};

Cache* cacheOf(sqlite3_pcache* cache)
{
    return reinterpret_cast<Cache*>(cache);
}

int cacheInit(void*)
{
    return g_default.xInit(g_default.pArg);
}

void cacheShutdown(void*)
{
    g_default.xShutdown(g_default.pArg);
}

sqlite3_pcache* cacheCreate(int pageSize, int extraSize, int purgeable)
{
    auto* cache = new (std::nothrow) Cache;
    if (!cache)
        return nullptr;
    cache->inner = g_default.xCreate(pageSize, extraSize, purgeable);
    if (!cache->inner) {
        delete cache;
        return nullptr;
    }
    return reinterpret_cast<sqlite3_pcache*>(cache);
}

void cacheSize(sqlite3_pcache* cache, int pages)
{
    g_default.xCachesize(cacheOf(cache)->inner, pages);
}

int cachePageCount(sqlite3_pcache* cache)
{
    return g_default.xPagecount(cacheOf(cache)->inner);
}

sqlite3_pcache_page* cacheFetch(sqlite3_pcache* cache, unsigned key, int createFlag)
{
    Cache& c = *cacheOf(cache);
    sqlite3_pcache_page* page = g_default.xFetch(c.inner, key, createFlag);
    if (page)
        c.largestFetched = std::max(c.largestFetched, key);
    return page;
}

void cacheUnpin(sqlite3_pcache* cache, sqlite3_pcache_page* page, int discard)
{
    g_default.xUnpin(cacheOf(cache)->inner, page, discard);
}

void cacheRekey(sqlite3_pcache* cache, sqlite3_pcache_page* page, unsigned oldKey, unsigned newKey)
{
    Cache& c = *cacheOf(cache);
    g_default.xRekey(c.inner, page, oldKey, newKey);
    c.movedTo.erase(oldKey);
    if (newKey > c.largestFetched)
        c.movedTo.insert(newKey);
}

void cacheTruncate(sqlite3_pcache* cache, unsigned limit)
{
    Cache& c = *cacheOf(cache);
    const unsigned largest = std::max(c.largestFetched, c.movedTo.empty() ? 0u : *c.movedTo.rbegin());
    if (largest < limit)
        return;   // no page at limit or past it
    g_default.xTruncate(c.inner, limit);
    c.largestFetched = std::min(c.largestFetched, limit == 0 ? 0u : limit - 1);
    c.movedTo.erase(c.movedTo.lower_bound(limit), c.movedTo.end());
}

void cacheDestroy(sqlite3_pcache* cache)
{
    g_default.xDestroy(cacheOf(cache)->inner);
    delete cacheOf(cache);
}

void cacheShrink(sqlite3_pcache* cache)
{
    g_default.xShrink(cacheOf(cache)->inner);
}

// A file layer over SQLite's own that writes a transaction's frames to the write-ahead log in one system call
// instead of two per page.
//
// SQLite writes each frame of the log as two writes, its 24-byte header and then its page. Here the frames of a
// transaction are gathered and written at once when the page of its last frame (the frame whose header carries the
// size of the database after the commit) is written, before the commit is made visible to readers. Whatever is gathered is also written before anything reads, syncs, sizes, truncates or closes the log,
// and before a write that does not continue it (a rolled-back transaction's frames are then written where the next
// ones go, and overwritten by them). A failed write fails the call that made it, as SQLite's own would.
struct LogFile {
    sqlite3_file base;
    sqlite3_file* real;        // SQLite's own file, in the same allocation right after this one
    std::vector<char>* held;   // frames not yet written
    sqlite3_int64 heldAt;      // where they go in the file
    bool afterLastFrame;       // the last frame's header was just held: its page comes next and ends the transaction
};

sqlite3_vfs* g_base = nullptr;
constexpr int kFrameHeaderSize = 24;
constexpr size_t kMostHeld = 0x1ffff;   // SQLite's own file writes at most this much at once

LogFile* logOf(sqlite3_file* file)
{
    return reinterpret_cast<LogFile*>(file);
}

int writeHeld(LogFile& log)
{
    if (log.held->empty())
        return SQLITE_OK;
    const int result = log.real->pMethods->xWrite(log.real, log.held->data(), int(log.held->size()), log.heldAt);
    log.held->clear();   // failed frames belong to a transaction that fails with them
    return result;
}

// Writes what is held, then makes SQLite's own call of the log (member of its methods) with the arguments.
template<auto Method, class... Args>
int afterHeld(sqlite3_file* file, Args... args)
{
    LogFile& log = *logOf(file);
    const int written = writeHeld(log);
    return written != SQLITE_OK ? written : (log.real->pMethods->*Method)(log.real, args...);
}

int logClose(sqlite3_file* file)
{
    LogFile& log = *logOf(file);
    const int written = writeHeld(log);
    const int closed = log.real->pMethods->xClose(log.real);
    delete log.held;
    log.held = nullptr;
    return written != SQLITE_OK ? written : closed;
}

int logRead(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset)
{
    return afterHeld<&sqlite3_io_methods::xRead>(file, data, amount, offset);
}

bool isLastFrameHeader(const void* data, int amount)
{
    if (amount != kFrameHeaderSize)
        return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    return bytes[4] | bytes[5] | bytes[6] | bytes[7];   // the database's size after the commit; 0 in other frames
}

int logWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset)
{
    LogFile& log = *logOf(file);
    const bool continues = !log.held->empty() && offset == log.heldAt + sqlite3_int64(log.held->size())
                           && log.held->size() + size_t(amount) <= kMostHeld;
    const bool lastPage = log.afterLastFrame;
    log.afterLastFrame = false;
    if (!continues) {
        if (const int written = writeHeld(log); written != SQLITE_OK)
            return written;
        if (size_t(amount) > kMostHeld)
            return log.real->pMethods->xWrite(log.real, data, amount, offset);
    }
    if (log.held->empty())
        log.heldAt = offset;
    const auto* bytes = static_cast<const char*>(data);
    log.held->insert(log.held->end(), bytes, bytes + amount);
    if (lastPage)
        return writeHeld(log);   // the transaction's frames, its last page included
    log.afterLastFrame = isLastFrameHeader(data, amount);
    return SQLITE_OK;
}

int logTruncate(sqlite3_file* file, sqlite3_int64 size)
{
    return afterHeld<&sqlite3_io_methods::xTruncate>(file, size);
}

int logSync(sqlite3_file* file, int flags)
{
    return afterHeld<&sqlite3_io_methods::xSync>(file, flags);
}

int logFileSize(sqlite3_file* file, sqlite3_int64* size)
{
    return afterHeld<&sqlite3_io_methods::xFileSize>(file, size);
}

int logLock(sqlite3_file* file, int level)
{
    return logOf(file)->real->pMethods->xLock(logOf(file)->real, level);
}

int logUnlock(sqlite3_file* file, int level)
{
    return logOf(file)->real->pMethods->xUnlock(logOf(file)->real, level);
}

int logCheckReservedLock(sqlite3_file* file, int* reserved)
{
    return logOf(file)->real->pMethods->xCheckReservedLock(logOf(file)->real, reserved);
}

int logFileControl(sqlite3_file* file, int op, void* argument)
{
    return afterHeld<&sqlite3_io_methods::xFileControl>(file, op, argument);
}

int logSectorSize(sqlite3_file* file)
{
    return logOf(file)->real->pMethods->xSectorSize(logOf(file)->real);
}

int logDeviceCharacteristics(sqlite3_file* file)
{
    return logOf(file)->real->pMethods->xDeviceCharacteristics(logOf(file)->real);
}

// The log is read through the calls above only: no shared memory, no mapping of its pages (version 1).
const sqlite3_io_methods g_logMethods = {
    1, logClose, logRead, logWrite, logTruncate, logSync, logFileSize, logLock, logUnlock, logCheckReservedLock,
    logFileControl, logSectorSize, logDeviceCharacteristics, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

constexpr int logFileSpace()
{
    return int((sizeof(LogFile) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t));
}

int vfsOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    if (!(flags & SQLITE_OPEN_WAL))
        return g_base->xOpen(g_base, name, file, flags, outFlags);
    LogFile& log = *logOf(file);
    log.base.pMethods = nullptr;
    log.real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + logFileSpace());
    log.held = new (std::nothrow) std::vector<char>;
    log.heldAt = 0;
    log.afterLastFrame = false;
    if (!log.held)
        return SQLITE_NOMEM;
    const int result = g_base->xOpen(g_base, name, log.real, flags, outFlags);
    if (result != SQLITE_OK) {
        delete log.held;
        log.held = nullptr;
        return result;
    }
    log.base.pMethods = &g_logMethods;
    return SQLITE_OK;
}

int vfsDelete(sqlite3_vfs*, const char* name, int syncDirectory)
{
    return g_base->xDelete(g_base, name, syncDirectory);
}

int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* result)
{
    return g_base->xAccess(g_base, name, flags, result);
}

int vfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out)
{
    return g_base->xFullPathname(g_base, name, size, out);
}

void* vfsDlOpen(sqlite3_vfs*, const char* name)
{
    return g_base->xDlOpen(g_base, name);
}

void vfsDlError(sqlite3_vfs*, int size, char* message)
{
    g_base->xDlError(g_base, size, message);
}

void (*vfsDlSym(sqlite3_vfs*, void* library, const char* symbol))()
{
    return g_base->xDlSym(g_base, library, symbol);
}

void vfsDlClose(sqlite3_vfs*, void* library)
{
    g_base->xDlClose(g_base, library);
}

int vfsRandomness(sqlite3_vfs*, int size, char* out)
{
    return g_base->xRandomness(g_base, size, out);
}

int vfsSleep(sqlite3_vfs*, int microseconds)
{
    return g_base->xSleep(g_base, microseconds);
}

int vfsCurrentTime(sqlite3_vfs*, double* now)
{
    return g_base->xCurrentTime(g_base, now);
}

int vfsGetLastError(sqlite3_vfs*, int size, char* message)
{
    return g_base->xGetLastError(g_base, size, message);
}

int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now)
{
    return g_base->xCurrentTimeInt64(g_base, now);
}

const char* installLogWrites()
{
    static const char* const name = "kelmora-log";
    g_base = sqlite3_vfs_find(nullptr);
    if (!g_base || g_base->iVersion < 2 || !g_base->xCurrentTimeInt64)
        return nullptr;
    static sqlite3_vfs vfs = {
        2, logFileSpace() + g_base->szOsFile, g_base->mxPathname, nullptr, name, nullptr,
        vfsOpen, vfsDelete, vfsAccess, vfsFullPathname, vfsDlOpen, vfsDlError, vfsDlSym, vfsDlClose,
        vfsRandomness, vfsSleep, vfsCurrentTime, vfsGetLastError, vfsCurrentTimeInt64, nullptr, nullptr, nullptr,
    };
    return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK ? name : nullptr;
}

bool installPageCache()
{
    if (sqlite3_config(SQLITE_CONFIG_GETPCACHE2, &g_default) != SQLITE_OK || !g_default.xCreate)
        return false;
    static const sqlite3_pcache_methods2 wrapped = {
        1, nullptr, cacheInit, cacheShutdown, cacheCreate, cacheSize, cachePageCount, cacheFetch, cacheUnpin,
        cacheRekey, cacheTruncate, cacheDestroy, cacheShrink,
    };
    return sqlite3_config(SQLITE_CONFIG_PCACHE2, &wrapped) == SQLITE_OK;
}

}

const char* tuneSqlite()
{
    // Both are settings SQLite takes only before it starts (it refuses them later and then runs as it is).
    // SQLite counts its memory under one lock of the whole process, taken by every allocation of every connection;
    // nothing here reads those counts.
    static const char* const fileLayer = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        installPageCache();
        return installLogWrites();
    }();
    return fileLayer;
}

}
