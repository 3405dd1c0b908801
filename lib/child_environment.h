// The environment of the programs this process starts. A few variables are
// set for this process alone (the engine's switch that spares the interface
// process a GL set-up where GL renders in software): the programs it starts
// (the opener, the file manager, the privileged helper, the restarted
// program) must not inherit them. The engine's own helper processes are the
// engine's business and inherit the process environment as usual.
#pragma once

#include <string>
#include <vector>

namespace tallowmere::child_environment {

// Sets name=value in this process's environment and remembers it as this
// process's alone. Call it before any other thread starts (it changes the
// process environment), once per name.
void set_for_this_process_only(const std::string& name, const std::string& value);

// The names set by set_for_this_process_only, in the order they were set.
const std::vector<std::string>& names_for_this_process_only();

// The environment entries ("NAME=value") without those whose name is one of
// `names`; the order of the rest is kept.
std::vector<std::string> without_variables(const std::vector<std::string>& environment,
                                           const std::vector<std::string>& names);

// This process's environment as a started program gets it: without the
// variables set for this process alone.
std::vector<std::string> for_started_programs();

// An environment as the null-ended array of C strings that exec and spawn
// functions take; it owns the strings.
class Block {
 public:
  explicit Block(std::vector<std::string> entries);
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  char** data() { return pointers_.data(); }

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

}  // namespace tallowmere::child_environment
