#include "src/navigation/offline_page.h"

#include <fmt/format.h>

#include "config/build_settings.h"

namespace tallowmere::navigation {

namespace {

// {} is the origin's root address as a JavaScript string literal.
constexpr const char* kOfflineTemplate = R"(<!doctype html>
<html>
<head>
  <meta charset="utf-8">
  <meta name="viewport" content="width=device-width, initial-scale=1">
  <title>Tallowmere is offline</title>
  <style>
    body {{
      margin: 0;
      height: 100vh;
      display: grid;
      place-items: center;
      background: #faf8f5;
      font: 15px/1.5 -apple-system, 'Segoe UI', system-ui, sans-serif;
      color: #1c1917;
    }}
    .box {{
      text-align: center;
      max-width: 22rem;
      padding: 0 1.5rem;
    }}
    h1 {{
      font-size: 1.25rem;
      margin: 0 0 0.5rem;
    }}
    p {{
      margin: 0 0 1.25rem;
      color: #57534e;
    }}
    button {{
      font: inherit;
      padding: 0.55rem 1.1rem;
      border: 1px solid #1c1917;
      background: #1c1917;
      color: #fff;
      border-radius: 0.375rem;
      cursor: pointer;
    }}
    button[disabled] {{
      opacity: 0.6;
      cursor: default;
    }}
  </style>
</head>
<body>
  <div class="box">
    <h1>No connection</h1>
    <p>Tallowmere needs the internet to load your workspace. Check your connection and try again.</p>
    <button id="retry" type="button">Try again</button>
  </div>
  <script>
    // No network calls here: this page exists because there is no network.
    // Reloading the origin re-runs the shell's own reachability probe.
    var retry = document.getElementById("retry");
    retry.addEventListener("click", function () {{
      retry.disabled = true;
      retry.textContent = "Trying…";
      setTimeout(function () {{
        retry.disabled = false;
        retry.textContent = "Try again";
      }}, 8000);
      location.replace({});
    }});
  </script>
</body>
</html>
)";

}  // namespace

const std::string OFFLINE_HTML =
    fmt::format(kOfflineTemplate, js_string_literal(std::string("https://") + config::generated::kAppDomain + "/"));

std::string offline_page_address() { return builtin_page_address(OFFLINE_HTML); }

}  // namespace tallowmere::navigation
