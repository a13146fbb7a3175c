#include "service/ServiceStore.h"
#include "tests/service/ServiceClient.h"
#include "tests/service/StoreFixtures.h"
#include "tests/support/ServiceProcess.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Over a cine with 2,000 comments of 1,000 "#" and 5,000 people named 300 "a", where the trigram indexes answer
// every row: a search longer than what it could be in is answered at once with nothing, and one that would need
// more than the service's processor time for a search is answered 503 with Retry-After, not left to hold a worker.
TEST(ServiceSearchCost, ASearchPastItsProcessorBudgetIsAnswered503WithRetryAfter)
{
    QTemporaryDir dir;
    {
        auto store = service::ServiceStore::open(dir.path().toStdString() + "/kelmora.db", nullptr);
        ASSERT_TRUE(store);
        const service::Id ada = newUser(*store, "Ada");
        const service::Id cine = publish(*store, ada);
        addRepeatedTexts(*store, cine, ada, 2000, 5000);
        if (HasFatalFailure())
            return;
    }
    ServiceProcess service({.dataDir = dir.path()});
    ASSERT_TRUE(service.start()) << qPrintable(service.log());
    const ServiceClient client(service.port());

    const std::string hashes(2000, '#'), as(2000, 'a');
    struct Case {
        const char* call;
        std::string text;
        int status;
    };
    const Case cases[] = {
        {"search", hashes, 200},
        {"searchUser", as.substr(0, 301), 200},
        // The indexes answer every row, and each holds the text's start a hundred times over.
        {"search", hashes.substr(0, 100) + "x" + hashes.substr(0, 898), 503},
        {"searchUser", as.substr(0, 100) + "b" + as.substr(0, 198), 503},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " of " + std::to_string(c.text.size()));
        const ServiceReply reply = client.call(c.call, {{"tagName", c.text}, {"limit", "40"}});
        EXPECT_EQ(reply.status, c.status) << reply.body.substr(0, 200);
        if (c.status == 200) {
            EXPECT_TRUE(reply.list(c.call == std::string("search") ? "kelmoraList" : "friends").isEmpty());
        } else {
            EXPECT_EQ(reply.retryAfter, "1");
            EXPECT_EQ(text(reply.json.value("error")), "the search needs more time than the service gives one");
        }
    }
}

}
