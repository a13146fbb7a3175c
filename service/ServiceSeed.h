#pragma once

#include <string>

namespace service {

class KelmoraService;

// Fills an empty service with a few people who follow each other, their cines (short synthetic movies written
// by the app's movie writer), likes, a repost and comments, so a first start shows living feeds. Does nothing
// and returns true when the service already has users; false with error set when a movie cannot be made.
bool seedService(KelmoraService& service, std::string* error);

}
