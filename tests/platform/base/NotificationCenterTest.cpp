/*
 * Observers are added with an owner, a name and an optional sender, and post calls the matching
 * ones before it returns, as the counts checked right after each post show. The BackgroundTasks
 * test checks that ending a task keeps its expiry handler from running.
 */
#include "platform/base/BackgroundTasks.h"
#include "platform/base/NotificationCenter.h"

#include <gtest/gtest.h>

TEST(NotificationCenter, DeliversByNameAndSenderWhileTheOwnerLives)
{
    auto& center = base::NotificationCenter::defaultCenter();
    int sender = 0, other = 0;
    auto owner = std::make_shared<int>(0);
    int heard = 0, heardFromSender = 0;
    // A null sender matches posts of this name from any sender.
    center.addObserver(owner, "changed", nullptr, [&](const base::Notification& n) {
        ++heard;
        EXPECT_EQ(n.userInfo.value("k").toInt(), 7);
    });
    center.addObserver(owner, "changed", &sender, [&](const base::Notification&) { ++heardFromSender; });

    center.post("changed", &sender, {{"k", 7}});
    center.post("changed", &other, {{"k", 7}});
    center.post("unrelated", &sender);
    EXPECT_EQ(heard, 2);
    EXPECT_EQ(heardFromSender, 1);

    // Once the test's only reference to the owner is gone, its observers are no longer called.
    owner.reset();
    center.post("changed", &sender, {{"k", 7}});
    EXPECT_EQ(heard, 2);
}

TEST(BackgroundTasks, ExpiryRunsOnlyForLiveTasks)
{
    int expired = 0;
    const int ended = base::BackgroundTasks::begin("a", [&] { ++expired; });
    const int live = base::BackgroundTasks::begin("b", [&] { ++expired; });
    EXPECT_NE(ended, base::BackgroundTasks::invalidTask);
    EXPECT_NE(ended, live);
    base::BackgroundTasks::end(ended);
    // Only the one task still live has its handler run, and afterwards no task counts as active.
    base::BackgroundTasks::expireAll();
    EXPECT_EQ(expired, 1);
    EXPECT_EQ(base::BackgroundTasks::activeCount(), 0);
}
