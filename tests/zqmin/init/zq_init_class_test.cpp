/*
 * Checks the order in which registered initialisers run at start-up and at tear-down. Constructing
 * a Recorder or ThreadRecorder registers it and destroying it takes it out, so a test's local
 * objects are what the run calls. Their overrides append to the shared events vector, which the
 * fixture clears before zq_init or zq_uninit and then returns for comparison. Tests that
 * initialise also tear down while their remaining recorders still exist.
 */
#include "zqmin/init/zq_init_class.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zqmin/init/zq_init.h"
#include "zqmin/init/zq_thread_init_class.h"

namespace {

// What the test's own initialisers did, in order; initialisers of the rest of
// the program may run too but do not write here.
std::vector<std::string> events;

class Recorder : public zq_init_class {
public:
    Recorder(const char* name, int level) : name(name), level(level) {}
    int init_type() override { return level; }
    // The suffix records whether zq_is_initialised() already held when this initialiser ran: "+"
    // for yes, "-" for no.
    void init() override { events.push_back(name + ".init" + (zq_is_initialised() ? "+" : "-")); }
    void uninit() override { events.push_back(name + ".uninit"); }

private:
    std::string name;
    int level;
};

class ThreadRecorder : public zq_thread_init_class {
public:
    explicit ThreadRecorder(const char* name) : name(name) {}
    void init() override { events.push_back(name + ".init"); }
    void uninit() override { events.push_back(name + ".uninit"); }
    void thread_init() override { events.push_back(name + ".thread_init"); }
    void thread_uninit() override { events.push_back(name + ".thread_uninit"); }

private:
    std::string name;
};

class InitOrder : public testing::Test {
protected:
    void SetUp() override { events.clear(); }
    std::vector<std::string> run_init() {
        events.clear();
        zq_init();
        return events;
    }
    std::vector<std::string> run_uninit() {
        events.clear();
        zq_uninit();
        return events;
    }
};

using Events = std::vector<std::string>;

TEST_F(InitOrder, LowerLevelsRunFirstAndTearDownLast) {
    Recorder nine("nine", 9);
    Recorder one("one", 1);
    Recorder zero("zero", 0);
    // The initialised flag turns on between level 0 and level 1, so a level 0 initialiser still
    // sees it off.
    EXPECT_EQ(run_init(), (Events{"zero.init-", "one.init+", "nine.init+"}));
    EXPECT_TRUE(zq_is_initialised());
    EXPECT_EQ(run_uninit(), (Events{"nine.uninit", "one.uninit", "zero.uninit"}));
    EXPECT_FALSE(zq_is_initialised());
}

TEST_F(InitOrder, WithinALevelTheLaterConstructedRunsFirstBothWays) {
    Recorder first("first", 5);
    Recorder second("second", 5);
    Recorder third("third", 5);
    EXPECT_EQ(run_init(), (Events{"third.init+", "second.init+", "first.init+"}));
    // Tear-down reverses the levels but not the order inside a level, so this list matches the one
    // from start-up.
    EXPECT_EQ(run_uninit(), (Events{"third.uninit", "second.uninit", "first.uninit"}));
}

TEST_F(InitOrder, DestroyingOneInTheMiddleKeepsTheOthersLinkedInOrder) {
    Recorder a("a", 3);
    auto b = std::make_unique<Recorder>("b", 3);
    Recorder c("c", 3);
    auto d = std::make_unique<Recorder>("d", 3);
    b.reset();
    EXPECT_EQ(run_init(), (Events{"d.init+", "c.init+", "a.init+"}));
    // d was initialised but is gone before tear-down, so it gets no uninit call.
    d.reset();  // the head of the list
    EXPECT_EQ(run_uninit(), (Events{"c.uninit", "a.uninit"}));
}

TEST_F(InitOrder, ThreadInitialisersRunAfterAllLevelsAndTearDownBeforeThem) {
    Recorder plain("plain", 9);
    ThreadRecorder t1("t1");  // level 1 unless it says otherwise
    ThreadRecorder t2("t2");
    // The init calls follow the levels, with both thread recorders at 1 before plain at 9. The
    // thread_init calls form a second pass after that.
    EXPECT_EQ(run_init(),
              (Events{"t2.init", "t1.init", "plain.init+", "t2.thread_init", "t1.thread_init"}));
    EXPECT_EQ(run_uninit(), (Events{"t2.thread_uninit", "t1.thread_uninit", "plain.uninit",
                                    "t2.uninit", "t1.uninit"}));
}

TEST_F(InitOrder, ADestroyedThreadInitialiserLeavesBothLists) {
    ThreadRecorder t1("t1");
    auto t2 = std::make_unique<ThreadRecorder>("t2");
    ThreadRecorder t3("t3");
    t2.reset();
    EXPECT_EQ(run_init(), (Events{"t3.init", "t1.init", "t3.thread_init", "t1.thread_init"}));
    run_uninit();
}

TEST_F(InitOrder, DefaultLevelIsNineForPlainInitialisers) {
    // Neither struct overrides anything, so the base classes must supply default bodies as well as
    // the level.
    struct Plain : zq_init_class {};
    Plain p;
    EXPECT_EQ(p.init_type(), 9);
    struct PerThread : zq_thread_init_class {};
    PerThread t;
    EXPECT_EQ(t.init_type(), 1);
}

}  // namespace
