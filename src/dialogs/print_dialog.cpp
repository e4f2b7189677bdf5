// The print dialog's logic (printer, copies, page range, what OK and Cancel
// produce), its scripted cashier, and the choice between the script and the
// view (show_print_window) of the platform.
#include <charconv>
#include <stdexcept>

#include "common/text.h"
#include "platform/platform.h"
#include "dialogs/print_dialog.h"

namespace vorla::ui {
namespace {

// Strips only blanks and tabs, nothing else.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool whole_number(std::string_view s, int& out) {
    s = trimmed(s);
    // The six-character cap keeps the value within int, and the end-pointer check rejects trailing
    // junk such as "2x".
    if (s.empty() || s.size() > 6) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace

// With 5 pages, "1-2,4" gives 1, 2, 4, while "" or "all" gives 1..5; duplicates such as "1,1" are
// kept as given.
std::optional<std::vector<int>> parse_page_range(std::string_view text, int page_count, std::string& error) {
    std::vector<int> pages;
    text = trimmed(text);
    if (text.empty() || text == "all") {
        for (int i = 1; i <= page_count; ++i) pages.push_back(i);
        return pages;
    }
    // One message serves every malformed item, naming the valid range.
    const std::string bad = gbk("页码范围无效，应为 1 到 ") + std::to_string(page_count) + gbk(" 之间的页码，如 1-2,4");
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        const std::size_t dash = item.find('-');
        int from = 0, to = 0;
        const bool ok = dash == std::string_view::npos
                            ? whole_number(item, from) && (to = from, true)
                            : whole_number(item.substr(0, dash), from) && whole_number(item.substr(dash + 1), to);
        // Rejects page 0, reversed ranges like "3-1", pages past the count, empty items like
        // "1,,2" and a trailing comma like "1,".
        if (!ok || from < 1 || to < from || to > page_count || (comma != std::string_view::npos && text.empty())) {
            error = bad;
            return std::nullopt;
        }
        for (int i = from; i <= to; ++i) pages.push_back(i);
    }
    return pages;
}

PrintDialogLogic::PrintDialogLogic(std::vector<platform::Printer> printers, std::string printers_error,
                                   int page_count)
    : printers_(std::move(printers)), printers_error_(std::move(printers_error)), page_count_(page_count) {
    // Starts on the first printer, and the first one marked default wins; -1 means none, which
    // ok() reports.
    selected_ = printers_.empty() ? -1 : 0;
    for (std::size_t i = 0; i < printers_.size(); ++i)
        if (printers_[i].is_default) {
            selected_ = static_cast<int>(i);
            break;
        }
}

void PrintDialogLogic::select(int index) {
    // An out-of-range index leaves the selection unchanged.
    if (index >= 0 && static_cast<std::size_t>(index) < printers_.size()) selected_ = index;
}

// Names must match exactly; on false the previous selection stays.
bool PrintDialogLogic::select(std::string_view name) {
    for (std::size_t i = 0; i < printers_.size(); ++i)
        if (printers_[i].name == name) {
            selected_ = static_cast<int>(i);
            return true;
        }
    return false;
}

bool PrintDialogLogic::set_copies(int copies) {
    // Out-of-range counts leave copies_ unchanged and report false.
    if (copies < 1 || copies > kMaxCopies) return false;
    copies_ = copies;
    return true;
}

bool PrintDialogLogic::set_copies(std::string_view text) {
    int n = 0;
    return whole_number(text, n) && set_copies(n);
}

std::optional<std::vector<int>> PrintDialogLogic::pages(std::string& error) const {
    if (page_count_ < 1) {
        error = gbk("报表没有可打印的页");
        return std::nullopt;
    }
    // With all pages chosen, an empty range is passed, which parse_page_range reads as every page.
    return parse_page_range(all_pages_ ? std::string_view() : std::string_view(range_), page_count_, error);
}

std::optional<PrintRequest> PrintDialogLogic::ok(std::string& error) const {
    if (selected_ < 0) {
        // The reason printers could not be listed is appended when there is one.
        error = printers_error_.empty() ? gbk("没有可用的打印机") : gbk("没有可用的打印机：") + printers_error_;
        return std::nullopt;
    }
    auto chosen = pages(error);
    if (!chosen) return std::nullopt;
    PrintRequest r;
    r.target = PrintRequest::Target::Printer;
    r.printer = printers_[static_cast<std::size_t>(selected_)].name;
    r.copies = copies_;
    r.pages = std::move(*chosen);
    return r;
}

// No printer is needed here, so writing to a file works with an empty printer list.
std::optional<PrintRequest> PrintDialogLogic::to_file(std::string file, std::string& error) const {
    if (file.empty()) {
        error = gbk("没有指定文件名");
        return std::nullopt;
    }
    auto chosen = pages(error);
    if (!chosen) return std::nullopt;
    PrintRequest r;
    r.target = PrintRequest::Target::File;
    r.file = std::move(file);
    r.copies = copies_;
    r.pages = std::move(*chosen);
    return r;
}

PrintDialogLogic make_print_dialog(int page_count) {
    std::string printers_error;
    std::vector<platform::Printer> printers = platform::list_printers(printers_error);
    // The platform reports the listing error in UTF-8; it is converted to GBK like the dialog's
    // other texts.
    return PrintDialogLogic(std::move(printers), platform::utf8_to_gbk(printers_error), page_count);
}

}  // namespace vorla::ui
