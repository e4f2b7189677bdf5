// Rendering: PDF (text extractable, page selection, page size), page images and PNG.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/text.h"
#include "report/layout.h"
#include "render/render.h"
#include "report/report.h"
#include "support.h"

namespace vorla::report {
namespace {

const std::string kTwoPages = R"(<?xml version="1.0" encoding="UTF-8"?>
<report title="渲染测试">
  <variable name="name"/>
  <page width="210" height="148" margin-left="10" margin-top="10">
    <memo x="0" y="0" width="120" height="10" size="14">患者：[name]</memo>
    <memo x="0" y="12" width="30" height="30" size="9">这是一段需要在窄框里换行的很长的中文文字</memo>
    <line x1="0" y1="50" x2="190" y2="50" line-width="1"/>
  </page>
  <page width="100" height="60">
    <memo x="5" y="5" width="90" height="10" align="right">第二页 Second</memo>
  </page>
</report>
)";

// Output of a command (stdout), "" when it cannot run.
std::string run(const std::string& command) {
    // Reads the command's whole stdout in 4096-byte chunks until fread returns 0. Stderr is caught
    // only when the command redirects it, as every caller does with 2>&1. When popen fails the
    // result is "", which the first test relies on to detect a missing pdftotext.
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// A value of pdfinfo's output ("Pages", "Page size", "Title").
std::string info_value(const std::string& info, const std::string& key) {
    // Matches the key only at the start of a line: right after a newline, or at offset 0 (the
    // rfind check). Example: for "Title: X\nPages: 2\n" and "Pages", at is the '\n' before "Pages"
    // and from = at + 1 + 5 + 1 lands after the colon. The spaces are skipped and "2" is returned.
    // A missing key gives "<absent>", so a failing comparison prints something readable.
    const size_t at = info.find("\n" + key + ":");
    if (at == std::string::npos && info.rfind(key + ":", 0) != 0) return "<absent>";
    size_t from = (at == std::string::npos ? 0 : at + 1) + key.size() + 1;
    while (from < info.size() && info[from] == ' ') ++from;
    // On the last line without a trailing newline, find gives npos, and substr clamps the huge
    // count to the end of the text.
    return info.substr(from, info.find('\n', from) - from);
}

// Always writes to dir/"out.pdf", the same path the tests later pass to pdfinfo, so pdf_text must
// run before those pdfinfo calls.
std::string pdf_text(const std::string& pdf_bytes, const testing::TempDir& dir) {
    const std::string path = dir / "out.pdf";
    testing::write_file(path, pdf_bytes);
    return run("pdftotext -enc UTF-8 '" + path + "' - 2>&1");
}

// Builds a fresh report for each call. The "name" variable is set from GBK bytes, the encoding the
// report's text variables use here.
PreparedReport prepared(const std::string& name_utf8) {
    Report r;
    r.load_text(kTwoPages, "two.rmf");
    r.set_text("name", gbk(name_utf8));
    return prepare(r);
}

TEST(ReportRender, PdfHoldsTheTextsOfEveryPage) {
    // ASSERT rather than EXPECT, so the remaining checks don't fail for a confusing reason when
    // the tool is absent.
    ASSERT_FALSE(run("command -v pdftotext").empty()) << "pdftotext (poppler-utils) is needed: scripts/deps.sh";
    testing::TempDir dir;
    const std::string pdf = render_pdf(prepared("张三丰"));
    // rfind with position 0 only tests for the "%PDF-" prefix.
    ASSERT_EQ(pdf.rfind("%PDF-", 0), 0u);
    const std::string text = pdf_text(pdf, dir);
    EXPECT_NE(text.find("患者：张三丰"), std::string::npos) << text;
    EXPECT_NE(text.find("第二页 Second"), std::string::npos) << text;
    // The long text wraps inside its 30 mm box: it is not on one line.
    EXPECT_EQ(text.find("这是一段需要在窄框里换行的很长的中文文字"), std::string::npos) << text;
    // Only the start of the wrapped text is checked, because the line breaks fall where the
    // renderer decides.
    EXPECT_NE(text.find("这是"), std::string::npos) << text;

    const std::string info = run("pdfinfo '" + (dir / "out.pdf") + "' 2>&1");
    EXPECT_EQ(info_value(info, "Pages"), "2") << info;
    // 210 mm × 72 / 25.4 = 595.276 pt and 148 mm → 419.528 pt.
    EXPECT_EQ(info_value(info, "Page size"), "595.276 x 419.528 pts") << "210 x 148 mm";
    EXPECT_EQ(info_value(info, "Title"), "渲染测试");
}

TEST(ReportRender, PdfOfChosenPages) {
    testing::TempDir dir;
    // Page numbers start at 1, so {2} keeps only the second page. The patient name is printed only
    // on page 1, so it must be absent.
    const std::string text = pdf_text(render_pdf(prepared("李四"), {2}), dir);
    EXPECT_NE(text.find("第二页"), std::string::npos) << text;
    EXPECT_EQ(text.find("李四"), std::string::npos) << text;
    const std::string info = run("pdfinfo '" + (dir / "out.pdf") + "' 2>&1");
    EXPECT_EQ(info_value(info, "Pages"), "1") << info;
    // 100 mm × 72 / 25.4 = 283.465 pt and 60 mm → 170.079 pt.
    EXPECT_EQ(info_value(info, "Page size"), "283.465 x 170.079 pts") << "100 x 60 mm";

    // With two pages, 3 is past the end, and 0 is out of range because numbering starts at 1.
    EXPECT_THROW(render_pdf(prepared("x"), {3}), ReportError);
    EXPECT_THROW(render_pdf(prepared("x"), {0}), ReportError);
}

TEST(ReportRender, PageImagesShowWhatPrints) {
    const PreparedReport r = prepared("王五");
    // At 72 dpi one pixel is one point, so 595.276 × 419.528 pt becomes 595 × 420 pixels, rounded
    // to the nearest pixel.
    const Image img = render_image(r, 1, 72);
    EXPECT_EQ(img.width, 595);
    EXPECT_EQ(img.height, 420);
    // The stride may exceed 3 × width, so the buffer size is stride × height, not width × height ×
    // 3.
    ASSERT_EQ(img.rgb.size(), static_cast<size_t>(img.stride) * img.height);
    // Returns the first (red) byte of the 3-byte pixel. That is enough because the page only holds
    // black or grey on white.
    auto pixel = [&](int x, int y) { return img.rgb[static_cast<size_t>(y) * img.stride + 3 * x]; };
    // The 1 mm line at y = 10 + 50 mm, from x = 10 mm to 200 mm.
    const int line_y = static_cast<int>((60.0) / 25.4 * 72);
    // line_y = 60 / 25.4 × 72 = 170 px. x = 300 px is about 106 mm, inside the 10–200 mm span of
    // the 1 mm (about 2.8 px) line.
    EXPECT_LT(pixel(300, line_y), 64) << "black line";
    // 20 px, about 7 mm, lies well clear of the line's thickness.
    EXPECT_EQ(pixel(300, line_y + 20), 255) << "white paper below it";
    // x = 5 px is about 1.8 mm, inside the 10 mm left margin.
    EXPECT_EQ(pixel(5, line_y), 255) << "the left margin stays white";
    // Text was drawn somewhere in the first memo's box.
    int dark = 0;
    // The memo box spans about 28–368 px across and 28–57 px down at 72 dpi. The scan stays inside
    // it and counts pixels darker than 128.
    for (int y = 30; y < 55; ++y)
        for (int x = 30; x < 300; ++x) dark += pixel(x, y) < 128;
    EXPECT_GT(dark, 50);

    // At 144 dpi, page 2's 100 mm width is 100 / 25.4 × 144 = 566.9, which rounds to 567 pixels.
    const Image big = render_image(r, 2, 144);
    EXPECT_EQ(big.width, 567);
    EXPECT_THROW(render_image(r, 3, 72), ReportError);

    const std::string png = render_png(r, 1, 96);
    ASSERT_GT(png.size(), 8u);
    // The 8-byte PNG signature; the explicit length keeps the embedded bytes intact.
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

}  // namespace
}  // namespace vorla::report
