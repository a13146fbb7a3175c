#pragma once

#include "service/ServiceStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// People and published cines made straight in a store, for the store's own tests.
service::Id newUser(service::ServiceStore& store, const std::string& name);
service::CineMetadata metadataOf(bool isPrivate);
// A cine of owner with its movie attached, public or private (with its metadata).
service::Id publish(service::ServiceStore& store, service::Id owner, bool isPrivate = false);
service::Id publish(service::ServiceStore& store, service::Id owner, const service::CineMetadata& metadata);

service::CineMetadata captionOf(const std::string& caption, bool isPrivate = false);

// The first column of the rows sql reads straight from the store's file at path, with each of patterns bound in turn.
std::vector<service::Id> idsRead(const std::string& path, const std::string& sql,
                                 const std::vector<std::string>& patterns = {});
// What a search finds read the plain way, straight from the store's file at path: the public cines whose caption
// holds the text or one of whose comments holds it as a #tag, newest first; the people whose names hold it, in the
// order of their ids.
std::vector<service::Id> scanned(const std::string& path, const std::string& text);
std::vector<service::Id> scannedNames(const std::string& path, const std::string& text);
// The same as the store answers them: a cine search page by page of `page` cines; people up to 1000.
std::vector<service::Id> searched(service::ServiceStore& store, const std::string& text, int page);
std::vector<service::Id> searchedNames(service::ServiceStore& store, const std::string& text);

// Texts of one character repeated but for one other near their end, whose pieces are all but two those of the
// repeated character: `comments` comments by writer on cine of the longest kind, "#" but for an "x", and `people`
// people whose names are the longest, "a" but for a "b".
void addRepeatedTexts(service::ServiceStore& store, service::Id cine, service::Id writer, int comments, int people);

// The store's write turn, held by a thread of the test until it is let go (or the test ends): every write of the
// service waits for it meanwhile, holding its worker.
class HeldWriteTurn {
public:
    explicit HeldWriteTurn(service::ServiceStore& store);
    ~HeldWriteTurn();
    // Waits until the thread holds the turn; false when it did not within the wait limit.
    bool awaitHeld();
    void letGo();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_letGo = false;
    std::thread m_thread;
};

// A store of its own file, with Ada and Bo signed up.
class StoreOfTwo : public ::testing::Test {
protected:
    void SetUp() override;

    QTemporaryDir dir;
    std::string path;
    std::unique_ptr<service::ServiceStore> store;
    service::Id ada = 0, bo = 0;
};
