/*
 * Fills in the crash page's parts once, during static initialization, and encodes the finished
 * document each time its address is requested.
 */
#include "src/navigation/crash_page.h"

#include "config/origin.h"
#include "src/navigation/builtin_page.h"

namespace tallowmere::navigation {

namespace {

std::string crash_html() {
  BuiltinPage page;
  page.title = "Tallowmere";
  page.body = R"(  <div class="box">
    <h1>Tallowmere stopped working</h1>
    <p>The page closed unexpectedly.</p>
    <button id="reload" type="button">Reload</button>
  </div>
)";
  // The parenthesis before the closing quote ends the raw string, not the script's call; the next
  // raw string supplies the call's own.
  page.script = R"(    document.getElementById("reload").addEventListener("click", function () {
      location.replace()" +
                js_string_literal(config::LANDING_URL) +
                R"();
    });
)";
  return builtin_page_html(page);
}

}  // namespace

const std::string CRASH_HTML = crash_html();

std::string crash_page_address() { return builtin_page_address(CRASH_HTML); }

}  // namespace tallowmere::navigation
