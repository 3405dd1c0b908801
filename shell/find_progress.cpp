#include "shell/find_progress.h"

#include <fmt/format.h>

namespace tallowmere::shell {

void FindProgress::searched() { asked_.push_back(Step::Search); }
void FindProgress::stepped_next() { asked_.push_back(Step::Next); }
void FindProgress::stepped_previous() { asked_.push_back(Step::Previous); }

void FindProgress::found(unsigned count) { answered(count > 0, count); }
void FindProgress::not_found() { answered(false, 0); }

void FindProgress::clear() {
  asked_.clear();
  current_ = 0;
  count_ = 0;
  failed_ = false;
}

void FindProgress::answered(bool found, unsigned count) {
  if (asked_.empty()) return;  // an answer to a request made before clear()
  const Step step = asked_.front();
  asked_.pop_front();
  if (!found) {
    current_ = 0;
    count_ = 0;
    failed_ = true;
    return;
  }
  // Only the answer to a search counts the matches: the engine's answer to
  // a step says just that there is a match (a count of 1).
  if (step == Step::Search || count_ == 0) count_ = count;
  const unsigned limit = count_ > kFindMatchLimit ? kFindMatchLimit + 1 : count_;
  failed_ = false;
  if (step == Step::Search || current_ == 0) {
    current_ = 1;
  } else if (step == Step::Next) {
    current_ = current_ >= limit ? 1 : current_ + 1;
  } else {
    current_ = current_ <= 1 ? limit : current_ - 1;
  }
}

std::string FindProgress::text() const {
  if (failed_) return kFindNoMatches;
  if (current_ == 0) return {};
  if (count_ > kFindMatchLimit) {
    // Wrapped backwards past the last counted match: its number is unknown.
    if (current_ > kFindMatchLimit) return fmt::format("{}+ matches", kFindMatchLimit);
    return fmt::format("{} of {}+", current_, kFindMatchLimit);
  }
  return fmt::format("{} of {}", current_, count_);
}

}  // namespace tallowmere::shell
