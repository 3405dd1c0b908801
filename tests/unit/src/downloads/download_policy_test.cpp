// Which downloads are saved, judged by who made them, and the limit on
// downloads that no click started.
#include "src/downloads/download_policy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace tallowmere::downloads {
namespace {

using shell::DownloadRequest;
using std::chrono::seconds;

TEST(DecideDownload, ByTheAddressAndWhoMadeIt) {
  struct Row {
    const char* url;
    const char* page;
    bool gesture;
    DownloadAction expected;
  };
  // The app's https addresses, subdomains included, are saved with or without a click, while other
  // https hosts go to the browser. Plain http on the app's domain is refused and not handed on. A
  // blob is judged by the origin inside it, so "null", an empty one or a host that merely begins
  // with the app's name is refused. The PDF viewer's blobs carry the viewer's origin, so the page
  // decides for them, and the viewer's host must match exactly: "pdfjsx" fails.
  const Row rows[] = {
      {"https://tallowmere.test/_api/files/report.csv", "https://tallowmere.test/desktop", false, DownloadAction::Save},
      {"http://tallowmere.test/x.pdf", "", false, DownloadAction::Refuse},  // plain http is not the app's
      {"https://files.app.tallowmere.test/x", "https://tallowmere.test/cases", false, DownloadAction::Save},
      {"https://foreign.test/x.zip", "https://tallowmere.test/desktop", true, DownloadAction::OpenExternally},
      {"https://nottallowmere.test/x.zip", "https://tallowmere.test/desktop", false, DownloadAction::OpenExternally},
      {"https://127.0.0.1/x", "https://tallowmere.test/desktop", false, DownloadAction::OpenExternally},
      // A blob by its own origin, whatever page holds the frame that made it.
      {"blob:https://tallowmere.test/5f0c", "https://tallowmere.test/desktop", false, DownloadAction::Save},
      {"blob:https://app.tallowmere.test/5f0c", "", false, DownloadAction::Save},
      {"blob:https://foreign.test/5f0c", "https://tallowmere.test/desktop", true, DownloadAction::Refuse},
      {"blob:https://foreign.test/5f0c", "https://foreign.test/page", false, DownloadAction::Refuse},
      {"blob:https://tallowmere.test.foreign.test/5f0c", "https://tallowmere.test/desktop", true,
       DownloadAction::Refuse},
      {"blob:http://tallowmere.test/5f0c", "https://tallowmere.test/desktop", true, DownloadAction::Refuse},
      {"blob:null/5f0c", "https://tallowmere.test/desktop", true, DownloadAction::Refuse},
      {"blob:", "https://tallowmere.test/desktop", true, DownloadAction::Refuse},
      // The engine's PDF viewer hands over the document of the app page it shows.
      {"blob:webkit-pdfjs-viewer://pdfjs/0b1c", "https://tallowmere.test/_api/report.pdf", false,
       DownloadAction::Save},
      {"blob:webkit-pdfjs-viewer://pdfjs/0b1c", "https://foreign.test/x.pdf", false, DownloadAction::Refuse},
      {"blob:webkit-pdfjs-viewer://pdfjs/0b1c", "http://tallowmere.test/x.pdf", false, DownloadAction::Refuse},
      {"blob:webkit-pdfjs-viewer://pdfjsx/0b1c", "https://tallowmere.test/x.pdf", false, DownloadAction::Refuse},
      // data: only from the user's own click on an app page.
      {"data:text/csv,a%2Cb", "https://app.tallowmere.test/cases", true, DownloadAction::Save},
      {"data:text/csv,a%2Cb", "https://app.tallowmere.test/cases", false, DownloadAction::Refuse},
      {"data:text/plain,x", "https://foreign.test/page", true, DownloadAction::Refuse},
      {"data:text/plain,x", "", true, DownloadAction::Refuse},
      {"data:text/plain,x", "about:blank", true, DownloadAction::Refuse},
      {"file:///etc/passwd", "https://tallowmere.test/desktop", true, DownloadAction::Refuse},
      {"ftp://tallowmere.test/x", "https://tallowmere.test/desktop", true, DownloadAction::Refuse},
      {"not a url", "https://tallowmere.test/desktop", true, DownloadAction::Refuse},
  };
  for (const auto& row : rows) {
    // The suggested name is the same in each row, leaving the address, the page and the click as
    // the inputs that vary.
    DownloadRequest request{row.url, row.page, "x", row.gesture};
    EXPECT_EQ(decide_download(request), row.expected) << row.url << " from " << row.page << " gesture " << row.gesture;
  }
}

TEST(DownloadSite, TheHostOfTheAddressOrOfTheBlobsOrigin) {
  // The download's own host is used and not the page's: files.tallowmere.test is a different site
  // from tallowmere.test, so the two are counted apart.
  EXPECT_EQ(download_site({"https://files.tallowmere.test/a", "https://tallowmere.test/desktop", "a"}),
            "files.tallowmere.test");
  EXPECT_EQ(download_site({"blob:https://app.tallowmere.test/5f", "https://tallowmere.test/desktop", "a"}),
            "app.tallowmere.test");
  // A data address has no host, so the page that started the download stands for the site.
  EXPECT_EQ(download_site({"data:,x", "https://tallowmere.test/desktop", "a"}), "tallowmere.test");
  // With neither a readable address nor a page, the site is the empty string and not an error.
  EXPECT_EQ(download_site({"not a url", "", "a"}), "");
}

// GoogleTest builds a new fixture for each test, so counts and answers do not carry over from one
// test to the next.
struct AutomaticDownloadsTest : ::testing::Test {
  AutomaticDownloads limit;
  // An hour past the clock's zero point, so looking back a minute from any offset used here still
  // gives a time after zero.
  AutomaticDownloads::Clock::time_point start = AutomaticDownloads::Clock::time_point() + std::chrono::hours(1);

