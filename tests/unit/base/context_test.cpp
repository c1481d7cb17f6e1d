/*
 * Exercises a tree of contexts. WithCancel and WithTimeout derive a child from a parent. A cancel
 * function or a passed deadline ends a context with ErrCanceled or ErrDeadlineExceeded, and that
 * end passes down to every descendant but never up. OnDone callbacks run once when a context ends,
 * or at once if registered after the end. Remove or an OnDoneGuard unregisters them. Sleep returns
 * early with the context's error.
 */
#include "base/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vesper::base {
namespace {

using namespace std::chrono_literals;

TEST(Context, CancelRunsCallbacksOnceAndEndsChildren) {
  auto [parent, cancel] = WithCancel(Background());
  auto [child, child_cancel] = WithCancel(parent);
  auto [grandchild, gc_cancel] = WithTimeout(child, 1h);
  std::atomic<int> runs = 0;
  parent->OnDone([&] { runs++; });
  grandchild->OnDone([&] { runs++; });
  EXPECT_FALSE(grandchild->Done());
  cancel();
  // A second cancel changes nothing: runs stays at 2, so each of the two callbacks fired exactly
  // once.
  cancel();
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(Is(child->Err(), ErrCanceled));
  EXPECT_TRUE(Is(grandchild->Err(), ErrCanceled));
  // Registering after the end runs at once.
  EXPECT_EQ(grandchild->OnDone([&] { runs++; }), 0u);
  // The callback ran inside OnDone itself, so runs is already 3 when OnDone returns 0.
  EXPECT_EQ(runs, 3);
  (void)child_cancel;
  (void)gc_cancel;
}

TEST(Context, ChildCancelLeavesParentRunning) {
  auto [parent, cancel] = WithCancel(Background());
  auto [child, child_cancel] = WithCancel(parent);
  // Cancelling the child ends only its own subtree; the parent stays live until its own cancel
  // below.
  child_cancel();
  EXPECT_TRUE(child->Done());
  EXPECT_FALSE(parent->Done());
  cancel();
}

TEST(Context, DeadlineEndsWithDeadlineExceeded) {
  auto [ctx, cancel] = WithTimeout(Background(), 30ms);
  // Nothing calls cancel before this point, so Wait returns only because the 30 ms deadline
  // passed.
  ctx->Wait();
  EXPECT_TRUE(Is(ctx->Err(), ErrDeadlineExceeded));
  // A child asking for a later deadline inherits the earlier one, and is born ended.
  auto [late, late_cancel] = WithTimeout(ctx, 1h);
  EXPECT_TRUE(late->Done());
  cancel();
  late_cancel();
}

TEST(Context, ChildOfDeadlineParentEndsWithParentsReason) {
  auto [parent, cancel] = WithTimeout(Background(), 20ms);
  auto [child, child_cancel] = WithCancel(parent);
  // The child has no deadline of its own. It ends only when the parent's 20 ms deadline passes,
  // and it reports the parent's reason rather than ErrCanceled.
  child->Wait();
  EXPECT_TRUE(Is(child->Err(), ErrDeadlineExceeded));
  cancel();
  child_cancel();
}

TEST(Context, SleepIsCutShortByCancel) {
  auto [ctx, cancel] = WithCancel(Background());
  // The init-capture copies cancel because a structured binding cannot be captured directly before
  // C++20.
  std::thread t([c = cancel] {
    std::this_thread::sleep_for(20ms);
    c();
  });
  auto start = Clock::now();
  Error err = Sleep(ctx, 1h);
  t.join();
  EXPECT_TRUE(Is(err, ErrCanceled));
  // The loose 10 s bound against a 1 h request shows that Sleep returned on cancel rather than on
  // time, without depending on exact timing.
  EXPECT_LT(Clock::now() - start, 10s);
  // On a context that never ends, Sleep runs its full 1 ms and returns an empty Error, which tests
  // as false.
  EXPECT_FALSE(Sleep(Background(), 1ms));
}

TEST(Context, RemovedCallbackNeverRunsAndRemoveWaitsForARunningOne) {
  auto [ctx, cancel] = WithCancel(Background());
  bool removed_ran = false;
  uint64_t id = ctx->OnDone([&] { removed_ran = true; });
  // Removing a callback before the end returns true, and removed_ran, checked after cancel at the
  // bottom, shows it never ran.
  EXPECT_TRUE(ctx->Remove(id));

  std::atomic<bool> started = false, finished = false;
  uint64_t slow = ctx->OnDone([&] {
    started = true;
    std::this_thread::sleep_for(50ms);
    finished = true;
  });
  std::thread t([c = cancel] { c(); });
  while (!started) std::this_thread::yield();
  // Remove returns false for a callback that has started, but it blocks until that callback
  // returns, which is why finished is already true right after.
  EXPECT_FALSE(ctx->Remove(slow));
  EXPECT_TRUE(finished) << "Remove must wait for a callback that is running";
  t.join();
  EXPECT_FALSE(removed_ran);
}

TEST(Context, GuardUnregistersOnScopeExit) {
  auto [ctx, cancel] = WithCancel(Background());
  int runs = 0;
  {
    // The guard registers on construction and unregisters at the closing brace, before cancel
    // runs.
    OnDoneGuard guard(ctx, [&] { runs++; });
  }
  cancel();
  EXPECT_EQ(runs, 0);
}

TEST(Context, ManyChildrenDoNotAccumulateOnParent) {
  auto [parent, cancel] = WithCancel(Background());
  for (int i = 0; i < 1000; i++) {
    // Each child is cancelled at once; cancelling the parent afterwards must still work after 1000
    // children came and went.
    auto [c, cc] = WithTimeout(parent, 1h);
    cc();
  }
  // Nothing observable but that cancelling the parent still works after children came and went.
  cancel();
  EXPECT_TRUE(parent->Done());
}

}  // namespace
}  // namespace vesper::base
