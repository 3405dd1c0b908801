/*
 * Records which variables belong to this process alone and builds the environment of started
 * programs without them. Setting a variable changes the live process environment and stores its
 * name; for_started_programs later copies that environment and filters it by the stored names.
 * Block can then present such a list as the pointer array that exec takes.
 */
#include "lib/child_environment.h"

#include <algorithm>
#include <cstdlib>

extern char** environ;

namespace tallowmere::child_environment {
namespace {

// Written only before other threads start, read afterwards.
std::vector<std::string>& own_names() {
  static std::vector<std::string> names;
  return names;
}

std::string name_of(const std::string& entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

void set_for_this_process_only(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
  auto& names = own_names();
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

const std::vector<std::string>& names_for_this_process_only() { return own_names(); }

std::vector<std::string> without_variables(const std::vector<std::string>& environment,
                                           const std::vector<std::string>& names) {
  std::vector<std::string> kept;
  kept.reserve(environment.size());
  for (const auto& entry : environment) {
    if (std::find(names.begin(), names.end(), name_of(entry)) == names.end()) kept.push_back(entry);
  }
  return kept;
}

std::vector<std::string> for_started_programs() {
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) environment.emplace_back(*entry);
  return without_variables(environment, own_names());
}

Block::Block(std::vector<std::string> entries) : entries_(std::move(entries)) {
  pointers_.reserve(entries_.size() + 1);
  // The pointers lead into the strings held by entries_, so they are taken once that vector is in
  // its final place; changing entries_ afterwards would leave them dangling.
  for (auto& entry : entries_) pointers_.push_back(entry.data());
  pointers_.push_back(nullptr);
}

}  // namespace tallowmere::child_environment