  // Notes one download per offset, in the order given, and collects the verdicts. The limiter
  // keeps its state between calls, so a second call for the same site continues where the first
  // stopped.
  std::vector<AutomaticVerdict> note_at(const std::string& site, std::initializer_list<int> offsets) {
    std::vector<AutomaticVerdict> verdicts;
    for (int offset : offsets) verdicts.push_back(limit.note(site, start + seconds(offset)));
    return verdicts;
  }
};

using V = AutomaticVerdict;

TEST_F(AutomaticDownloadsTest, TheSixthWithinAMinuteAsksAndTheRestWait) {
  // Offsets 0, 1, 2, 3 and the first 59 use up the five free downloads. The sixth gets Ask, and
  // the seventh gets Wait because the question is already open.
  EXPECT_EQ(note_at("a.test", {0, 1, 2, 3, 59, 59, 59}),
            (std::vector<V>{V::Save, V::Save, V::Save, V::Save, V::Save, V::Ask, V::Wait}));
  // Another site counts on its own.
  EXPECT_EQ(note_at("b.test", {59}), std::vector<V>{V::Save});
}

TEST_F(AutomaticDownloadsTest, DownloadsOlderThanAMinuteNoLongerCount) {
  // Five in the first minute; the sixth a minute after the first.
  EXPECT_EQ(note_at("a.test", {0, 10, 20, 30, 40, 60, 69}),
            (std::vector<V>{V::Save, V::Save, V::Save, V::Save, V::Save, V::Save, V::Ask}));
}

TEST_F(AutomaticDownloadsTest, TheAnswerHoldsForTheSite) {
  // Six at the same instant bring each site to the point of asking, so the answers below meet an
  // open question.
  note_at("yes.test", {0, 0, 0, 0, 0, 0});
  note_at("no.test", {0, 0, 0, 0, 0, 0});
  limit.answer("yes.test", true);
  limit.answer("no.test", false);
  // Eight in a row, seven of them within seconds, would pass the limit without the permission. The
  // refusal at 600 for the other site shows that a block does not lapse with the minute.
  EXPECT_EQ(note_at("yes.test", {1, 2, 3, 4, 5, 6, 7, 500}), std::vector<V>(8, V::Save));
  EXPECT_EQ(note_at("no.test", {1, 600}), (std::vector<V>{V::Refuse, V::Refuse}));
}

TEST_F(AutomaticDownloadsTest, AClockThatGoesBackCountsAsNoTimePassed) {
  // Each time is earlier than the one before, down to 50 seconds before the first. None of the
  // earlier downloads may age out because of that, so all five still count and the sixth asks.
  EXPECT_EQ(note_at("a.test", {100, 90, 80, 70, 60, 50}),
            (std::vector<V>{V::Save, V::Save, V::Save, V::Save, V::Save, V::Ask}));
}

}  // namespace
}  // namespace tallowmere::downloads
