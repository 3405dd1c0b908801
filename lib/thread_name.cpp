/*
 * Sets the calling thread's name through pthreads, after cutting it to the permitted length.
 */
#include "lib/thread_name.h"

#include <pthread.h>

#include <string>

namespace tallowmere {

namespace {
constexpr std::size_t kLongestName = 15;
}

void name_this_thread(std::string_view name) {
  // Copied because a view need not end in the null byte that pthreads expects.
  const std::string cut(name.substr(0, kLongestName));
#if defined(__APPLE__)
  pthread_setname_np(cut.c_str());
#else
  pthread_setname_np(pthread_self(), cut.c_str());
#endif
}

}  // namespace tallowmere
