#pragma once

#include "service/ServiceStore.h"

#include <string>

// People and published cines made straight in a store, for the store's own tests.
service::Id newUser(service::ServiceStore& store, const std::string& name);
service::CineMetadata metadataOf(bool isPrivate);
// A cine of owner with its movie attached, public or private.
service::Id publish(service::ServiceStore& store, service::Id owner, bool isPrivate = false);
