// Memory over 10,000 navigation-policy decisions: the main window's hooks on
// the fake shell, fed a repeating mix of what a session sends them (app pages
// with fresh addresses, foreign pages that bounce back, mail links, new-window
// requests). Prints resident memory and the heap in use at 1k, 5k and 10k
// rounds and the growth between them. Reports only; judges nothing.
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "shell/app.h"
#include "shell/fake/fake_backend.h"
#include "src/navigation/hooks.h"

using namespace tallowmere;

namespace {

long resident_kib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

long heap_kib() { return static_cast<long>(::mallinfo2().uordblks / 1024); }

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 10000;
  auto backend = std::make_shared<shell::fake::FakeBackend>();
  auto built = shell::AppBuilder().build(backend);
  if (!built) {
    std::fprintf(stderr, "no app: %s\n", built.error().message.c_str());
    return 1;
  }
  std::unique_ptr<shell::App> app = std::move(*built);
  backend->attach(*app);

  long opened = 0, probes = 0;
  auto now = std::chrono::steady_clock::now();
  navigation::NavigationEnvironment environment;
  environment.open_externally = [&opened](const std::string&) { ++opened; };
  environment.now = [&now] { return now; };
  environment.start_probe = [&probes] { ++probes; };

  shell::WindowOptions options;
  options.label = "main";
  options.url = "https://tallowmere.test/desktop";
  options.hooks = navigation::make_navigation_hooks(*app, environment);
  if (!backend->create_window(options)) return 1;
  auto window = backend->fake_window("main");

  std::printf("%8s %12s %12s\n", "rounds", "rss KiB", "heap KiB");
  long rss_1k = 0, heap_1k = 0;
  for (int i = 1; i <= rounds; ++i) {
    const std::string n = std::to_string(i);
    const std::string page = "https://tallowmere.test/tasks/" + n + "?q=" + n;
    if (window->fire_navigation(page)) window->fire_page_load(shell::LoadPhase::Started, page);
    window->fire_page_load(shell::LoadPhase::Finished, page);
    const std::string foreign = "https://foreign.test/article/" + n;
    if (window->fire_navigation(foreign)) window->fire_page_load(shell::LoadPhase::Started, foreign);
    window->fire_navigation("mailto:someone" + n + "@example.test");
    window->fire_new_window("https://app.tallowmere.test/open/" + n);
    window->fire_new_window("https://foreign.test/blank/" + n);
    now += std::chrono::seconds(3);  // bursts of bounces come and go
    window->clear_calls();           // the fake's own record is not the app's memory
    if (i == 1000 || i == 5000 || i == rounds) {
      const long rss = resident_kib(), heap = heap_kib();
      if (i == 1000) rss_1k = rss, heap_1k = heap;
      std::printf("%8d %12ld %12ld\n", i, rss, heap);
    }
  }
  std::printf("growth 1k -> %d: rss %+ld KiB, heap %+ld KiB (%ld handed to the system, %ld probes asked)\n", rounds,
              resident_kib() - rss_1k, heap_kib() - heap_1k, opened, probes);
  return 0;
}
