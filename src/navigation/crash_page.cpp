#include "src/navigation/crash_page.h"

#include <fmt/format.h>

#include "config/origin.h"
#include "src/navigation/builtin_page.h"

namespace tallowmere::navigation {

namespace {

// {} is the landing address as a JavaScript string literal.
constexpr const char* kCrashTemplate = R"(<!doctype html>
<html>
<head>
  <meta charset="utf-8">
  <meta name="viewport" content="width=device-width, initial-scale=1">
  <title>Tallowmere</title>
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
  </style>
</head>
<body>
  <div class="box">
    <h1>Tallowmere stopped working</h1>
    <p>The page closed unexpectedly.</p>
    <button id="reload" type="button">Reload</button>
  </div>
  <script>
    document.getElementById("reload").addEventListener("click", function () {{
      location.replace({});
    }});
  </script>
</body>
</html>
)";

}  // namespace

const std::string CRASH_HTML = fmt::format(kCrashTemplate, js_string_literal(config::LANDING_URL));

std::string crash_page_address() { return builtin_page_address(CRASH_HTML); }

}  // namespace tallowmere::navigation
