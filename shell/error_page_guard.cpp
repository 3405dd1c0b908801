#include "shell/error_page_guard.h"

#include <utility>

namespace tallowmere::shell {

bool ErrorPageGuard::request(const std::string& address) {
  if (error_page_ != ErrorPage::None) {
    waiting_ = address;
    return false;
  }
  requested_ = address;
  return true;
}

std::optional<std::string> ErrorPageGuard::load_started() {
  switch (error_page_) {
    case ErrorPage::Requested:
      error_page_ = ErrorPage::Started;  // the error page's own load
      return std::nullopt;
    case ErrorPage::Started:
    case ErrorPage::Committed:
      // Another load (a link the user followed) took the error page's place.
      return end_error_page();
    case ErrorPage::None:
      return std::nullopt;
  }
  return std::nullopt;
}

void ErrorPageGuard::load_committed() {
  requested_.reset();  // what was asked for has arrived, or a later load took its place
  if (error_page_ == ErrorPage::Started) error_page_ = ErrorPage::Committed;
}

std::optional<std::string> ErrorPageGuard::load_finished() {
  // The failed load itself reports finished before its error page starts.
  if (error_page_ != ErrorPage::Committed) return std::nullopt;
  return end_error_page();
}

ErrorPageGuard::FailureAnswer ErrorPageGuard::load_failed(Failure failure, const std::string& address) {
  if (error_page_ != ErrorPage::None) {
    // The error page's load failed or was cancelled: what waited for it goes
    // now, and no error page may follow it.
    std::optional<std::string> waiting = end_error_page();
    if (waiting) return FailureAnswer{false, std::move(waiting)};
  }
  // The failure of an earlier load than the one asked for: its error page
  // would cancel the request, which may not even have started yet.
  const bool earlier_load = requested_ && *requested_ != address;
  if (!earlier_load) requested_.reset();
  if (failure == Failure::Cancelled) return FailureAnswer{};
  if (earlier_load) return FailureAnswer{false, std::nullopt};
  error_page_ = ErrorPage::Requested;
  return FailureAnswer{};
}

std::optional<std::string> ErrorPageGuard::stop_waiting() { return end_error_page(); }

std::optional<std::string> ErrorPageGuard::end_error_page() {
  error_page_ = ErrorPage::None;
  return std::exchange(waiting_, std::nullopt);
}

}  // namespace tallowmere::shell
