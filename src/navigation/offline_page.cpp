/*
 * Supplies the offline page's own style, markup and retry script to the shared page builder. The
 * document is built once, during static initialization, and encoded whenever its address is
 * requested.
 */
#include "src/navigation/offline_page.h"

#include "config/build_settings.h"

namespace tallowmere::navigation {

namespace {

std::string offline_html() {
  BuiltinPage page;
  page.title = "Tallowmere is offline";
  page.extra_style = R"(    button[disabled] {
      opacity: 0.6;
      cursor: default;
    }
)";
  page.body = R"(  <div class="box">
    <h1>No connection</h1>
    <p>Tallowmere needs the internet to load your workspace. Check your connection and try again.</p>
    <button id="retry" type="button">Try again</button>
  </div>
)";
  // The button is disabled to prevent repeated clicks, and the timer gives it back after 8 seconds
  // if this page is still showing. Using replace rather than a normal navigation keeps the offline
  // page from staying behind as a history entry that Back would return to.
  page.script = R"(    // No network calls here: this page exists because there is no network.
    // Reloading the origin re-runs the shell's own reachability probe.
    var retry = document.getElementById("retry");
    retry.addEventListener("click", function () {
      retry.disabled = true;
      retry.textContent = "Trying…";
      setTimeout(function () {
        retry.disabled = false;
        retry.textContent = "Try again";
      }, 8000);
      location.replace()" +
                js_string_literal(std::string("https://") + config::generated::kAppDomain + "/") + R"();
    });
)";
  return builtin_page_html(page);
}

}  // namespace

const std::string OFFLINE_HTML = offline_html();

std::string offline_page_address() { return builtin_page_address(OFFLINE_HTML); }

}  // namespace tallowmere::navigation
