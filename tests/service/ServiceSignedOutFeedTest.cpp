#include "tests/service/ServiceClient.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// A feed page every caller signed out gets alike is made once and kept: each change to what it shows reaches the
// next signed-out caller, and a signed-in caller still gets the flags of their own.
TEST(ServiceSignedOutFeed, AKeptPageFollowsEveryChangeToItsCines)
{
    ServiceProcess service;
    ASSERT_TRUE(service.start()) << qPrintable(service.log());
    const ServiceClient client(service.port());
    const Account ada = client.signUp("ada@example.com", "Ada");
    const Account bo = client.signUp("bo@example.com", "Bo");
    const std::string movie = fileBytes(syntheticClip({.seconds = 0.5, .sound = false}));
    const std::string cine = client.publish(ada, "Ada's cine", movie);
    ASSERT_FALSE(cine.empty());
    const auto signedOut = [&] { return client.call("latest", {{"limit", "10"}}).list("kelmoraList"); };
    const auto count = [&](const char* field) { return signedOut().at(0).toObject().value(field).toInt(); };

    struct Change {
        const char* what;
        std::function<int()> make;   // the call's status
        std::function<bool()> shown;
    };
    std::string second;
    const Change changes[] = {
        {"a like", [&] { return client.call("like", bo.auth() + Form{{"id", cine}}).status; },
         [&] { return count("like_count") == 1; }},
        {"a comment",
         [&] { return client.call("addComment", bo.auth() + Form{{"id", cine}, {"comment_string", "nice"}}).status; },
         [&] { return count("comment_count") == 1; }},
        {"an unlike", [&] { return client.call("unlike", bo.auth() + Form{{"id", cine}}).status; },
         [&] { return count("like_count") == 0; }},
        {"a new cine",
         [&] {
             second = client.publish(bo, "Bo's cine", movie);
             return second.empty() ? 0 : 200;
         },
         [&] { return signedOut().size() == 2 && text(signedOut().at(0).toObject().value("id")).toStdString() == second; }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        const std::string before = client.call("latest", {{"limit", "10"}}).body;
        EXPECT_EQ(client.call("latest", {{"limit", "10"}}).body, before);   // kept, and sent alike
        ASSERT_EQ(change.make(), 200);
        EXPECT_TRUE(change.shown());
    }
    // Bo, signed in, sees the flags of his own on the same page.
    EXPECT_TRUE(client.call("latest", {{"limit", "10"}, {"kmr_token", bo.token}, {"my_user_id", bo.id}})
                    .list("kelmoraList")
                    .at(0)
                    .toObject()
                    .contains("is_liked"));
}

}
