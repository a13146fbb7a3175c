/*
 * Tests base::DelegateList with a Listener that counts calls, may run a hook from changed, and
 * returns whatever optional answer it was given. The tests cover adding a delegate twice,
 * delegates that have expired, joining and leaving the list during forEach, and how anyAnswer and
 * allAnswer combine two answers.
 */
#include "platform/base/DelegateList.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

struct Listener {
    virtual ~Listener() = default;
    virtual void changed() { ++calls; if (onChanged) onChanged(); }
    virtual std::optional<bool> canProceed() { return answer; }
    int calls = 0;
    std::optional<bool> answer;
    std::function<void()> onChanged;
};

}

TEST(DelegateList, IgnoresDuplicatesAndSkipsDeadDelegates)
{
    base::DelegateList<Listener> list;
    auto a = std::make_shared<Listener>();
    auto b = std::make_shared<Listener>();
    list.add(a);
    list.add(a);
    list.add(b);
    // b is reset after being added, so its entry has expired; forEach calls only a, once despite
    // the two adds, and count reports 1.
    b.reset();
    list.forEach([](Listener& l) { l.changed(); });
    EXPECT_EQ(a->calls, 1);
    EXPECT_EQ(list.count(), 1);
}

TEST(DelegateList, DelegatesMayJoinAndLeaveDuringACallback)
{
    base::DelegateList<Listener> list;
    auto first = std::make_shared<Listener>();
    auto second = std::make_shared<Listener>();
    auto joiner = std::make_shared<Listener>();
    list.add(first);
    list.add(second);
    first->onChanged = [&] {
        list.remove(second.get());   // leaves before its turn: not called
        list.remove(first.get());    // the running one leaves itself
        list.add(joiner);            // joins: hears the next event
    };

    // In the first round only first is called: second left before its turn and joiner joined after
    // the round began.
    list.forEach([](Listener& l) { l.changed(); });
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(second->calls, 0);
    EXPECT_EQ(joiner->calls, 0);

    // In the second round only joiner is left in the list.
    list.forEach([](Listener& l) { l.changed(); });
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(joiner->calls, 1);
}

TEST(DelegateList, CombinesOptionalAnswers)
{
    struct Case { std::optional<bool> a, b; std::optional<bool> any, all; };
    // An empty answer is left out of the result: true with empty gives true for both, true with
    // false gives any true and all false, and two empties give nullopt.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {true, std::nullopt, true, true},
        {false, std::nullopt, false, false},
        {true, false, true, false},
        {true, true, true, true},
        {false, false, false, false},
    };
    for (const Case& c : cases) {
        base::DelegateList<Listener> list;
        auto a = std::make_shared<Listener>();
        auto b = std::make_shared<Listener>();
        a->answer = c.a;
        b->answer = c.b;
        list.add(a);
        list.add(b);
        EXPECT_EQ(list.anyAnswer([](Listener& l) { return l.canProceed(); }), c.any);
        EXPECT_EQ(list.allAnswer([](Listener& l) { return l.canProceed(); }), c.all);
    }
}
