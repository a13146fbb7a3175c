#pragma once

#include "service/ServiceStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>

// People and published cines made straight in a store, for the store's own tests.
service::Id newUser(service::ServiceStore& store, const std::string& name);
service::CineMetadata metadataOf(bool isPrivate);
// A cine of owner with its movie attached, public or private.
service::Id publish(service::ServiceStore& store, service::Id owner, bool isPrivate = false);

// Texts of one character repeated, where a trigram index answers every row: `comments` comments by writer on cine
// of the longest kind, all "#", and `people` people whose names are the longest, all "a".
void addRepeatedTexts(service::ServiceStore& store, service::Id cine, service::Id writer, int comments, int people);

// A store of its own file, with Ada and Bo signed up.
class StoreOfTwo : public ::testing::Test {
protected:
    void SetUp() override;

    QTemporaryDir dir;
    std::string path;
    std::unique_ptr<service::ServiceStore> store;
    service::Id ada = 0, bo = 0;
};
