// Thread names: the names the system's tools show for the program's own threads.
#include "lib/thread_name.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <future>
#include <string>
#include <thread>

#include "shell/task_runtime.h"

namespace tallowmere {
namespace {

std::string own_name() {
  char buf[64] = {};
  if (pthread_getname_np(pthread_self(), buf, sizeof buf) != 0) return "<unreadable>";
  return buf;
}

TEST(ThreadName, NamesTheCallingThreadAndCutsWhatLinuxWouldRefuse) {
  struct Case {
    std::string given, shown;
  };
  const Case cases[] = {
      {"tm-task", "tm-task"},
      {"exactly-15-byte", "exactly-15-byte"},
      // 16 bytes and more: the kernel refuses such a name whole; the helper
      // keeps the first 15 bytes instead of leaving the inherited name.
      {"sixteen-bytes-xx", "sixteen-bytes-x"},
      {"a-much-longer-thread-name", "a-much-longer-t"},
  };
  for (const auto& c : cases) {
    std::string seen;
    std::thread([&] {
      name_this_thread(c.given);
      seen = own_name();
    }).join();
    EXPECT_EQ(seen, c.shown) << c.given;
  }
}

TEST(ThreadName, TaskRuntimeThreadsCarryTheTaskName) {
  shell::TaskRuntime tasks;
  std::promise<std::string> name;
  tasks.spawn([&] { name.set_value(own_name()); });
  EXPECT_EQ(name.get_future().get(), std::string(kTaskThreadName));
}

}  // namespace
}  // namespace tallowmere
