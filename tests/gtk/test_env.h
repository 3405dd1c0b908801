// The environment every backend test runs in: a private session bus, private
// XDG folders, and helpers that turn the GTK loop until something happens.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace tallowmere::shell::gtk::testing {

// The private bus's address (set once the environment is up).
const std::string& session_bus_address();

// Turns the default main context until the condition holds or the timeout
// passes; returns the condition's last value.
bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Turns the loop for as long as there is work ready, without waiting.
void pump_pending();

// A data: address holding this HTML document.
std::string data_url(const std::string& html);

}  // namespace tallowmere::shell::gtk::testing
