// Keeps the web engine's error page for a failed load from replacing a
// navigation the shell asked for, apart from the engine calls that carry the
// loads out. The engine loses such a navigation whenever it is asked for its
// error page after the navigation was sent: the error page's load cancels
// it. That happens when an earlier load's failure is reported after the
// shell's request went out, even before the request's own load has started
// (that failure's error page is then left out: the request is on its way),
// and when the shell asks while a failure is being reported (the request
// then waits until the error page has loaded). The offline page is such a
// navigation: it follows a failed load closely.
#pragma once

#include <optional>
#include <string>

namespace tallowmere::shell {

class ErrorPageGuard {
 public:
  // A failed load as the engine reports it: Cancelled covers every failure
  // for which the engine shows no error page (a cancelled load, a load
  // interrupted by the navigation policy or turned into a download).
  enum class Failure { Cancelled, Error };

  struct FailureAnswer {
    bool show_error_page = true;          // false: the engine's error page is left out
    std::optional<std::string> send_now;  // a waiting request to send now
  };

  // The shell wants `address` loaded: true when it is to be sent now, false
  // when it waits for the error page in flight (one of the calls below hands
  // it out; a later request replaces a waiting one).
  bool request(const std::string& address);
  // The events of the engine's loads, in the order it reports them. Each
  // gives the waiting request when the error page it waited for is done.
  std::optional<std::string> load_started();
  void load_committed();
  std::optional<std::string> load_finished();
  // address: the failed load's address, as the engine reports it.
  FailureAnswer load_failed(Failure failure, const std::string& address);
  // The error page never finished in reasonable time: the waiting request.
  std::optional<std::string> stop_waiting();

  bool waiting() const { return waiting_.has_value(); }

 private:
  enum class ErrorPage { None, Requested, Started, Committed };

  std::optional<std::string> end_error_page();

  ErrorPage error_page_ = ErrorPage::None;
  // The shell's latest request until a load commits or it fails itself.
  std::optional<std::string> requested_;
  std::optional<std::string> waiting_;
};

}  // namespace tallowmere::shell
