// Links to other sites are no evidence (extras on): what a site is, which
// addresses are links to another site, and how the tables' search goes on
// past a hit inside one.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/evidence.h"
#include "engine/extra_signatures.h"
#include "engine/identify.h"
#include "engine/link_rule.h"
#include "engine/utf8_text.h"

namespace {

std::string Narrow(std::u16string_view s) { return engine::detail::ToUtf8(s); }

TEST(LinkSites, AreRegistrableDomains) {
  const struct {
    std::u16string_view address;
    const char* site;
  } cases[] = {
      {u"https://www.example.com/x", "example.com"},
      {u"http://cdn.example.com", "example.com"},
      {u"HTTPS://WWW.Example.COM./a?b#c", "example.com"},
      {u"https://user:secret@www.example.co.uk:8443/p", "example.co.uk"},
      {u"//static1.squarespace.com/static/a.js", "squarespace.com"},
      {u"https:\\/\\/www.example.org\\/wp-content\\/x.pdf", "example.org"},  // as a script's string writes it
      {u"  https://a.b.example.net/x  ", "example.net"},
      // A public suffix's own names are sites of their own.
      {u"https://shop-one.myshopify.com/", "shop-one.myshopify.com"},
      {u"https://alice.github.io/blog", "alice.github.io"},
      {u"https://bücher.example.de/", "example.de"},
      {u"https://xn--bcher-kva.de/", "xn--bcher-kva.de"},
      {u"https://bücher.de/", "xn--bcher-kva.de"},
      {u"https://BÜCHER.de/", "xn--bcher-kva.de"},
      {u"http://127.0.0.1:8080/wp-content/", "127.0.0.1"},
      {u"http://[::1]/x", "[::1]"},
      {u"https://localhost/", "localhost"},
      // No absolute address, no site.
      {u"/wp-content/uploads/x.pdf", ""},
      {u"wp-content/x", ""},
      {u"mailto:someone@example.com", ""},
      {u"https:///path", ""},
      {u"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::detail::SiteOf(c.address), c.site) << Narrow(c.address);
}

struct InsideCase {
  const char* name;
  std::u16string_view page;
  std::u16string_view pageUrl;
  std::u16string_view match;  // its first occurrence in the page
  bool inside;
};

void PrintTo(const InsideCase& c, std::ostream* os) { *os << c.name; }

class LinkRule : public testing::TestWithParam<InsideCase> {};

TEST_P(LinkRule, TellsMatchesThatAreNoEvidence) {
  const auto& c = GetParam();
  const auto at = c.page.find(c.match);
  ASSERT_NE(at, std::u16string_view::npos);
  const engine::detail::TLinkRule rule(c.page, c.pageUrl);
  EXPECT_EQ(rule.NoEvidence(at, c.match.size()), c.inside);
}

constexpr std::u16string_view kHere = u"https://www.news.example/2024/story";

const InsideCase kInsideCases[] = {
    // <a href>: another site, known or not.
    {"AnchorToAnotherSite", u"<p><a href=\"https://www.other.example/wp-content/uploads/a.pdf\">a</a></p>", kHere,
     u"/wp-content/", true},
    {"AnchorRelative", u"<a href=\"/wp-content/uploads/a.pdf\">a</a>", kHere, u"/wp-content/", false},
    {"AnchorToTheSameSiteOtherName", u"<a href=\"https://news.example/wp-content/a.pdf\">a</a>", kHere,
     u"/wp-content/", false},
    // A link to another host of the same domain is another server's page
    // (a department's blog beside the main site).
    {"AnchorToAnotherHostOfTheSameDomain", u"<a href=\"https://blog.news.example/wp-content/a.pdf\">a</a>", kHere,
     u"/wp-content/", true},
    {"AnchorToTheBareNameOfThePagesHost", u"<a href=\"http://NEWS.example/wp-content/a.pdf\">a</a>",
     u"https://news.example/", u"/wp-content/", false},
    {"AnchorWhileThePageSiteIsUnknown", u"<a href=\"https://news.example/wp-content/a.pdf\">a</a>", u"",
     u"/wp-content/", true},
    {"AnchorProtocolRelativeUnquoted", u"<A class=x HREF=//cdn.shopify.com/s/files/1/a.pdf>a</A>", kHere,
     u"cdn.shopify.com/", true},
    {"AreaElement", u"<map><area shape=rect href='https://other.example/wp-content/m.pdf'></map>", kHere,
     u"/wp-content/", true},
    {"MatchFromTheAttributesName", u"<a href=\"https://static1.squarespace.com/static/5f/t/menu.pdf\">menu</a>", kHere,
     u"href=\"https://static1.squarespace.com/static/", true},
    {"MatchFromTheTagsStart", u"<a href=\"https://cdn.shopify.com/s/a.pdf\">x</a>", kHere,
     u"<a href=\"https://cdn.shopify.com/", true},
    {"MatchBeyondTheTagIsACreditLink", u"Powered By <a href=\"http://www.opencart.com\">OpenCart</a>", kHere,
     u"<a href=\"http://www.opencart.com\">OpenCart", false},
    // A loose expression running from one tag into a later one: judged where
    // it ends.
    {"LooseMatchEndingInALinkToAnotherSite",
     u"<a href=\"/\">Home</a><p>Sheets: <a class=\"dl\" href=\"https://cdn.shopify.com/s/files/1/a.pdf\">PDF</a>", kHere,
     u"href=\"/\">Home</a><p>Sheets: <a class=\"dl\" href=\"https://cdn.shopify.com/", true},
    {"LooseMatchEndingInAnAssetOfThePage",
     u"<a href=\"/\">Home</a><script src=\"https://cdn.shopify.com/s/a.js\"></script>", kHere,
     u"href=\"/\">Home</a><script src=\"https://cdn.shopify.com/", false},
    {"LooseMatchEndingInACreditLinksText",
     u"<a href=\"/\">Home</a> Powered by <a href=\"https://almubda.example\">Al Mubda</a>", kHere,
     u"href=\"/\">Home</a> Powered by <a href=\"https://almubda.example\">Al Mubda</a>", false},
    {"MatchInAnotherAttributeOfTheAnchor", u"<a title=\"our /wp-content/ tips\" href=\"https://o.example/\">t</a>",
     kHere, u"/wp-content/", false},
    // The page's site from its canonical address when no address is given;
    // the address it was fetched from wins.
    {"CanonicalTellsTheSite",
     u"<link rel=\"canonical\" href=\"https://news.example/s\"><a href=\"https://www.news.example/wp-content/a\">",
     u"", u"/wp-content/", false},
    {"CanonicalOfAnotherSite",
     u"<LINK HREF='https://news.example/s' REL='Canonical'><a href=\"https://other.example/wp-content/a\">", u"",
     u"/wp-content/", true},
    {"FetchedAddressBeforeCanonical",
     u"<link rel=\"canonical\" href=\"https://other.example/s\"><a href=\"https://other.example/wp-content/a\">",
     kHere, u"/wp-content/", true},
    // Assets of the page count on any host.
    {"StyleSheetOnAnotherHost", u"<link rel=\"stylesheet\" href=\"https://other.example/wp-content/s.css\">", kHere,
     u"/wp-content/", false},
    {"PreloadOnAnotherHost", u"<link rel=\"preload\" as=\"script\" href=\"https://o.example/wp-content/a.js\">", kHere,
     u"/wp-content/", false},
    {"ScriptOnAFileHost", u"<script src=\"https://static1.squarespace.com/static/vta/a.js\"></script>", kHere,
     u"src=\"https://static1.squarespace.com/static/", false},
    // Pictures: a platform's file host the page chose counts; a path on
    // another site is that site's picture, shown here.
    {"PictureOnAFileHost", u"<img src=\"https://cdn.shopify.com/s/files/1/a.jpg\">", kHere, u"cdn.shopify.com/s/",
     false},
    {"PictureOfTheSameHost", u"<img src=\"https://news.example/wp-content/a.jpg\">", kHere, u"/wp-content/", false},
    {"PictureOfAnotherHostOfTheSameDomain", u"<img src=\"https://blog.news.example/wp-content/a.jpg\">", kHere,
     u"/wp-content/", true},
    {"PictureOfAnotherSite", u"<IMG class=x SRC=https://o.example/wp-content/uploads/a.jpg>", kHere, u"/wp-content/",
     true},
    {"PictureSrcsetOfAnotherSite", u"<img srcset=\"/a.jpg 1x, https://o.example/wp-content/b.jpg 2x\">", kHere,
     u"/wp-content/", true},
    {"LazyPictureInAPictureElement", u"<picture><source data-srcset=\"//o.example/wp-content/a.webp\"></picture>",
     kHere, u"/wp-content/", true},
    {"PictureWhileThePageSiteIsUnknown", u"<img src=\"https://o.example/wp-content/a.jpg\">", u"", u"/wp-content/",
     false},
    {"ScriptOfAnotherSite", u"<script src=\"https://o.example/wp-content/plugins/w/a.js\"></script>", kHere,
     u"/wp-content/", false},
    {"StyleUrl", u"<div style=\"background:url('https://o.example/wp-content/bg.jpg')\">", kHere, u"/wp-content/",
     false},
    {"StyleSheetUrl", u"<style>body{background:url(https://o.example/wp-content/bg.jpg)}</style>", kHere,
     u"/wp-content/", false},
    // Other addresses: only when the page's site is known.
    {"AlternateLink", u"<link rel=\"alternate\" href=\"https://o.example/wp-content/feed.xml\">", kHere,
     u"/wp-content/", true},
    {"FrameOfAnotherSite", u"<iframe src=\"https://o.example/wp-content/embed.html\"></iframe>", kHere,
     u"/wp-content/", true},
    {"FrameWhileThePageSiteIsUnknown", u"<iframe src=\"https://o.example/wp-content/embed.html\"></iframe>", u"",
     u"/wp-content/", false},
    {"MetaContent", u"<meta property=\"og:image\" content=\"https://o.example/wp-content/a.jpg\">", kHere,
     u"/wp-content/", true},
    {"AddressInText", u"<p>See https://o.example/wp-content/uploads/x.pdf for more.</p>", kHere, u"/wp-content/",
     true},
    {"AddressInTextOfTheSameSite", u"<p>See https://news.example/wp-content/uploads/x.pdf</p>", kHere,
     u"/wp-content/", false},
    // Text while the page's site is unknown: a mention, as a link would be;
    // in a script or a style it may be an asset of the page.
    {"AddressInTextWhileThePageSiteIsUnknown", u"<p>See https://o.example/wp-content/x.pdf</p>", u"",
     u"/wp-content/", true},
    {"AddressInCodeWhileThePageSiteIsUnknown",
     u"<pre><code><span class=\"comment\">// https://hsa.example/wp-content/uploads/a.pdf</span></code></pre>", u"",
     u"/wp-content/", true},
    {"AddressInAScriptWhileThePageSiteIsUnknown",
     u"<p>x</p><SCRIPT type=\"text/javascript\">var s = {\"u\":\"https://o.example/wp-includes/js/a.js\"};</SCRIPT>",
     u"", u"/wp-includes/", false},
    {"AddressInAStyleWhileThePageSiteIsUnknown",
     u"<style>@import \"https://o.example/wp-content/themes/t/a.css\";</style>", u"", u"/wp-content/", false},
    {"AddressInTextAfterAScriptWhileThePageSiteIsUnknown",
     u"<script>var a = 1;</script><p>https://o.example/wp-content/x.pdf</p>", u"", u"/wp-content/", true},
    {"AddressInAnAttributeWhileThePageSiteIsUnknown", u"<div data-u=\"https://o.example/wp-content/x\">", u"",
     u"/wp-content/", false},
    // The address given for sharing tells the site when nothing else does.
    {"SharingAddressTellsTheSite",
     u"<meta property=\"og:url\" content=\"https://www.news.example/s\"><p>https://news.example/wp-content/a</p>",
     u"", u"/wp-content/", false},
    {"CanonicalBeforeSharingAddress",
     u"<link rel=canonical href=\"https://other.example/\"><meta property=\"og:url\" content=\"https://news.example/\">"
     u"<a href=\"https://news.example/wp-content/a\">",
     u"", u"/wp-content/", true},
    {"AddressInAScriptString", u"<script>var f = \"https:\\/\\/o.example\\/wp-content\\/x.pdf\";</script>", kHere,
     u"wp-content", true},
    {"AddressInAnEventHandler", u"<button onclick=\"open('https://o.example/wp-content/x.pdf')\">", kHere,
     u"/wp-content/", true},
    {"QuotedAddressMatchedWithItsQuotes", u"<script>u = \"https://o.example/wp-content/\";</script>", kHere,
     u"\"https://o.example/wp-content/\"", true},
    {"MatchReachingOutOfTheAddress", u"<script>u = \"https://o.example/wp-content/\";</script>", kHere,
     u"u = \"https://o.example/wp-content/", false},
    {"RelativePathInText", u"<p>files live in /wp-content/uploads/</p>", kHere, u"/wp-content/", false},
    {"CommentIsText", u"<!-- https://o.example/wp-content/x -->", kHere, u"/wp-content/", true},
    // Code the page quotes, whatever it holds.
    {"PathInQuotedCode", u"<pre><code>&lt;link href=\"/wp-content/themes/t/style.css\"&gt;</code></pre>", kHere,
     u"/wp-content/", true},
    {"MarkupInATextBox", u"<TEXTAREA rows=3><script src=\"/wp-includes/js/a.js\"></script></TEXTAREA>", kHere,
     u"/wp-includes/", true},
    // A quote that never ends, or one a script writes, is no quote: what
    // follows it still counts.
    {"QuoteNeverClosed", u"<p>x</p><code>/wp-content/", kHere, u"/wp-content/", false},
    {"QuoteWrittenByAScript",
     u"<script>var box = $('<textarea>');</script><link rel=stylesheet href=\"/wp-content/a.css\"><pre>x</pre>",
     kHere, u"/wp-content/", false},
    {"AfterTheQuote", u"<code>x</code><link rel=stylesheet href=\"/wp-content/a.css\">", kHere, u"/wp-content/",
     false},
    {"ElementWithALongerName", u"<codex>/wp-content/</codex>", kHere, u"/wp-content/", false},
    {"LooseMatchEndingInQuotedCode", u"<a href=\"/\">Home</a><code>cdn.shopify.com/</code>", kHere,
     u"href=\"/\">Home</a><code>cdn.shopify.com/", true},
};

INSTANTIATE_TEST_SUITE_P(Cases, LinkRule, testing::ValuesIn(kInsideCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The rule in identification: extras on only, for the built-in tables too,
// the search going on to the next occurrence or entry.
struct IdentifyCase {
  const char* name;
  const char* file;  // an extra signature file
  std::u16string_view page, pageUrl;
  const char* withExtras;
  const char* builtIn;  // the built-in tables alone, whatever the links
};

void PrintTo(const IdentifyCase& c, std::ostream* os) { *os << c.name; }

class LinkRuleInIdentification : public testing::TestWithParam<IdentifyCase> {};

TEST_P(LinkRuleInIdentification, AppliesWithExtrasOnly) {
  const auto& c = GetParam();
  engine::LoadPlatformInformation();
  auto check = engine::ParseSignatureFile("extra.txt", c.file);
  ASSERT_EQ(check.errors, std::vector<std::string>());
  const engine::TExtraSignatures extras({check.file});
  EXPECT_EQ(Narrow(engine::IdentifySite(c.page, u"", &extras, c.pageUrl)), c.withExtras);
  EXPECT_EQ(Narrow(engine::IdentifyPageWithEvidence(c.page, u"", &extras, c.pageUrl).platforms), c.withExtras);
  EXPECT_EQ(Narrow(engine::IdentifySite(c.page, u"")), c.builtIn);
}

const IdentifyCase kIdentifyCases[] = {
    {"BuiltInPlainInAnotherSitesLink", "",
     u"<a href=\"https://city.example/wp-content/uploads/m.pdf\">minutes</a>", kHere, "", "WordPress"},
    {"BuiltInRegexInAnotherSitesLink", "", u"<a href=\"https://cdn.shopify.com/s/files/1/size.pdf\">sizes</a>",
     kHere, "", "Shopify"},
    {"NextOccurrenceCounts", "",
     u"<a href=\"https://city.example/wp-content/m.pdf\">m</a><link rel=stylesheet href=\"/wp-content/t/s.css\">",
     kHere, "WordPress", "WordPress"},
    {"NextEntryOfTheTable", "",
     u"<a href=\"https://city.example/wp-content/m.pdf\">m</a> Powered by SMF 2.1", kHere, "Simple Machines Forum", "WordPress"},
    {"NextRegexMatchCounts", "",
     u"<a href=\"https://cdn.shopify.com/s/a.pdf\">a</a><link href=\"https://cdn.shopify.com/s/t.css\" "
     u"rel=\"stylesheet\">",
     kHere, "Shopify", "Shopify"},
    {"ExtraEntryInALinkThenNoneOfTheRest", "[regex]\n(src|href)=\"https://static1\\.squarespace\\.com/static/:-squarespace\n",
     u"<a href=\"https://static1.squarespace.com/static/5f/t/menu.pdf\">menu</a>", kHere, "", ""},
    {"ExtraEntryOnThePagesOwnScript", "[regex]\n(src|href)=\"https://static1\\.squarespace\\.com/static/:-squarespace\n",
     u"<a href=\"https://static1.squarespace.com/static/5f/t/menu.pdf\">menu</a>"
     u"<script src=\"https://static1.squarespace.com/static/vta/5c/scripts/site-bundle.js\"></script>",
     kHere, "Squarespace", ""},
    {"QuotedMarkupThenThePagesOwnFile", "",
     u"<pre>&lt;script src=\"/wp-content/themes/x/a.js\"&gt;</pre><p>Ours:</p>"
     u"<link rel=\"stylesheet\" href=\"https://cdn.shopify.com/s/files/1/t.css\">",
     kHere, "Shopify", "WordPress, Shopify"},
    {"PictureOfAnotherSiteThenNothing", "", u"<p><img src=\"https://o.example/wp-content/uploads/a.jpg\"></p>",
     kHere, "", "WordPress"},
    {"SameSiteLinkCounts", "", u"<a href=\"https://www.news.example/wp-content/uploads/m.pdf\">m</a>", kHere,
     "WordPress", "WordPress"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LinkRuleInIdentification, testing::ValuesIn(kIdentifyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LinkRuleEvidence, NamesTheOccurrenceThatCounts) {
  engine::LoadPlatformInformation();
  const engine::TExtraSignatures extras({});
  const std::u16string page =
      u"<a href=\"https://city.example/wp-content/m.pdf\">m</a>\r\n<script src=\"/wp-content/t/a.js\"></script>";
  const auto evidence = engine::IdentifyPageWithEvidence(page, u"", &extras, kHere);
  ASSERT_EQ(evidence.findings.size(), 1u);
  EXPECT_EQ(evidence.findings[0].offset, page.rfind(u"/wp-content/"));
  EXPECT_EQ(Narrow(evidence.findings[0].before), "e/wp-content/m.pdf\">m</a>\u23CE<script src=\"");
}

}  // namespace
