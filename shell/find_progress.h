// What the find bar shows: "n of m" for the current match of a search, or
// that the text is not on the page. The engine reports only how many matches
// there are, after each search and each step, in the order they were asked;
// this keeps the position of the current match from the steps. The engine
// counts the matches only for a search: its answer to a step is a count of
// one, which here means only "found". Pure.
#pragma once

#include <deque>
#include <string>

namespace tallowmere::shell {

// Above this many matches the count is not exact ("n of 1000+").
inline constexpr unsigned kFindMatchLimit = 1000;

inline constexpr const char* kFindNoMatches = "No matches";

class FindProgress {
 public:
  // Asked of the engine, in order: a search for a new text starts at its
  // first match; next and previous step from the current one (wrapping).
  void searched();
  void stepped_next();
  void stepped_previous();
  // The engine's answers, one per request, in the same order. `count` above
  // kFindMatchLimit means "more than the limit".
  void found(unsigned count);
  void not_found();
  // The text is empty or the bar closed: nothing is shown, answers still on
  // their way are dropped.
  void clear();

  // "" (nothing asked), "n of m", "n of 1000+" (or "1000+ matches" when the
  // current one is past the counted ones) or "No matches".
  std::string text() const;
  bool failed() const { return failed_; }
  unsigned current() const { return current_; }
  unsigned count() const { return count_; }

 private:
  enum class Step { Search, Next, Previous };
  void answered(bool found, unsigned count);

  std::deque<Step> asked_;
  unsigned current_ = 0;
  unsigned count_ = 0;
  bool failed_ = false;
};

}  // namespace tallowmere::shell
